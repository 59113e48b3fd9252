/*
 * Shows and sends the camera's serial speed and its pan-tilt settings, two separate blocks with an
 * Apply button each. Load reads both and keeps copies; a button is enabled only once its own block
 * has been read. Each Apply puts the operator's choices over the kept copy, writes the result and
 * keeps it as the new copy if the write succeeds. The lists carry the camera's values as item
 * data, so OnInitDialog has to fill them before Load can select anything.
 */
#include "lumo_pages.h"

#include "client_base/lang_file.h"
#include "combo_boxes.h"

namespace devparams {

using namespace vx::ui;
using T = CLumoSetTerminalDlg;

namespace {

// The POSIX terminal speed codes as Linux numbers them.
struct Baud {
  const char16_t* text;
  vx::u32 code;
};
// The codes do not follow the entry numbers: 38400 is 15 but 57600 is 4097. They are therefore
// stored as item data and not worked out from the selection.
constexpr Baud kBauds[] = {{u"1200", 9},   {u"2400", 11},  {u"4800", 12},    {u"9600", 13},
                           {u"19200", 14}, {u"38400", 15}, {u"57600", 4097}, {u"115200", 4098}};

const vx::u32 kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

// The speed lists' entry n: 2n for the doubled lists, n for the rightward one.
vx::u32 SpeedValue(int list, int entry) { return vx::u32(list == 4 ? entry + 1 : 2 * (entry + 1)); }

// The entry whose item value is value, selected; none when no entry has it (an entry left
// from before would be sent for a value the camera does not hold).
void SelectValue(CComboBox* box, vx::u32 value) {
  if (!box) return;
  int sel = -1;
  for (int i = 0; i < box->GetCount() && sel < 0; ++i)
    if (vx::u32(box->GetItemData(i)) == value) sel = i;
  box->SetCurSel(sel);
}

}  // namespace

void RegisterLumoTerminalTemplate(DialogTemplate t) {
  std::vector<DialogItem> items = {
      GROUPBOX(u"COM Settings", 1087, 2, 0, 296, 34),
      LTEXT(u"Baud rate", 1089, 10, 15, 70, 9),
      CONTROL(u"", T::kBaud, u"ComboBox", kList, 84, 13, 80, 120),
      PUSHBUTTON(u"Apply", T::kApplyBaud, 240, 13, 50, 14),
      GROUPBOX(u"PTZ Params", 1614, 2, 38, 296, 130),
      AUTOCHECKBOX(u"Go center on boot", T::kCenter, 10, 50, 120, 10)};
  const char16_t* labels[5] = {u"PT Speed", u"Upward patrol speed", u"Downward patrol speed",
                               u"Leftward patrol speed", u"Rightward patrol speed"};
  for (int i = 0; i < 5; ++i) {
    // A label's id is one below its list's, so each id in kSpeeds needs the number before it free.
    items.push_back(LTEXT(labels[i], T::kSpeeds[std::size_t(i)] - 1, 10, 66 + 16 * i, 90, 9));
    items.push_back(CONTROL(u"", T::kSpeeds[std::size_t(i)], u"ComboBox", kList, 104, 64 + 16 * i, 60, 120));
  }
  items.push_back(PUSHBUTTON(u"Apply", T::kApplyPtz, 240, 148, 50, 14));
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CLumoSetTerminalDlg::CLumoSetTerminalDlg(CLumoSetDlg& sheet) : CLumoPage(478, 110, sheet) {}

BOOL CLumoSetTerminalDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  if (CComboBox* box = ComboBox(*this, kBaud))
    for (const Baud& b : kBauds) box->SetItemData(box->AddString(b.text), LPARAM(b.code));
  // The tenth entry reads 10 in each list, but stands for 20 in lists 0 to 3 and for 10 in list 4.
  for (int list = 0; list < 5; ++list)
    if (CComboBox* box = ComboBox(*this, kSpeeds[std::size_t(list)]))
      for (int n = 0; n < 10; ++n) box->SetItemData(box->AddString(Number(n + 1)), LPARAM(SpeedValue(list, n)));
  EnableIds({kApplyBaud, kApplyPtz}, false);
  return TRUE;
}

void CLumoSetTerminalDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  vx::u32 baud = 0;
  // Read into a local first, so a failed read leaves baud_ and the selection as they were and just
  // turns the button off.
  baud_read_ = ReadBlock(*device, kCamBaud, &baud, sizeof baud, "decoder_baud");
  if (baud_read_) {
    baud_ = baud;
    SelectValue(ComboBox(*this, kBaud), baud_);
  }
  CamMiscBlock misc{};
  misc_read_ = ReadBlock(*device, kCamMisc, &misc, sizeof misc, "CamMiscBlock");
  if (misc_read_) {
    misc_ = misc;
    CheckDlgButton(kCenter, misc_.center_onstart ? BST_CHECKED : BST_UNCHECKED);
    // The speeds are taken as an array starting at patrol_rate, so these fields must stay adjacent
    // and in the order of kSpeeds.
    const vx::u32* speeds = &misc_.patrol_rate;
    for (std::size_t i = 0; i < kSpeeds.size(); ++i) SelectValue(ComboBox(*this, kSpeeds[i]), speeds[i]);
  }
  EnableIds({kApplyBaud}, baud_read_);
  EnableIds({kApplyPtz}, misc_read_);
}

void CLumoSetTerminalDlg::ApplyBaud() {
  auto device = Device();
  if (!device || !baud_read_) return;
  CComboBox* box = ComboBox(*this, kBaud);
  const int sel = box ? box->GetCurSel() : -1;
  // With nothing selected the code last read goes back, so a speed the list does not offer
  // survives Apply.
  const vx::u32 value = sel >= 0 ? vx::u32(box->GetItemData(sel)) : baud_;
  if (WriteBlock(*device, kCamBaud, &value, sizeof value)) baud_ = value;
}

void CLumoSetTerminalDlg::ApplyPtz() {
  auto device = Device();
  if (!device || !misc_read_) return;
  // Starts from the block as read, so fields this page does not show go back unchanged.
  CamMiscBlock out = misc_;
  out.center_onstart = IsDlgButtonChecked(kCenter) == BST_CHECKED ? 1 : 0;
  vx::u32* speeds = &out.patrol_rate;
  for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
    CComboBox* box = ComboBox(*this, kSpeeds[i]);
    const int sel = box ? box->GetCurSel() : -1;
    // A speed of 7 matches no entry of a doubled list; with no selection it stays in the block.
    if (sel >= 0) speeds[i] = vx::u32(box->GetItemData(sel));
  }
  if (WriteBlock(*device, kCamMisc, &out, sizeof out)) misc_ = out;
}

BOOL CLumoSetTerminalDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    if (LOWORD(wparam) == kApplyBaud) { ApplyBaud(); return TRUE; }
    if (LOWORD(wparam) == kApplyPtz) { ApplyPtz(); return TRUE; }
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
