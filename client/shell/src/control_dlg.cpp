/*
 * Builds the pan-tilt-zoom page from one table of buttons and turns presses into messages for the
 * target window. OnInitDialog creates the tooltip, then the buttons, labels and slider, and ends
 * by hiding them through kind -1. A press or release reaches WindowProc, ValueFor works out the
 * value that goes with the button, and the same message is sent on to target_. SetDeviceKind
 * decides which controls are visible, while RefreshStates asks callbacks for the checked states.
 * Buttons are looked up by id in buttons_, so that list must be filled first.
 */
#include "control_dlg.h"

#include <algorithm>

#include "client_base/lang_file.h"
#include "client_base/skin_files.h"
#include "simple_controls.h"
#include "skin_buttons.h"
#include "skin_loaders.h"
#include "sliders.h"
#include "vx/code_page.h"
#include "vx/ui/dialog.h"

namespace shell {

using namespace vx::ui;
using vx::u32;

namespace {

constexpr u32 kBackground = 295, kButtonBase = 297, kTrack = 319, kThumb = 320;
constexpr u32 kAnnunciatorLabel = 209, kSpeedText = 327;

// One button of the page. tip and label are language string ids, and a label of 0 means the button
// has no text beside it.
struct ButtonDef {
  int id;
  u32 icon, tip, label;
  bool label_left;
  const char* key;   // [BUTTONINFO] <key>_x, <key>_y
  const char* y_key; // where the y position comes from
};
// The table's order is the creation order; labels follow it.
constexpr ButtonDef kButtons[] = {
    {912, 296, 308, kAnnunciatorLabel, true, "output1", "output1"},
    {913, 296, 309, 0, false, "output2", "output2"},
    {914, 296, 310, 0, false, "output3", "output3"},
    {915, 296, 311, 0, false, "output4", "output4"},
    {926, 309, 312, 312, true, "ptzpreset", "ptzpreset"},
    {927, 310, 313, 313, false, "ptzcall", "ptzcall"},
    {923, 313, 314, 0, false, "ptzup", "ptzup"},
    {921, 315, 315, 0, false, "ptzleft", "ptzleft"},
    {922, 314, 316, 0, false, "ptzright", "ptzright"},
    {924, 316, 317, 0, false, "ptzdown", "ptzdown"},
    {925, 317, 318, 0, false, "ptzauto", "ptzauto"},
    {936, 303, 319, 319, true, "ptzzoomadd", "ptzzoomadd"},
    {937, 304, 320, 320, false, "ptzzoomsub", "ptzzoomsub"},
    // The iris buttons share one row: Iris add takes the y of Iris sub.
    {932, 305, 321, 321, true, "ptzirisadd", "ptzirissub"},
    {933, 306, 322, 322, false, "ptzirissub", "ptzirissub"},
    {934, 307, 323, 323, true, "ptzfocusadd", "ptzfocusadd"},
    {935, 308, 324, 324, false, "ptzfocussub", "ptzfocussub"},
    {928, 311, 325, 325, true, "ptzbrush", "ptzbrush"},
    {929, 312, 326, 326, false, "ptzlight", "ptzlight"},
    {940, 384, 349, 0, false, "ptzprecycleset", "ptzprecycleset"},
    {941, 385, 350, 0, false, "ptzprecyclego", "ptzprecyclego"},
};

// These buttons keep a checked state, so ValueFor reports 0 or 1 for them instead of a speed or a
// preset number.
bool IsToggle(int id) {
  return (id >= 912 && id <= 915) || id == 925 || id == 928 || id == 929 || id == 941;
}
bool IsOutput(int id) { return id >= 912 && id <= 915; }

// Holds each table id except the four outputs. A new PTZ button must be added here too, or
// EnablePtz and kind 0 will pass it by.
constexpr int kAllPtz[] = {926, 927, 921, 922, 924, 923, 925, 936, 937, 932, 933, 934, 935, 928, 929, 940, 941};

int Skin(const std::string& key) { return GlobalSkinLayout().Get("BUTTONINFO", key); }

}  // namespace

void RegisterControlTemplate() {
  DialogTemplate t;
  t.id = CControlDlg::kTemplateId;
  t.name = "IDD_CONTROL_DLG";
  t.style = WS_CHILD;
  t.cx = 100, t.cy = 280;
  // The position is provisional: CreateButtons moves the field between buttons 926 and 927 and
  // keeps only its height.
  t.items = {EDITTEXT(CControlDlg::kPresetEdit, 30, 30, 20, 10, ES_NUMBER | WS_BORDER)};
  RegisterDialogTemplate(t);
}

CControlDlg::CControlDlg(CWnd* target) : CParamPageDlg(kTemplateId), target_(target) {}

// Frees the buttons and the slider while tips_ still exists; by declaration order alone, tips_
// would go first.
CControlDlg::~CControlDlg() {
  buttons_.clear();
  labels_.clear();
  slider_.reset();
}

BOOL CControlDlg::OnInitDialog() {
  CParamPageDlg::OnInitDialog();
  // The tooltip comes first because CreateButtons adds a tool to it for each button.
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  CreateButtons();
  initialised_ = true;
  // kind_ starts at -2, so -1 counts as a change here and hides the controls.
  SetDeviceKind(-1, nullptr);
  return TRUE;
}

// Places a label 52 wide and 12 high against one side of a control, centred on its height: for a
// top of 100 and a height of 30, the label's top is 109. labels_ owns the label; the returned
// pointer stays valid as the list grows, because only the unique_ptr moves.
CClearStatic* CControlDlg::AddLabel(u32 string_id, const CRect& beside, bool left) {
  auto label = std::make_unique<CClearStatic>();
  const int top = beside.top + (beside.Height() - 12) / 2;
  const CRect r = left ? CRect(beside.left - 52, top, beside.left, top + 12)
                       : CRect(beside.right, top, beside.right + 52, top + 12);
  label->Create(GetLangText(string_id), WS_CHILD | WS_VISIBLE | (left ? SS_RIGHT : 0u), r, this, 0);
  label->SetTextColor(RGB(255, 255, 255));
  if (CFont* font = GetFont()) label->SetFont(font);
  CClearStatic* raw = label.get();
  labels_.emplace_back(string_id, std::move(label));
  return raw;
}

void CControlDlg::CreateButtons() {
  for (const ButtonDef& d : kButtons) {
    auto button = std::make_unique<CRTBitmapButton>();
    const int x = Skin(std::string(d.key) + "_x"), y = Skin(std::string(d.y_key) + "_y");
    button->Create(x, y, d.id, d.icon, this, kButtonBase, IsOutput(d.id), 1.0, 1.0);
    CRect r;
    button->GetWindowRect(&r);
    ScreenToClient(&r);
    Made made{d.id, std::move(button)};
    if (d.label) made.label = AddLabel(d.label, r, d.label_left);
    // Needs button 926 in buttons_ already, so its table row must stay ahead of 927. With Preset
    // ending at 80 and Call starting at 110, the field starts at 82 and is 26 wide, which leaves a
    // gap of 2 on both sides.
    if (d.id == 927)
      if (CWnd* edit = GetDlgItem(kPresetEdit)) {
        // Between the Preset and Call buttons, centred on Call.
        CRect preset, e;
        Button(926)->GetWindowRect(&preset);
        ScreenToClient(&preset);
        edit->GetWindowRect(&e);
        const int h = e.Height();
        edit->MoveWindow(preset.right + 2, r.top + (r.Height() - h) / 2, std::max(4, r.left - 2 - preset.right - 2), h);
      }
    tips_->AddTool(made.button.get(), GetLangText(d.tip));
    buttons_.push_back(std::move(made));
  }
  slider_ = std::make_unique<CRTSkinSlider>();
  slider_->Create(Skin("ptzspeed_x"), Skin("ptzspeed_y"), kSpeedSlider, kTrack, kThumb, this, 1.0, 1.0);
  slider_->range = 10;
  // Position 8 and the text below match the initial value of speed_; the three must change
  // together.
  slider_->SetPos(8);
  tips_->AddTool(slider_.get(), GetLangText(kSpeedText));
  CRect r;
  slider_->GetWindowRect(&r);
  ScreenToClient(&r);
  speed_label_ = AddLabel(kSpeedText, r, true);
  // String id 0 marks a label without language text, so ApplyLanguage leaves the speed number
  // alone.
  speed_value_ = AddLabel(0, r, false);
  speed_value_->SetWindowText(u"8");
}

CRTBitmapButton* CControlDlg::Button(int id) const {
  for (const Made& m : buttons_)
    if (m.id == id) return m.button.get();
  return nullptr;
}

CWnd* CControlDlg::Label(int string_id) const {
  for (const auto& [id, label] : labels_)
    if (int(id) == string_id) return label.get();
  return nullptr;
}

int CControlDlg::Speed() const { return speed_; }

void CControlDlg::SetSpeed(int speed) {
  speed_ = std::clamp(speed, 0, 10);
  if (slider_) slider_->SetPos(u32(speed_));
  if (speed_value_) speed_value_->SetWindowText(vx::Utf8ToWide(std::to_string(speed_)));
}

// Gives the value sent with a press or release. A toggle changes only on release, but the press
// already reports the coming state: an unchecked button sends 1 on press, then becomes checked and
// sends 1 again. Buttons that are neither toggles nor preset buttons send the speed.
int CControlDlg::ValueFor(int id, bool release) {
  if (id == kSpeedSlider && slider_) {
    u32 value = 0;
    speed_ = int(slider_->GetPos(&value));
  }
  if (IsToggle(id)) {
    CRTBitmapButton* b = Button(id);
    if (!b) return 0;
    if (!release) return b->GetCheck() ? 0 : 1;
    b->SetCheck(!b->GetCheck());
    return b->GetCheck() ? 1 : 0;
  }
  if (id == 926 || id == 927) {
    // The typed preset number (digits only; anything else reads as 0).
    const CWnd* edit = GetDlgItem(kPresetEdit);
    const std::u16string text = edit ? edit->GetWindowText() : std::u16string();
    long value = 0;
    for (char16_t c : text) {
      // Stops at the first non-digit and keeps what was read: "12a" gives 12 and an empty field
      // gives 0. The limit is tested before another digit is added, so the largest result is
      // 1000000009, which still fits an int.
      if (c < u'0' || c > u'9' || value > 100000000) break;
      value = value * 10 + (c - u'0');
    }
    return int(value);
  }
  return Speed();
}

LRESULT CControlDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kBitmapButtonDown || message == kBitmapButtonUp) {
    const int id = int(wparam);
    const int value = ValueFor(id, message == kBitmapButtonUp);
    // ValueFor has already flipped a toggle on release, so the target sees the button in its new
    // state while it handles the message.
    if (target_) target_->SendMessage(message, WPARAM(id), LPARAM(value));
    return 0;
  }
  // A slider move updates speed_ and the number shown but is not sent on; the target gets the
  // speed with the next button that carries it.
  if (message == WM_USER + 1003 && wparam == WPARAM(kSpeedSlider)) {
    u32 value = 0;
    speed_ = int(slider_->GetPos(&value));
    if (speed_value_) speed_value_->SetWindowText(vx::Utf8ToWide(std::to_string(Speed())));
    return 0;
  }
  return CParamPageDlg::WindowProc(message, wparam, lparam);
}

void CControlDlg::ShowIds(std::initializer_list<int> ids, bool show) {
  for (int id : ids) {
    for (Made& m : buttons_) {
      if (m.id != id) continue;
      m.button->ShowWindow(show ? SW_SHOW : SW_HIDE);
      if (m.label) m.label->ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
  }
}

// Call only after CreateButtons, since the slider and its labels are used unchecked. The device is
// read only when the kind changes, so showing another device of the same kind needs a call with -1
// in between.
void CControlDlg::SetDeviceKind(int kind, devices::CDevice* device) {
  if (kind == kind_ || kind < -1 || kind > 2) return;
  kind_ = kind;
  auto show_speed = [&](bool show) {
    slider_->ShowWindow(show ? SW_SHOW : SW_HIDE);
    speed_label_->ShowWindow(show ? SW_SHOW : SW_HIDE);
    speed_value_->ShowWindow(show ? SW_SHOW : SW_HIDE);
  };
  auto show_edit = [&](bool show) {
    if (CWnd* edit = GetDlgItem(kPresetEdit)) edit->ShowWindow(show ? SW_SHOW : SW_HIDE);
  };
  if (kind == -1) {
    for (auto& [id, label] : labels_) label->ShowWindow(SW_HIDE);
    for (Made& m : buttons_) m.button->ShowWindow(SW_HIDE);
    show_speed(false);
    show_edit(false);
    return;
  }
  // All labels are shown first; ShowIds and show_speed then hide those whose control does not
  // apply, so this must come before them.
  for (auto& [id, label] : labels_) label->ShowWindow(SW_SHOW);
  // Zeroed so that a null device counts as having no outputs and no PTZ port. With two alarm
  // outputs, 912 and 913 are shown and 914 and 915 hidden.
  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  if (device) device->GetServerInfo(&info);
  const int outputs = std::min<int>(4, info.alarm_outputs);
  for (int i = 0; i < 4; ++i) ShowIds({912 + i}, i < outputs);
  // Kind 0 gets the whole PTZ set whatever its port count.
  if (kind == 0) {
    for (int id : kAllPtz) ShowIds({id}, true);
    show_speed(true);
    show_edit(true);
    return;
  }
  // For kinds 1 and 2 the direction and auto buttons stay visible even without a PTZ port; the
  // other PTZ controls follow the flag below.
  ShowIds({921, 922, 923, 924, 925}, true);
  ShowIds({936, 937, 932, 933, 934, 935}, false);
  // The PTZ flag of the device information: its RS-485 port count.
  const bool ptz = info.port_counts[1] != 0;
  ShowIds({926, 927, 928, 929, 936, 937, 932, 933, 934, 935, 940, 941}, ptz);
  show_edit(ptz);
  show_speed(ptz);
}

void CControlDlg::RefreshStates() {
  // Bit i belongs to button 912 + i, so a mask of 5 checks 912 and 914. A callback that is not set
  // reads as nothing selected or running.
  const u32 mask = selected_outputs ? selected_outputs() : 0;
  for (int i = 0; i < 4; ++i)
    if (CRTBitmapButton* b = Button(912 + i)) b->SetCheck((mask >> i) & 1u);
  if (CRTBitmapButton* b = Button(941)) b->SetCheck(selected_preset_cycle_running && selected_preset_cycle_running());
}

// Changes only whether the controls respond; which of them are visible stays with SetDeviceKind.
void CControlDlg::EnablePtz(bool enable) {
  for (int id : kAllPtz)
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(enable);
  if (CWnd* edit = GetDlgItem(kPresetEdit)) edit->EnableWindow(enable);
  if (slider_) slider_->EnableWindow(enable);
}

void CControlDlg::EnableOutputs(bool enable) {
  for (int id = 912; id <= 915; ++id)
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(enable);
}

void CControlDlg::ApplyLanguage() {
  CParamPageDlg::ApplyLanguage();
  for (auto& [id, label] : labels_)
    if (id) label->SetWindowText(GetLangText(id));
  // The language can be applied before the tooltip exists; the tips then get their text in
  // CreateButtons.
  if (!tips_ || !tips_->IsCreated()) return;
  for (const ButtonDef& d : kButtons)
    if (CRTBitmapButton* b = Button(d.id)) tips_->AddTool(b, GetLangText(d.tip));
  if (slider_) tips_->AddTool(slider_.get(), GetLangText(kSpeedText));
}

void CControlDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  if (const CBitmap* b = CachedSkinBitmap(kBackground))
    dc.StretchImage(0, 0, client.Width(), client.Height(), b->image(), 0, 0, b->image().width(),
                    b->image().height(), SRCCOPY);
}

void CControlDlg::OnSize(UINT type, int cx, int cy) {
  CParamPageDlg::OnSize(type, cx, cy);
  // The background is stretched to the client area, so a new size needs the whole page repainted.
  Invalidate();
}

void CControlDlg::OnShowWindow(BOOL show, UINT status) {
  CParamPageDlg::OnShowWindow(show, status);
  // Checked states are asked for, not pushed, so they are fetched again at each show; a show that
  // arrives during creation is skipped.
  if (show && initialised_) RefreshStates();
}

}  // namespace shell
