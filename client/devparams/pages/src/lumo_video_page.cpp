/*
 * Plays the camera's picture and lets the operator tune it while watching. Load reads the settings
 * block into the controls and starts the preview; from then on there is no Apply step, as each
 * change goes out as a control number and a value. List and button changes arrive in OnCommand,
 * slider movement through WindowProc in OnScroll, which paces it. The preview is given a child
 * window of the page, so it is stopped when the page hides, changes device or is destroyed.
 */
#include "lumo_video_page.h"

#include "client_base/lang_file.h"
#include "combo_boxes.h"

namespace devparams {

using namespace vx::ui;
using V = CLumoSetVideoDlg;

namespace {

const u32 kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

}  // namespace

void RegisterLumoVideoTemplate(DialogTemplate t) {
  const u32 slider = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS;
  std::vector<DialogItem> items = {
      LTEXT(u"Encode Settings", 1049, 4, 0, 80, 9),
      LTEXT(u"Image Size", 1051, 8, 14, 50, 9),
      CONTROL(u"", V::kSize, u"ComboBox", kList, 60, 12, 70, 60),
      CONTROL(u"", V::kPreview, u"VideoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 140, 4, 156, 117),
      GROUPBOX(u"Video Settings", 1542, 2, 124, 296, 66),
      GROUPBOX(u"Image Settings", 554, 4, 132, 190, 56),
      LTEXT(u"brightness", 1057, 8, 144, 40, 9),
      CONTROL(u"", V::kBrightness, u"msctls_trackbar32", slider, 50, 142, 110, 12),
      LTEXT(u"0", V::kBrightnessText, 164, 144, 24, 9),
      LTEXT(u"contrast", 1060, 8, 160, 40, 9),
      CONTROL(u"", V::kContrast, u"msctls_trackbar32", slider, 50, 158, 110, 12),
      LTEXT(u"0", V::kContrastText, 164, 160, 24, 9),
      PUSHBUTTON(u"Default", V::kDefault, 50, 174, 50, 12),
      GROUPBOX(u"CMOS Settings", 555, 198, 132, 98, 56),
      LTEXT(u"Orientation:", 551, 202, 142, 44, 9),
      AUTOCHECKBOX(u"Flip", V::kFlip, 202, 152, 40, 10),
      AUTOCHECKBOX(u"Mirror", V::kMirror, 246, 152, 44, 10),
      LTEXT(u"Power line frequency:", 487, 202, 164, 90, 9),
      CONTROL(u"", V::kPowerLine, u"ComboBox", kList, 202, 174, 80, 60)};
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CLumoSetVideoDlg::CLumoSetVideoDlg(CLumoSetDlg& sheet) : CLumoPage(466, 105, sheet) {}

// Stops a preview still running if the page object goes without a hide or OnDestroy before it.
CLumoSetVideoDlg::~CLumoSetVideoDlg() { StopPreview(); }

void CLumoSetVideoDlg::BindControls() {
  Bind(kPreview, preview_);
  Bind(kBrightness, brightness_);
  Bind(kContrast, contrast_);
}

BOOL CLumoSetVideoDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  if (CComboBox* box = ComboBox(*this, kSize)) {
    box->ResetContent();
    // The item data is the camera's size code, 32 or 8. ShowBlock compares it with the block's
    // resolution, and OnCommand sends it as the control's value.
    box->SetItemData(box->AddString(u"640*480"), 32);
    box->SetItemData(box->AddString(u"320*240"), 8);
    box->SetCurSel(-1);
  }
  if (CComboBox* box = ComboBox(*this, kPowerLine)) {
    box->ResetContent();
    box->AddString(u"50 Hz");
    box->AddString(u"60 Hz");
    box->AddString(GetLangText(kOutdoorText));
    box->SetCurSel(-1);
  }
  // The ranges must be set before Load places the sliders, since a trackbar keeps its position
  // within its range.
  brightness_.SetRange(0, 255);
  brightness_.SetTicFreq(20);
  contrast_.SetRange(0, 6);
  contrast_.SetTicFreq(1);
  return TRUE;
}

void CLumoSetVideoDlg::ApplyLanguage() {
  CLumoPage::ApplyLanguage();
  CComboBox* box = IsCreated() ? ComboBox(*this, kPowerLine) : nullptr;
  if (!box || box->GetCount() < 3) return;
  const int sel = box->GetCurSel();
  // The third entry is the one translated text here, so it alone is swapped. Deleting the selected
  // entry clears the selection, hence the restore below.
  box->DeleteString(2);
  box->InsertString(2, GetLangText(kOutdoorText));
  box->SetCurSel(sel);
}

void CLumoSetVideoDlg::OnShowWindow(BOOL show, UINT status) {
  if (!show) StopPreview();
  CLumoPage::OnShowWindow(show, status);
}

void CLumoSetVideoDlg::OnDestroy() {
  // Comes before the base call, because the preview holds the handle of a window that is going
  // away.
  StopPreview();
  CLumoPage::OnDestroy();
}

void CLumoSetVideoDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // Stopped before the switch, so the old device's picture does not run on under the new one.
  StopPreview();
  CLumoPage::SetDevice(std::move(device));
}

void CLumoSetVideoDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  CamVideoBlock block{};
  if (ReadBlock(*device, kCamVideo, &block, sizeof block, "CamVideoBlock")) {
    // After a failed read the controls keep what they showed; the preview below is started either
    // way.
    block_ = block;
    ShowBlock();
  }
  preview_run_.Start(device, 0, preview_.GetSafeHwnd());
}

void CLumoSetVideoDlg::ShowBlock() {
  if (CComboBox* box = ComboBox(*this, kSize)) {
    // A resolution the list lacks shows as entry 0, 640*480.
    int sel = 0;
    for (int i = 0; i < box->GetCount(); ++i)
      if (vx::u32(box->GetItemData(i)) == block_.resolution) sel = i;
    box->SetCurSel(sel);
  }
  // Bit 0 is flip and bit 1 is mirror, so a value of 3 checks both boxes.
  CheckDlgButton(kFlip, block_.flip & 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kMirror, block_.flip & 2 ? BST_CHECKED : BST_UNCHECKED);
  // The mode is the entry's index: 0 for 50 Hz, 1 for 60 Hz, 2 for the translated entry. A larger
  // one shows no selection.
  if (CComboBox* box = ComboBox(*this, kPowerLine)) box->SetCurSel(block_.mode <= 2 ? int(block_.mode) : -1);
  brightness_.SetPos(int(block_.brightness));
  contrast_.SetPos(int(block_.contrast));
  // The readouts take the slider's own position, so the two agree even if the block's value lay
  // outside the range.
  SetDlgItemText(kBrightnessText, Number(brightness_.GetPos()));
  SetDlgItemText(kContrastText, Number(contrast_.GetPos()));
}

void CLumoSetVideoDlg::Send(vx::u32 control, vx::u32 value) {
  auto device = Device();
  if (!device) return;
  const CamControlBlock c{control, value};
  WriteBlock(*device, kCamControl, &c, sizeof c);
  sheet_.ResetModified(TRUE);
}

void CLumoSetVideoDlg::OnScroll(HWND slider, UINT code) {
  // TB_ENDTRACK closes a movement and goes to Ended. TB_THUMBPOSITION comes just before it when
  // the thumb is released, so sending there too would repeat the position. Other codes are moves,
  // sent when Moved allows it; the readout follows each message regardless.
  auto paced = [code](SliderSends& sends) {
    return code == TB_ENDTRACK ? sends.Ended() : code != TB_THUMBPOSITION && sends.Moved();
  };
  if (slider == brightness_.GetSafeHwnd()) {
    SetDlgItemText(kBrightnessText, Number(brightness_.GetPos()));
    if (paced(brightness_sends_)) Send(kControlBrightness, vx::u32(brightness_.GetPos()));
  } else if (slider == contrast_.GetSafeHwnd()) {
    SetDlgItemText(kContrastText, Number(contrast_.GetPos()));
    if (paced(contrast_sends_)) Send(kControlContrast, vx::u32(contrast_.GetPos()));
  }
}

// Setting a control from code raises no change message, so each default is both shown and sent
// here. Flip and mirror stay as they are.
void CLumoSetVideoDlg::OnDefault() {
  if (!Device()) return;
  auto device = Device();
  // Writes without Send, so the sheet's notice is reset once after the last control instead of
  // after each of the four.
  auto send = [&](vx::u32 control, vx::u32 value) {
    const CamControlBlock c{control, value};
    WriteBlock(*device, kCamControl, &c, sizeof c);
  };
  if (CComboBox* box = ComboBox(*this, kSize)) box->SetCurSel(0);
  send(kControlSize, 32);
  contrast_.SetPos(4);
  SetDlgItemText(kContrastText, Number(4));
  send(kControlContrast, 4);
  brightness_.SetPos(96);
  SetDlgItemText(kBrightnessText, Number(96));
  send(kControlBrightness, 96);
  if (CComboBox* box = ComboBox(*this, kPowerLine)) box->SetCurSel(0);
  send(kControlPowerLine, 0);
  sheet_.ResetModified(TRUE);
}

BOOL CLumoSetVideoDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) == CBN_SELCHANGE) {
    CComboBox* box = ComboBox(*this, id);
    const int sel = box ? box->GetCurSel() : -1;
    if (id == kSize && sel >= 0) {
      Send(kControlSize, vx::u32(box->GetItemData(sel)));
      return TRUE;
    }
    if (id == kPowerLine && sel >= 0) {
      Send(kControlPowerLine, vx::u32(sel));
      return TRUE;
    }
  }
  if (HIWORD(wparam) == BN_CLICKED) {
    if (id == kFlip || id == kMirror) {
      // One control carries both bits, so a click on either box sends the state of both: flip off
      // with mirror on gives 2.
      const vx::u32 orientation = (IsDlgButtonChecked(kFlip) == BST_CHECKED ? 1u : 0u) |
                                  (IsDlgButtonChecked(kMirror) == BST_CHECKED ? 2u : 0u);
      Send(kControlOrientation, orientation);
      return TRUE;
    }
    if (id == kDefault) {
      OnDefault();
      return TRUE;
    }
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

LRESULT CLumoSetVideoDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // A trackbar reports through WM_HSCROLL with its own window handle in lparam, by which OnScroll
  // tells the two sliders apart.
  if (message == WM_HSCROLL) OnScroll(HWND(lparam), UINT(LOWORD(wparam)));
  return CLumoPage::WindowProc(message, wparam, lparam);
}

}  // namespace devparams
