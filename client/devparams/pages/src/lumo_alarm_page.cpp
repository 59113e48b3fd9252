/*
 * Shows a camera's alarm settings and writes them back as one block. Load reads the block, keeps
 * it in block_ and spreads it over check boxes, lists, slider and weekly grid. Apply copies
 * block_, overwrites the fields that have controls and sends the whole block. read_ ties the two
 * together: without a successful read Apply sends nothing. A language change refills the level
 * lists and redraws the grid without reading the camera again.
 */
#include "lumo_alarm_page.h"

#include <string>

#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "combo_boxes.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using A = CLumoSetAlarmDlg;

namespace {

bool Checked(const CDialog& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED; }

}  // namespace

void RegisterLumoAlarmTemplate(DialogTemplate t) {
  const u32 list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
  // The slider and the schedule are plain controls here; BindControls attaches sensitivity_ and
  // grid_ to them by id.
  std::vector<DialogItem> items = {
      AUTOCHECKBOX(u"Enable motion detect", A::kMotion, 6, 2, 90, 10),
      LTEXT(u"Sensitivity", 1068, 100, 3, 40, 9), LTEXT(u"Low", 403, 142, 3, 16, 9),
      CONTROL(u"", A::kSensitivity, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 160, 1, 90, 12),
      LTEXT(u"High", 404, 252, 3, 20, 9),
      AUTOCHECKBOX(u"Enable input alarm", A::kInput, 6, 18, 90, 10),
      LTEXT(u"Triger Level", 1603, 100, 19, 44, 9), CONTROL(u"", A::kInputLevel, u"ComboBox", list, 146, 17, 50, 40),
      AUTOCHECKBOX(u"IO Linkage on alarm", A::kLinkage, 6, 34, 90, 10),
      LTEXT(u"Output Level", 1611, 100, 35, 44, 9), CONTROL(u"", A::kOutputLevel, u"ComboBox", list, 146, 33, 50, 40),
      AUTOCHECKBOX(u"Send mail on alarm", A::kMail, 6, 50, 90, 10),
      AUTOCHECKBOX(u"Upload image on alarm", A::kUpload, 6, 66, 90, 10),
      LTEXT(u"Upload Interval(Seconds)", 1608, 100, 67, 90, 9),
      EDITTEXT(A::kInterval, 192, 65, 40, 12, ES_AUTOHSCROLL | ES_NUMBER),
      AUTOCHECKBOX(u"Scheduler", A::kScheduler, 6, 82, 90, 10),
      CONTROL(u"", A::kGrid, u"Static", WS_CHILD | WS_VISIBLE, 2, 94, 296, 78),
      PUSHBUTTON(u"Apply", A::kApply, 240, 176, 50, 14)};
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CLumoSetAlarmDlg::CLumoSetAlarmDlg(CLumoSetDlg& sheet) : CLumoPage(477, 238, sheet) {}

void CLumoSetAlarmDlg::BindControls() {
  Bind(kGrid, grid_);
  Bind(kSensitivity, sensitivity_);
}

BOOL CLumoSetAlarmDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  // The same upper end, 9, limits the value in Load.
  sensitivity_.SetRange(0, 9);
  FillLevels();
  grid_.InitLayout();
  EnableIds({kApply}, false);
  return TRUE;
}

void CLumoSetAlarmDlg::FillLevels() {
  for (int id : {int(kInputLevel), int(kOutputLevel)}) {
    CComboBox* box = ComboBox(*this, id);
    if (!box) continue;
    // ResetContent drops the selection, so it is saved and put back. On the first fill it is -1
    // and the list stays without a selection.
    const int sel = box->GetCurSel();
    box->ResetContent();
    // The order matters: position 0 is Low and 1 is High, and Load and Apply use the position as
    // the camera's level.
    box->AddString(SectionText(403, u"Low"));
    box->AddString(SectionText(404, u"High"));
    box->SetCurSel(sel);
  }
}

void CLumoSetAlarmDlg::ApplyLanguage() {
  CLumoPage::ApplyLanguage();
  // Before the window exists there is nothing to relabel; OnInitDialog fills the lists later.
  if (!IsCreated()) return;
  FillLevels();
  grid_.InitLayout();
  grid_.Invalidate();
}

void CLumoSetAlarmDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  CamAlarmBlock b{};
  read_ = ReadBlock(*device, kCamAlarm, &b, sizeof b, "CamAlarmBlock");
  // After a failed read the controls still take what b holds, but the button stays off and Apply
  // also checks read_.
  EnableIds({kApply}, read_);
  block_ = b;
  CheckDlgButton(kMotion, b.motion_armed ? BST_CHECKED : BST_UNCHECKED);
  // A sensitivity above the slider's range is shown as 9, so 12 becomes 9 and an Apply then sends
  // 9.
  sensitivity_.SetPos(int(std::min<u32>(b.motion_sensitivity, 9)));
  CheckDlgButton(kInput, b.input_armed ? BST_CHECKED : BST_UNCHECKED);
  // A level other than 0 or 1 has no entry, so nothing is selected and Apply leaves that level as
  // it was read.
  if (CComboBox* box = ComboBox(*this, kInputLevel)) box->SetCurSel(b.input_level <= 1 ? int(b.input_level) : -1);
  CheckDlgButton(kLinkage, b.output_linkage ? BST_CHECKED : BST_UNCHECKED);
  if (CComboBox* box = ComboBox(*this, kOutputLevel)) box->SetCurSel(b.output_level <= 1 ? int(b.output_level) : -1);
  CheckDlgButton(kMail, b.mail ? BST_CHECKED : BST_UNCHECKED);
  // The block has no separate upload switch: an interval of 0 means off, and 30 checks the box and
  // shows 30.
  CheckDlgButton(kUpload, b.upload_interval ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kInterval, Number(b.upload_interval));
  CheckDlgButton(kScheduler, b.schedule_enable ? BST_CHECKED : BST_UNCHECKED);
  grid_.SetSchedule(b.schedule);
}

void CLumoSetAlarmDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  // Starting from the block as read sends back unchanged the fields this page has no control for.
  CamAlarmBlock out = block_;
  out.motion_armed = Checked(*this, kMotion);
  out.motion_sensitivity = u32(sensitivity_.GetPos());
  out.input_armed = Checked(*this, kInput);
  out.output_linkage = Checked(*this, kLinkage);
  out.mail = Checked(*this, kMail);
  out.schedule_enable = Checked(*this, kScheduler);
  // A list without a selection keeps the camera's level.
  if (CComboBox* box = ComboBox(*this, kInputLevel); box && box->GetCurSel() >= 0) out.input_level = u32(box->GetCurSel());
  if (CComboBox* box = ComboBox(*this, kOutputLevel); box && box->GetCurSel() >= 0) out.output_level = u32(box->GetCurSel());
  const std::string interval = vx::WideToUtf8(GetDlgItemText(kInterval));
  u32 seconds = 0;
  // Characters other than digits are passed over, so "1a5" gives 15. The limit is tested before
  // each step: 99999999 may still grow to 999999999, which fits in 32 bits, and further digits are
  // then ignored.
  for (char c : interval)
    if (c >= '0' && c <= '9' && seconds < 100000000u) seconds = seconds * 10 + u32(c - '0');
  // An unchecked box sends 0 whatever the edit holds. A checked box with an empty edit sends 0
  // too, and the next Load shows it as unchecked.
  out.upload_interval = Checked(*this, kUpload) ? seconds : 0;
  grid_.GetSchedule(out.schedule);
  // block_ follows only a successful write, so it stays equal to what the camera is known to hold.
  if (WriteBlock(*device, kCamAlarm, &out, sizeof out)) block_ = out;
}

BOOL CLumoSetAlarmDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kApply) {
    Apply();
    return TRUE;
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
