// The main window's commands: its buttons, the system menu and the messages it handles.
#include "main_dlg.h"

#include "alarm_part.h"
#include "main_dlg_parts.h"
#include "sliders.h"
#include "vx/ui/dialog.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

// The about box: the program's icon, name and version.
class CAboutDlg : public CRTDialog {
 public:
  explicit CAboutDlg(CWnd* parent) : CRTDialog(kAboutTemplate, parent) {}
  std::string GetTemplateName() const override { return "IDD_ABOUTBOX"; }
  BOOL OnInitDialog() override {
    CRTDialog::OnInitDialog();
    // Loaded once here, after the base class has set the dialog up; a null image makes OnPaint
    // draw nothing.
    icon_ = LoadSkinIcon(kProgramIcon);
    return TRUE;
  }
  // The icon at its place in the template (the background is the erase's).
  void OnPaint(CDC& dc) override {
    CWnd* place = GetDlgItem(kAboutIcon);
    if (icon_.isNull() || !place) return;
    // GetWindowRect gives screen coordinates while the paint context draws in client coordinates,
    // hence the conversion.
    CRect r;
    place->GetWindowRect(&r);
    ScreenToClient(&r);
    dc.DrawIcon(r.left, r.top, kIconSize, kIconSize, icon_);
  }

 private:
  QImage icon_;
};

}  // namespace

// ---- buttons and messages -------------------------------------------------------------------

void CVexaImageClientDlg::OnButton(int id) {
  // Ids come from button releases, from the volume slider (501) and from the channel menu's Login
  // item, which reuses 901. An id without a case does nothing.
  switch (id) {
    case 701: SetLayout(1, true); break;
    case 702: SetLayout(4, true); break;
    case 703: SetLayout(9, true); break;
    case 704: SetLayout(16, true); break;
    case 705: SetLayout(25, true); break;
    case 706: SetLayout(36, true); break;
    case 801: wall_.SetFullScreen(true); break;
    case 904: live_->Connect(wall_.Selected()); break;
    case 906:
      if (PermitOrSay(Right::kSnapshot)) CaptureSnapshot(wall_.Selected());
      break;
    case 907:
      if (PermitOrSay(Right::kStartRecording)) ToggleManualRecord(wall_.Selected());
      break;
    case 908: ToggleSound(wall_.Selected()); break;
    case 909: ToggleTalk(wall_.Selected()); break;
    case 910:
      if (alarms_) alarms_->Clear();
      break;
    case 950: cycles_->Previous(); break;
    case 951:
      if (cycles_->Cycling()) cycles_->Stop();
      else cycles_->Start();
      break;
    case 952: cycles_->Next(); break;
    case 501: {
      u32 position = 0;
      // Without a slider the position stays 0, and that is what gets applied.
      if (volume_) volume_->GetPos(&position);
      ApplyVolume(position);
      break;
    }
    case 905:
      live_->Close(wall_.Selected());
      if (settings_.general.show_snapshot) live_->RequestSnapshot(wall_.Selected());
      break;
    case 902:
      // An empty pane has no node and so nothing to log out.
      if (Node* n = wall_.Table().At(wall_.Selected()).node) LogoutNode(n);
      break;
    case 901: {
      PaneEntry& e = wall_.Table().At(wall_.Selected());
      Node* server = tree_->ServerNodeOf(e.node);
      // While a login is running the same button cancels it, so this test must come before a new
      // connect is started.
      if (auto d = tree_->DeviceOf(server); d && d->LoginInProgress()) {
        LogoutNode(e.node);  // "Cancel login"
        break;
      }
      if (auto device = e.node ? tree_->GetNodeDevice(e.node) : nullptr) {
        // The request with operation -1 is posted before the connect starts; the page and tree
        // logins keep the same order.
        devices::ChannelRequest login;
        login.operation = -1;
        device->PostChannelRequest(login);
        tree_->StartDeviceConnect(e.node);
      }
      break;
    }
    case 802:
      // Pane bars off: each video area fills its pane; on: the bars come back.
      wall_.ToggleBars();
      break;
    case 903:
      if (ButtonAvailable(903)) ShowNodeSettings(wall_.Table().At(wall_.Selected()).node);
      break;
    case 953: OpenElecMap(false); break;
    case 954: OpenElecMap(true); break;
    case 955: RunGroupSetup(wall_.Table().At(wall_.Selected()).node); break;
    case 956: RunLocalSettings(); break;
    case 957: RunLogView(); break;
    case 958: StartPlayer(); break;
    case 603: PostMessage(WM_SYSCOMMAND, kSysAbout, 0); break;
    // Posted, not called, so that this button's handler has returned before OnClose runs its
    // dialogs and perhaps ends the window.
    case 601: PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case 602: ShowWindow(SW_MINIMIZE); break;
    default: break;
  }
}

// Returns true silently when the right is held. Otherwise it shows a message box and returns
// false, so callers use it as their condition and need no message of their own.
bool CVexaImageClientDlg::PermitOrSay(devices::UserRight right) {
  if (HasRight(rights_, right)) return true;
  CDialog::ShowMessageBox(this, GetLangText(kStrNoRight), u"", MB_OK);
  return false;
}

BOOL CVexaImageClientDlg::PreTranslateMessage(MSG* msg) {
  // Key 27 is Escape. Full screen is tested first, because the next test swallows Escape and there
  // would be no way out by this key.
  if (msg->message == WM_KEYDOWN && msg->wParam == 27 && wall_.FullScreen()) {
    wall_.SetFullScreen(false);
    return TRUE;
  }
  // Standard dialog handling takes Enter (13) as OK and Escape as Cancel, and either could end the
  // main window. Both are dropped here.
  if (msg->message == WM_KEYDOWN && (msg->wParam == 13 || msg->wParam == 27)) return TRUE;
  return CRTDialog::PreTranslateMessage(msg);
}

LRESULT CVexaImageClientDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // These messages lead to the tree, the live path or the alarms, and can still be queued when
  // closing begins. They are dropped from then on, and the cases below use tree_ without a test of
  // their own because of it.
  const bool device_state = message == devices::kMsgLoginState || message == kPaneConnectState ||
                            message == kPaneSnapshotState || message == kPaneWantsPicture ||
                            message == devices::kMsgTreeState || message == kMsgRedrawChannel ||
                            message == recording::kMsgAlarmRecordOver || message == kMsgScheduleConnect;
  if (device_state && (closing_ || !tree_)) return 0;
  switch (message) {
    case WM_SYSCOMMAND:
      // The system keeps the low four bits of a WM_SYSCOMMAND code for itself: 0xF063 masked with
      // 0xFFF0 gives 0xF060, which is SC_CLOSE. Returning 0 keeps the default handling from
      // closing the window a second time.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        OnClose();
        return 0;
      }
      if (wparam == kSysAbout) {
        CAboutDlg about(this);
        about.DoModal();
        return 0;
      }
      break;
    case kBitmapButtonDown:
      // Ids 912 to 945 act for as long as they are held, so control_ gets both the press and the
      // release. Other buttons act on release alone.
      if (wparam >= 912 && wparam <= 945) control_->Press(int(wparam), int(lparam));
      return 0;
    case kBitmapButtonUp:
      if (wparam >= 912 && wparam <= 945) control_->Release(int(wparam), int(lparam));
      else OnButton(int(wparam));
      return 0;
    case WM_COMMAND: {
      // The low word holds the command's id. Only the channel menu's two id ranges are taken here,
      // and they act on the selected pane; the rest goes to the base class.
      const int command = int(wparam & 0xFFFF);
      if ((command >= 32775 && command <= 32792) || (command >= 32841 && command <= 32850)) {
        OnChannelCommand(command, wall_.Selected());
        return 0;
      }
      break;
    }
    case WM_NCHITTEST:
      // The hit test arrives in screen coordinates, which is what InTitleArea expects.
      return InTitleArea(CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) ? HTCAPTION : HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONUP: {
      // The title area is the caption: a press drags the window, a right click opens its menu.
      CPoint at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      // Client messages carry client coordinates, so they are converted before the title test and
      // before being passed on as a caption press.
      ClientToScreen(&at);
      if (!InTitleArea(at)) break;
      if (message == WM_LBUTTONDOWN) SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
      else ShowWindowMenu(at);
      return 0;
    }
    case WM_NCRBUTTONUP:
      if (wparam == HTCAPTION) {
        ShowWindowMenu(CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        return 0;
      }
      break;
    case kSliderDrag:
      if (wparam == 501) OnButton(501);
      return 0;
    case recording::kMsgAlarmRecordOver:
      if (alarms_) alarms_->OnRecordOver(devices::DeviceId(wparam), int(lparam));
      return 0;
    case kMsgScheduleConnect:
      OnScheduleConnect();
      return 0;
    case kPaneClick: {
      // The sender passes its window as the key, as ShowPaneMenu does with the pane's address; a
      // negative index means it is no pane of the wall.
      const int i = wall_.IndexOf(wparam);
      if (i >= 0 && wall_.Pane(i).IsWindowVisible()) {
        SelectPane(i);
        // A click on the pane selects its node too, without the tree's notice coming back.
        if (lparam == 0 && left_ && tree_ && wall_.Selected() == i)
          if (Node* n = wall_.Table().At(i).node)
            if (HTREEITEM item = tree_->ItemOfNode(n)) left_->group.SelectTreeItem(item);
      }
      return 0;
    }
    case kPaneRClick: {
      const int i = wall_.IndexOf(wparam);
      if (i >= 0) ShowPaneMenu(i, GetCursorPos());
      return 0;
    }
    case kPaneDblClk:
      wall_.ToggleSinglePane(0);
      return 0;
    case kPaneState:
      // The result is the answer itself, so this message has to be sent and not posted.
      return GetPaneState(wall_.IndexOf(wparam), int(lparam));
    case kPaneEscape:
      if (wall_.FullScreen()) wall_.SetFullScreen(false);
      return 0;
    case devices::kMsgLoginState:
      live_->OnLoginState(devices::DeviceId(wparam), long(lparam));
      return 0;
    case kPaneConnectState:
      live_->OnConnectState(int(wparam), long(lparam));
      return 0;
    case kPaneSnapshotState:
      live_->OnSnapshotState(int(wparam), long(lparam));
      return 0;
    case kPaneWantsPicture:
      // The live path posts this through WantPicture, so the drawing happens in the window's own
      // message handling.
      live_->OnDrawPicture(int(wparam));
      return 0;
    case devices::kMsgTreeState:
      OnTreeState(devices::TreeItem(wparam), int(lparam));
      return 0;
    case kMsgRedrawChannel:
      // The device is named by its id, not by a pointer, so a message that outlives its device
      // matches no pane. The search ends at the first pane showing that channel.
      for (int i = 0; i < kPanes; ++i) {
        const PaneEntry& e = wall_.Table().At(i);
        const auto device = e.node ? tree_->DeviceOf(e.node) : nullptr;
        if (device && device->Id() == devices::DeviceId(wparam) &&
            e.channel == int(lparam)) {
          wall_.RefreshBar(i);
          break;
        }
      }
      return 0;
    case WM_USER + 2010:
      // The wanted pane count comes in wparam; values outside 1 to 36 are ignored.
      if (wparam >= 1 && wparam <= 36) SetLayout(int(wparam), false);
      return 0;
    default:
      break;
  }
  // Cases left with break arrive here too, such as a press outside the title area or a command id
  // of another range.
  return CRTDialog::WindowProc(message, wparam, lparam);
}

}  // namespace shell
