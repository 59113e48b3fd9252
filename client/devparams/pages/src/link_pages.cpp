/*
 * Lets the user view and change what a channel does on an alarm, with one shared base for video
 * loss and motion. Load reads the device's counts, sets up the linkage controls and channel
 * buttons and then loads channel 0; choosing another channel goes through the same virtual
 * LoadChannel. The motion page extends that step with a second record, the detection area, and
 * with the live picture. Its two records have separate Apply buttons and separate flags for
 * whether they may be sent. The preview runs on a window of the page, so it is stopped on hide, on
 * a device change and on destruction.
 */
#include "link_pages.h"

#include "client_base/lang_file.h"
#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

constexpr vx::u32 kMotionGet = 0x1003F, kMotionSet = 0x1003E, kLossGet = 0x1003D, kLossSet = 0x1003C;
constexpr vx::u32 kAreaGet = 0x1000C, kAreaSet = 0x1000B;

}  // namespace

void RegisterLinkTemplates(const DialogTemplate& motion_base, const DialogTemplate& vlost_base) {
  using M = CVexaSetMotionDlg;
  DialogTemplate t = motion_base;
  alarm_layout::Items items;
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  items.push_back(CONTROL(u"", M::kPreview, u"VideoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 2, 16,
                          140, 76));
  items.push_back(LTEXT(u"Low", M::kLow, 2, 96, 16, 8));
  items.push_back(CONTROL(u"", M::kSlider, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE, 18, 94, 106, 12));
  items.push_back(LTEXT(u"High", M::kHigh, 126, 96, 16, 8));
  items.push_back(PUSHBUTTON(u"Clear", M::kClear, 2, 109, 28, 13));
  items.push_back(PUSHBUTTON(u"Select All", M::kSelectAll, 32, 109, 38, 13));
  items.push_back(AUTOCHECKBOX(u"Show Grids", M::kShowGrids, 71, 110, 49, 11));
  items.push_back(PUSHBUTTON(u"Apply", M::kApplyArea, 121, 109, 23, 13));
  alarm_layout::AddTable(items, -1, u"Alert Time");
  alarm_layout::AddLinkage(items, {});
  alarm_layout::AddApply(items, M::kApplySchedule, u"Apply");
  // The page's own controls go in front of whatever the base template already holds.
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);

  t = vlost_base;
  // The list is used for both templates; without the clear the video loss page would get the
  // motion controls too.
  items.clear();
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  alarm_layout::AddTable(items, 1076, u"Detect time");
  alarm_layout::AddLinkage(items, {1066, 1077, 1075, -1, kSpinOutputAlt});
  alarm_layout::AddApply(items, CVexaSetVLostDlg::kSet, u"Set");
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CLinkPage::CLinkPage(int template_id, int title_string, CVexaSetDlg& sheet, vx::u32 get,
                     vx::u32 set, int apply_id)
    : CRecordPage(template_id, title_string, sheet, kChannel1, kSelectorLabel, apply_id), get_(get),
      set_(set) {}

void CLinkPage::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  // Cleared before the count check, so an early return does not leave the flag from an earlier
  // load standing.
  settable_ = false;
  if (!CountsFit(int(info.channel_count), 0, int(info.alarm_outputs))) return;
  // The controls are laid out for this device's counts before LoadChannel fills them.
  SetupLinkage(int(info.channel_count), int(info.alarm_outputs), HidesTftpAndClient(info));
  SetupSelector(int(info.channel_count));
  // The call is virtual: on the motion page it also reads the area and starts the picture.
  LoadChannel(0);
}

void CLinkPage::LoadChannel(int channel) {
  auto device = Device();
  if (!device) return;
  AlarmLinkRecord r;
  ReadSelected(*device, get_, channel, r, "AlarmLinkRecord");
  std::vector<Note> notes;
  // The record is first turned into a view, which the controls show; whatever LoadLink has to
  // remark comes back in notes and is added to the status.
  const LinkView v = LoadLink(r, notes);
  ShowTable(v.table);
  ShowLinkage(v.linkage);
  AddNotes(notes);
  ApplyEverydayRule();
  ApplySingleChannelRule();
  EnableApply();
}

void CLinkPage::Apply() {
  auto device = Sendable();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  // The record last read goes in beside the control values, so the new one is built on it rather
  // than from nothing.
  Send(*device, set_, StoreLink(record_, {TakeLinkage(), TakeTable()}, int(info.channel_count)));
}

CVexaSetVLostDlg::CVexaSetVLostDlg(CVexaSetDlg& sheet)
    : CLinkPage(156, 107, sheet, kLossGet, kLossSet, kSet) {
  // The output spin has a different id here than on the motion page, matching the one given to
  // AddLinkage in this page's template.
  AddSpin(kSpinOutputAlt, kOutputSeconds, Spin::kOutputSeconds);
  AddSpin(kSpinRecord, kRecordMinutes, Spin::kRecordMinutes);
  AddSpin(kSpinSnapshot, kSnapshotSeconds, Spin::kSnapshotSeconds);
}

CVexaSetMotionDlg::CVexaSetMotionDlg(CVexaSetDlg& sheet)
    : CLinkPage(155, 106, sheet, kMotionGet, kMotionSet, kApplySchedule) {
  AddSpin(kSpinOutput, kOutputSeconds, Spin::kOutputSeconds);
  AddSpin(kSpinRecord, kRecordMinutes, Spin::kRecordMinutes);
  AddSpin(kSpinSnapshot, kSnapshotSeconds, Spin::kSnapshotSeconds);
}

// The picture is drawn into preview_, which is a member, so it has to stop before the members are
// destroyed.
CVexaSetMotionDlg::~CVexaSetMotionDlg() { StopPreview(); }

void CVexaSetMotionDlg::BindControls() {
  CLinkPage::BindControls();
  Bind(kPreview, preview_);
  Bind(kSlider, slider_);
}

bool CVexaSetMotionDlg::HidesTftpAndClient(const DeviceInfo& info) const {
  return info.device_type >= 4 && info.device_type <= 6;
}

BOOL CVexaSetMotionDlg::OnInitDialog() {
  CLinkPage::OnInitDialog();
  slider_.SetRange(0, kSliderMax);
  // The overlay over the preview, one pixel wider and taller, above its siblings (made last);
  // a press on a cell outside its region falls through the preview to the page.
  preview_.SetMouseThrough(true);
  grid_.Create(this);
  CRect r;
  // The rectangle comes in screen coordinates, while MoveWindow places a child in its parent's
  // client coordinates.
  preview_.GetWindowRect(&r);
  ScreenToClient(&r);
  grid_.MoveWindow(r.left, r.top, r.Width() + 1, r.Height() + 1);
  grid_.ShowWindow(SW_SHOW);
  grid_.SetGridSize(11, 9);
  return TRUE;
}

void CVexaSetMotionDlg::OnShowWindow(BOOL show, UINT status) {
  // Only hiding is handled here; showing the page starts no picture, as that happens in
  // LoadChannel.
  if (!show) StopPreview();
  CLinkPage::OnShowWindow(show, status);
}

void CVexaSetMotionDlg::OnDestroy() {
  // Stopped before the base handles the destruction, while the preview window can still be drawn
  // into.
  StopPreview();
  CLinkPage::OnDestroy();
}

void CVexaSetMotionDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // The old device's picture ends and its area is dropped before the base takes the new device.
  // Otherwise ApplyArea could write one device's area to another.
  StopPreview();
  area_ = {};
  area_settable_ = false;
  EnableItem(kApplyArea, false);
  CLinkPage::SetDevice(std::move(device));
}

void CVexaSetMotionDlg::OnLButtonDown(UINT flags, CPoint point) {
  // Cells outside the overlay's window region are still the overlay's.
  if (grid_.IsCreated()) {
    CRect r;
    grid_.GetWindowRect(&r);
    // The point goes from page to screen to overlay coordinates. If the overlay's client area
    // begins at (4, 26) on the page, a press at (10, 30) reaches it as (6, 4).
    CPoint screen = point;
    ClientToScreen(&screen);
    if (r.PtInRect(screen)) {
      grid_.ScreenToClient(&screen);
      grid_.SendMessage(WM_LBUTTONDOWN, WPARAM(flags), MAKELPARAM(screen.x, screen.y));
    }
  }
  CLinkPage::OnLButtonDown(flags, point);
}

void CVexaSetMotionDlg::LoadChannel(int channel) {
  auto device = Device();
  if (!device) return;
  // The link record comes first through the base; the area and the picture belong to the same
  // channel and follow it.
  CLinkPage::LoadChannel(channel);
  MotionAreaRecord a{};
  const ReadOutcome read = ReadRecord(*device, kAreaGet, channel, &a, sizeof a);
  NoteRead(read, sizeof a, "MotionAreaRecord");
  std::vector<Note> notes;
  const MotionView v = LoadMotionArea(a, notes);
  area_ = a;
  // A short read is still shown, but its area cannot be applied: the write sends a full record,
  // and the missing part would go out as zeros.
  area_settable_ = read.Whole(sizeof a);
  slider_.SetPos(v.slider);
  grid_.SetCellMask(v.cells.data(), int(v.cells.size()));
  AddNotes(notes);
  EnableItem(kApplyArea, area_settable_);
  // This runs even when the area could not be read, so the picture does not depend on it.
  preview_run_.Start(device, channel, preview_.GetSafeHwnd());
}

void CVexaSetMotionDlg::ApplyArea() {
  auto device = Device();
  // A negative current_ means that no channel is selected, so there is no index to write to.
  if (!device || current_ < 0 || !area_settable_) return;
  MotionView v;
  v.slider = slider_.GetPos();
  grid_.GetCellMask(v.cells.data(), int(v.cells.size()));
  // The last area record is the base for the new one, and it is replaced only when the device has
  // accepted the write.
  const MotionAreaRecord out = StoreMotionArea(area_, v);
  if (WriteRecord(*device, kAreaSet, current_, &out, sizeof out)) area_ = out;
}

void CVexaSetMotionDlg::StopPreview() { preview_run_.Stop(); }

BOOL CVexaSetMotionDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kApplyArea: ApplyArea(); return TRUE;
      // Clear and Select All change the overlay alone; the device learns of it when the area is
      // applied. The schedule's button is not among these cases and goes on to the base, which was
      // given its id in the constructor.
      case kClear: grid_.ClearAll(); return TRUE;
      case kSelectAll: grid_.SelectAll(); return TRUE;
      case kShowGrids:
        grid_.SetGridLines(IsDlgButtonChecked(kShowGrids) == BST_CHECKED ? TRUE : FALSE);
        return TRUE;
      default: break;
    }
  }
  return CLinkPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
