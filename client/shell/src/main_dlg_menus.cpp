// The main window's menus: the channel menu of a pane (menu 174) and of a device tree node, their
// commands, and the window menu of the title area.
#include "main_dlg.h"

#include "cycle_assign_dlg.h"
#include "main_dlg_parts.h"
#include "popup_menu.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

// The layouts of Screen View's items 32777 to 32782.
constexpr int kLayoutCounts[] = {1, 4, 9, 16, 25, 36};

// Searches depth first: 32780 is not at the top level and is found by the recursive call into
// Screen View. Separators and popups never match themselves. The pointer goes into the vector, so
// it must not be kept across an insert or erase.
MenuItem* FindItem(std::vector<MenuItem>& items, u32 id) {
  for (MenuItem& item : items) {
    if (!item.IsPopup() && !item.separator && item.id == id) return &item;
    if (item.IsPopup())
      if (MenuItem* inner = FindItem(item.items, id)) return inner;
  }
  return nullptr;
}

// Sets the state both ways: passing false for grayed enables the items. Ids that are not in the
// menu are skipped.
void Gray(MenuItem& menu, std::initializer_list<u32> ids, bool grayed = true) {
  for (u32 id : ids)
    if (MenuItem* item = FindItem(menu.items, id)) item->grayed = grayed;
}

// Menu 174 with the language file's texts.
MenuItem ChannelMenu() {
  using M = MenuItem;
  // The order matters: ShowTreeMenu cuts off the first five entries by position. Ids 32777 to
  // 32782 must stay consecutive, since they are turned into indexes of kLayoutCounts.
  MenuItem menu = M::Popup(u"Channel", {
      M::Command(32775, u"Cycle switch assign"),
      M::Command(32776, u"Full Screen"),
      M::Separator(),
      M::Popup(u"Screen View", {M::Command(32777, u"1 Screen"), M::Command(32778, u"4 Screens"),
                                M::Command(32779, u"9 Screens"), M::Command(32780, u"16 Screens"),
                                M::Command(32781, u"25 Screens"), M::Command(32782, u"36 Screens")}),
      M::Separator(),
      M::Command(32842, u"Server group"),
      M::Command(32841, u"Delete preview window"),
      M::Separator(),
      M::Command(32783, u"Connect Image"),
      M::Command(32784, u"Disconnect Image"),
      M::Command(32785, u"Start Record"),
      M::Command(32786, u"Stop Record"),
      M::Command(32787, u"Capture"),
      M::Separator(),
      M::Command(32788, u"Login"),
      M::Command(32789, u"Logout"),
      M::Command(32790, u"Device Param"),
      M::Command(32792, u"Check Alarm"),
      M::Command(32791, u"UnCheck Alarm"),
      M::Separator(),
      M::Popup(u"Page control", {M::Command(32843, u"Connect Image"), M::Command(32844, u"Disconnect Image"),
                                 M::Command(32845, u"Start Record"), M::Command(32846, u"Stop Record"),
                                 M::Command(32847, u"Capture"), M::Command(32848, u"Login"),
                                 M::Command(32849, u"Logout")}),
      M::Command(32850, u"Remote File"),
  });
  // Done while the menu is built, so the "cancel login" text that the prepare methods set later is
  // not overwritten.
  TranslateMenu(menu.items, "IDR_CHANNEL_MENU", "");
  return menu;
}

// Items whose window has no registered launcher stay grayed whatever the rights.
void GrayWaitingItems(MenuItem& menu) {
  // This only grays and never enables, so it has to run after the rights and the device's state
  // have enabled their items.
  for (u32 id : {32790u, 32842u, 32850u})
    if (!ButtonAvailable(int(id))) Gray(menu, {id});
}

}  // namespace

// ---- the pane's menu ------------------------------------------------------------------------

void CVexaImageClientDlg::GrayPageItemsByRights(MenuItem& menu) {
  // The condition is negated because the last argument means grayed: holding the right enables the
  // items.
  Gray(menu, {32845, 32846}, !HasRight(rights_, Right::kStartRecording));
  Gray(menu, {32847}, !HasRight(rights_, Right::kSnapshot));
}

// Asked again when a command runs, because WM_COMMAND can bring one that no menu has grayed. A
// refusal shows its message through PermitOrSay; ids not listed pass.
bool CVexaImageClientDlg::PermitsCommand(int command) {
  switch (command) {
    case 32785: case 32786: case 32845: case 32846: return PermitOrSay(Right::kStartRecording);
    case 32787: case 32847: return PermitOrSay(Right::kSnapshot);
    default: return true;
  }
}

// Grays the camera's items first and then enables those that both the rights and the present state
// allow, so a combination without a branch below stays grayed.
void CVexaImageClientDlg::PrepareChannelMenu(int pane, MenuItem& menu) {
  Gray(menu, {32775}, !HasRight(rights_, Right::kAssignCycleSets));
  GrayPageItemsByRights(menu);
  Gray(menu, {32842}, !HasRight(rights_, Right::kEditDeviceGroups));
  Gray(menu, {32841, 32783, 32784, 32785, 32786, 32787, 32788, 32789, 32790, 32792, 32791});
  // Kept as designed: the menu of a pane with a camera stops a running cycle; the pane then
  // shows the operator's own assignment, which the menu is for.
  if (wall_.Table().At(pane).node && cycles_->Cycling()) cycles_->Stop();
  // Read after the cycle has stopped, since stopping can change the pane's camera or leave it
  // empty; the node is therefore tested again.
  const PaneEntry& e = wall_.Table().At(pane);
  if (e.node) {
    if (HasRight(rights_, Right::kAssignWindows)) Gray(menu, {32841}, false);
    // The open flag picks one of Connect and Disconnect, so they are never both enabled. Capture
    // needs an open stream.
    if (!e.open) {
      if (HasRight(rights_, Right::kConnectVideo)) Gray(menu, {32783}, false);
    } else {
      if (HasRight(rights_, Right::kConnectVideo)) Gray(menu, {32784}, false);
      if (HasRight(rights_, Right::kSnapshot)) Gray(menu, {32787}, false);
    }
    // Without a device there is no recording or login state to ask for, so only Start Record and
    // Login are offered.
    auto device = tree_->ServerDevice(e.node);
    if (!device) {
      if (HasRight(rights_, Right::kStartRecording)) Gray(menu, {32785}, false);
      if (HasRight(rights_, Right::kLogInToDevices)) Gray(menu, {32788}, false);
    } else {
      // The channel indexes the device's tables, so its range is tested before RecordReasons is
      // called.
      if (HasRight(rights_, Right::kStartRecording) && e.channel >= 0 && e.channel < devices::kMaxChannels) {
        const bool manual = device->RecordReasons(e.channel).manual;
        // One of the pair is enabled: a manual recording that is running gives 32786 (Stop
        // Record), otherwise 32785 (Start Record).
        Gray(menu, {manual ? 32786u : 32785u}, false);
      }
      if (device->LoggedIn()) {
        if (HasRight(rights_, Right::kLogInToDevices)) Gray(menu, {32789}, false);
        if (HasRight(rights_, Right::kDeviceSettings)) Gray(menu, {32790}, false);
        if (HasRight(rights_, Right::kCheckAlarms) && e.channel >= 0 && e.channel < devices::kMaxChannels) {
          const bool watched = device->Channel(e.channel).alarm_watch.load() != 0;
          // A watched channel offers UnCheck Alarm (32791), an unwatched one Check Alarm (32792).
          Gray(menu, {watched ? 32791u : 32792u}, false);
        }
      } else if (HasRight(rights_, Right::kLogInToDevices)) {
        Gray(menu, {32788}, false);
        // While the login runs the item keeps its id and changes its text only; choosing it then
        // cancels, because the 901 case looks at the same state.
        if (device->LoginInProgress())
          if (MenuItem* login = FindItem(menu.items, 32788)) login->text = GetLangText(374);
      }
    }
  }
  // Last, so that it overrides what the rights have enabled above.
  GrayWaitingItems(menu);
}

void CVexaImageClientDlg::CheckViewItems(MenuItem& menu) const {
  if (MenuItem* item = FindItem(menu.items, kCmdFullScreen)) item->checked = wall_.FullScreen();
  // With nine panes shown, i = 2 matches and 32779 is checked. A pane count outside the table
  // leaves all six unchecked.
  for (int i = 0; i < 6; ++i)
    if (MenuItem* item = FindItem(menu.items, u32(32777 + i))) item->checked = wall_.Count() == kLayoutCounts[i];
}

void CVexaImageClientDlg::ShowPaneMenu(int pane, CPoint at) {
  if (pane < 0 || pane >= kPanes || closing_ || !logged_in_) return;
  // Sent, not posted, so the pane is selected before the menu opens. The Login item depends on
  // this, as it acts on the selected pane.
  SendMessage(kPaneClick, reinterpret_cast<WPARAM>(&wall_.Pane(pane)), 0);
  MenuItem menu = ChannelMenu();
  PrepareChannelMenu(pane, menu);
  CheckViewItems(menu);
  // Taken after PrepareChannelMenu, which may stop a cycle and so change the pane's node. A node
  // remembered earlier would fail the comparison below.
  Node* opened_for = wall_.Table().At(pane).node;
  const int command = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this);
  // 0 means that nothing was chosen. Messages are served while the menu is open, so a close may
  // have begun in the meantime.
  if (command == 0 || closing_) return;
  // The pane is looked up again: one emptied or given another camera meanwhile is left alone.
  if (wall_.Table().At(pane).node != opened_for) return;
  OnChannelCommand(command, pane);
}

void CVexaImageClientDlg::OnChannelCommand(int command, int pane) {
  if (pane < 0 || pane >= kPanes) return;
  Node* node = wall_.Table().At(pane).node;
  // Commands are split in two: those in this switch work on an empty pane too, while those after
  // it need a camera and pass the rights check.
  switch (command) {
    case 32775: RunCycleAssign(); return;
    case kCmdFullScreen: wall_.SetFullScreen(!wall_.FullScreen()); return;
    case 32777: case 32778: case 32779: case 32780: case 32781: case 32782: {
      // The id gives the index: 32780 - 32777 = 3, which is the layout of 16.
      SetLayout(kLayoutCounts[command - 32777], true);
      return;
    }
    case 32842: RunGroupSetup(node); return;
    case 32850: RunRemoteFiles(node); return;
    case 32843: case 32844: case 32845: case 32846: case 32847: case 32848: case 32849:
      OnPageCommand(command);
      return;
    default: break;
  }
  // Tested before the rights, so a command on an empty pane ends without a message.
  if (!node) return;
  if (!PermitsCommand(command)) return;
  switch (command) {
    case 32783: live_->Connect(pane); break;
    case 32784:
      // The stream is closed first; a still picture is then requested if the settings ask for one,
      // as button 905 does.
      live_->Close(pane);
      if (settings_.general.show_snapshot) live_->RequestSnapshot(pane);
      break;
    case 32841: DeletePreviewWindow(pane); break;
    case 32785: StartManualRecord(node); break;
    case 32786: StopManualRecord(node); break;
    case 32787: CaptureSnapshot(pane); break;
    // OnButton works on the selected pane and not on the one passed in. ShowPaneMenu selects the
    // pane beforehand and WindowProc passes the selected one; a new caller has to do likewise.
    case 32788: OnButton(901); break;
    case 32789: LogoutNode(node); break;
    case 32790: ShowNodeSettings(node); break;
    case 32792: SetAlarmWatch(node, true); break;
    case 32791: SetAlarmWatch(node, false); break;
    default: break;
  }
}

void CVexaImageClientDlg::OnPageCommand(int command) {
  // Asked once for the whole page, so a missing right gives one message instead of one for each
  // pane.
  if (!PermitsCommand(command)) return;
  switch (command) {
    case 32843: live_->ConnectAll(); break;
    case 32844: live_->DisconnectAll(); break;
    case 32845:
      for (int i = 0; i < kPanes; ++i)
        if (Node* n = wall_.Table().At(i).node) StartManualRecord(n);
      break;
    case 32846:
      // Unlike the start above, stopping also requires the live path to have a device for the
      // pane.
      for (int i = 0; i < kPanes; ++i)
        if (Node* n = wall_.Table().At(i).node; n && live_->PaneDevice(i)) StopManualRecord(n);
      break;
    case 32847:
      // Panes without an open stream are skipped without a word.
      for (int i = 0; i < kPanes; ++i)
        if (wall_.Table().At(i).open) CaptureSnapshot(i);
      break;
    case 32848:
      for (int i = 0; i < kPanes; ++i)
        if (Node* n = wall_.Table().At(i).node) {
          // Servers logged in or being logged in are skipped. When four panes show one server, the
          // first starts the login and the others pass over it once the device reports it.
          auto device = tree_->ServerDevice(n);
          if (device && (device->LoggedIn() || device->LoginInProgress())) continue;
          if (auto d = tree_->GetNodeDevice(n)) {
            devices::ChannelRequest login;
            login.operation = -1;
            d->PostChannelRequest(login);
            tree_->StartDeviceConnect(n);
          }
        }
      break;
    case 32849:
      // Panes of the same server need no special care: the first logout takes the device out of
      // the tree, and LogoutNode returns early when it finds none. The node is read anew for each
      // pane because events are served while a device goes.
      for (int i = 0; i < kPanes; ++i)
        if (Node* n = wall_.Table().At(i).node) LogoutNode(n);
      break;
    default: break;
  }
}

void CVexaImageClientDlg::SetAlarmWatch(Node* node, bool on) {
  Node* server = node ? tree_->ServerNodeOf(node) : nullptr;
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  // The device test has to stay first: a null node leaves the device null as well, and the tests
  // after it read the node's record.
  if (!device || node->record.kind != devices::kKindChannel || node->record.channel >= devices::kMaxChannels) return;
  // The flag lives in the device's channel, so it goes when a logout deletes the device. The menus
  // read it back to choose between Check and UnCheck.
  device->Channel(node->record.channel).alarm_watch.store(on ? 1 : 0);
}

// ---- the tree's menu ------------------------------------------------------------------------

void CVexaImageClientDlg::PrepareTreeMenu(Node* node, MenuItem& menu) {
  // Works like PrepareChannelMenu, graying first and enabling afterwards, but leaves a running
  // cycle alone. A null node gets none of the camera or server items.
  Gray(menu, {32842}, !HasRight(rights_, Right::kEditDeviceGroups));
  GrayPageItemsByRights(menu);
  Gray(menu, {32841, 32783, 32784, 32785, 32786, 32787, 32788, 32789, 32790, 32792, 32791});
  if (node && node->record.kind == devices::kKindServer) {
    auto device = tree_->DeviceOf(node);
    // A server without a device counts as logged out and is offered Login.
    if (device && device->LoggedIn()) {
      if (HasRight(rights_, Right::kLogInToDevices)) Gray(menu, {32789}, false);
      if (HasRight(rights_, Right::kDeviceSettings)) Gray(menu, {32790}, false);
    } else if (HasRight(rights_, Right::kLogInToDevices)) {
      Gray(menu, {32788}, false);
      if (device && device->LoginInProgress())
        if (MenuItem* login = FindItem(menu.items, 32788)) login->text = GetLangText(374);
    }
  } else if (node && node->record.kind == devices::kKindChannel) {
    // A negative index means that no pane shows the camera. Connect, Disconnect, Capture and
    // Delete preview window act through a pane, so they stay grayed then.
    const int pane = wall_.Table().PaneOfNode(node);
    const PaneEntry* shown = pane >= 0 ? &wall_.Table().At(pane) : nullptr;
    if (shown && HasRight(rights_, Right::kAssignWindows)) Gray(menu, {32841}, false);
    auto device = tree_->DeviceOf(node);
    const int channel = node->record.channel;
    if (device && HasRight(rights_, Right::kCheckAlarms) && channel < devices::kMaxChannels) {
      // A watch that is on can be taken off whatever the login state; putting one on needs a
      // logged-in device.
      if (device->Channel(channel).alarm_watch.load()) Gray(menu, {32791}, false);
      else if (device->LoggedIn()) Gray(menu, {32792}, false);
    }
    if (HasRight(rights_, Right::kStartRecording)) {
      // Without a device no manual recording can be running, so Start Record is offered.
      const bool manual = device && device->RecordReasons(channel).manual;
      Gray(menu, {manual ? 32786u : 32785u}, false);
    }
    if (shown && shown->open) {
      if (HasRight(rights_, Right::kConnectVideo)) Gray(menu, {32784}, false);
      if (HasRight(rights_, Right::kSnapshot)) Gray(menu, {32787}, false);
    } else if (shown && HasRight(rights_, Right::kConnectVideo)) {
      Gray(menu, {32783}, false);
    }
  }
  GrayWaitingItems(menu);
}

void CVexaImageClientDlg::ShowTreeMenu(Node* node, CPoint at) {
  if (closing_ || !logged_in_) return;
  // The pane's whole menu is built and then shortened, so both menus share their ids and texts.
  MenuItem menu = ChannelMenu();
  PrepareTreeMenu(node, menu);
  // Cycle switch assign, Full Screen, the separator, Screen View and its separator mean nothing
  // in the tree.
  menu.items.erase(menu.items.begin(), menu.items.begin() + 5);
  // The tree can be reloaded while the menu is open. The check after it only compares the pointer
  // with the tree's present nodes and does not read through it.
  const int command = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this);
  if (command == 0 || closing_) return;
  // A node a reload removed meanwhile is left alone.
  if (node && std::find(tree_->Nodes().begin(), tree_->Nodes().end(), node) == tree_->Nodes().end()) return;
  OnTreeCommand(command, node);
}

void CVexaImageClientDlg::OnTreeCommand(int command, Node* node) {
  // Page commands act on the wall's panes and not on the node, so they come before the null test,
  // as do the two windows below.
  if (command >= 32843 && command <= 32849) {
    OnPageCommand(command);
    return;
  }
  if (command == 32850) {
    RunRemoteFiles(node);
    return;
  }
  if (command == 32842) {
    RunGroupSetup(node);
    return;
  }
  if (!node || !PermitsCommand(command)) return;
  // The first pane that shows the node.
  const int pane = wall_.Table().PaneOfNode(node);
  switch (command) {
    // A camera that no pane shows has nothing to connect, and the command does nothing.
    case 32783: if (pane >= 0) live_->Connect(pane); break;
    case 32784:
      if (pane >= 0) {
        live_->Close(pane);
        if (settings_.general.show_snapshot) live_->RequestSnapshot(pane);
      }
      break;
    case 32788: {
      auto device = tree_->ServerDevice(node);
      // The device is asked again here, because the login may have moved on since the menu's text
      // was set.
      if (device && device->LoginInProgress()) {
        LogoutNode(node);  // "Cancel login"
      } else if (auto d = tree_->GetNodeDevice(node)) {
        devices::ChannelRequest login;
        login.operation = -1;
        d->PostChannelRequest(login);
        tree_->StartDeviceConnect(node);
      }
      break;
    }
    case 32841: RemoveNodeFromPanes(node); break;
    case 32785: StartManualRecord(node); break;
    case 32786: StopManualRecord(node); break;
    case 32787: if (pane >= 0) CaptureSnapshot(pane); break;
    case 32789: LogoutNode(node); break;
    case 32790: ShowNodeSettings(node); break;
    case 32792: SetAlarmWatch(node, true); break;
    case 32791: SetAlarmWatch(node, false); break;
    default: break;
  }
}

// ---- the window menu --------------------------------------------------------------------------

MenuItem CVexaImageClientDlg::WindowMenu() const {
  // The items carry system command ids, so ShowWindowMenu can post the choice unchanged as
  // WM_SYSCOMMAND.
  std::vector<MenuItem> items = {MenuItem::Command(SC_RESTORE, GetLangText(kStrRestore)),
                                 MenuItem::Command(SC_MINIMIZE, GetLangText(145)),
                                 MenuItem::Separator(), MenuItem::Command(SC_CLOSE, GetLangText(147))};
  // The About item, when its text is not empty (re-read at each language change).
  const std::u16string about = GetLangText(101);
  if (!about.empty()) {
    items.push_back(MenuItem::Separator());
    items.push_back(MenuItem::Command(u32(kSysAbout), about));
  }
  return MenuItem::Popup(u"", std::move(items));
}

void CVexaImageClientDlg::ShowWindowMenu(CPoint at) {
  const int command = TrackPopupMenu(WindowMenu(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this);
  // Posted, so the menu is finished before the command runs. WindowProc handles SC_CLOSE and
  // kSysAbout itself and leaves the others to the base class. 0 means no choice.
  if (command) PostMessage(WM_SYSCOMMAND, WPARAM(command), 0);
}

CRect CVexaImageClientDlg::TitleArea() const {
  CRect title;
  // Measured at each call and not kept, so the area follows the background as it is now.
  background_.MeasureTitle(&title);
  return title;
}

bool CVexaImageClientDlg::InTitleArea(CPoint screen) {
  // Callers pass screen coordinates while the title's rectangle is in client coordinates; a copy
  // is converted.
  CPoint p = screen;
  ScreenToClient(&p);
  return TitleArea().PtInRect(p);
}

void CVexaImageClientDlg::RunCycleAssign() {
  // The right is tested here as well as in the menu, since WM_COMMAND reaches this without the
  // menu.
  if (closing_ || !logged_in_ || !HasRight(rights_, Right::kAssignCycleSets)) return;
  // The sets are not edited while their pages are running: the operator is told so and has to stop
  // the cycle first.
  if (cycles_->Cycling()) {
    CDialog::ShowMessageBox(this, GetLangText(331), u"", MB_OK);
    return;
  }
  CCycleAssignDlg dlg(this, *stores_);
  dlg.DoModal();
  // Reloaded however the dialog ended, because it works on the stores directly. The buttons are
  // updated after the load so that they match the new sets.
  LoadCycleSets();
  cycles_->UpdateButtons();
}

}  // namespace shell
