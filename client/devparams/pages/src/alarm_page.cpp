/*
 * Lays out the controls of the alarm pages and moves their values to and from plain structures.
 * The layout functions add items to a dialog template; on the live page the Show methods fill
 * those controls and the Take methods read them back, so all three rely on the same ids and array
 * orders and must change together. SetupLinkage has to run before the single-channel rule, which
 * depends on the channel count it stores. Clicks arrive in OnCommand and spin arrows in
 * WindowProc, and whatever these do not handle goes on to CDevParamPage.
 */
#include "alarm_page.h"

#include <charconv>
#include <string>

#include "client_base/lang_file.h"
#include "vx/ui/common_controls.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

constexpr u32 kEnableSnapshot = 457, kEnableRecord = 458;
// Row r stands at 24 + 12 * r, so the eight rows run from 24 to 108 and the last ends at 118,
// inside the group box that ends at 124.
constexpr int kRowTop = 24, kRowStep = 12;
const std::u16string kPicker = u"SysDateTimePick32";
// The position is the row number used throughout: 0 is Everyday, 1 is Sunday and 7 is Saturday.
const std::u16string kDayNames[8] = {u"Everyday", u"Sunday", u"Monday", u"Tuesday",
                                     u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

}  // namespace

namespace alarm_layout {

// The four buttons get consecutive ids from first_button, which OnCommand relies on to turn an id
// into an index. Only the first has WS_GROUP, so all four belong to one radio group.
void AddSelector(Items& items, int label_id, const std::u16string& label, int first_button) {
  items.push_back(LTEXT(label, label_id, 2, 4, 40, 10));
  for (int i = 0; i < 4; ++i)
    items.push_back(AUTORADIOBUTTON(vx::Utf8ToWide(std::to_string(i + 1)), first_button + i,
                                    44 + 18 * i, 2, 16, 12, BS_PUSHLIKE | (i == 0 ? WS_GROUP : 0)));
}

void AddTable(Items& items, int group_id, const std::u16string& group) {
  // Room for the longest day name beside its box, and for "00:00" beside each picker's arrows.
  items.push_back(GROUPBOX(group, group_id, 146, 14, 216, 110));
  for (int r = 0; r < 8; ++r) {
    const int y = kRowTop + kRowStep * r;
    items.push_back(AUTOCHECKBOX(kDayNames[r], kDayChecks[std::size_t(r)], 150, y, 50, 10));
    // A row's four pickers have consecutive ids from this one; BindControls and ApplyEverydayRule
    // count on that.
    const int first = kFirstPickers[std::size_t(r)];
    const int xs[4] = {202, 244, 282, 324};
    for (int k = 0; k < 4; ++k)
      items.push_back(CONTROL(u"", first + k, kPicker, WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, xs[k],
                              y - 1, 34, 11));
    // The dashes join pickers 0 and 1, and 2 and 3, into two time spans: the first picker ends at
    // 202 + 34 = 236, the dash fills 237 to 243 and the next picker starts at 244.
    items.push_back(LTEXT(u"--", -1, 237, y, 6, 8));
    items.push_back(LTEXT(u"--", -1, 317, y, 6, 8));
  }
}

void AddLinkage(Items& items, const LinkageGroups& g) {
  struct Group {
    int id;
    std::u16string title;
    int first;  // -1: the record boxes' ids
    std::u16string box;
    int edit, spin;
    std::u16string label, unit;
  } groups[3] = {
      {g.outputs, u"Trigger Output", kOutput1, u"Output ", kOutputSeconds, g.output_spin,
       u"Duration", u"Second(s)"},
      {g.record, u"Corresponding Recording", -1, u"Channel ", kRecordMinutes, kSpinRecord,
       u"Duration", u"Minute(s)"},
      {g.snapshot, u"Send Snapshot to", kSnapshot1, u"Channel ", kSnapshotSeconds, kSpinSnapshot,
       u"Snapshot Interval", u"Second(s)"},
  };
  // Two boxes a row, each with room for "Channel 4"; the label may take two lines beside its field.
  for (int i = 0; i < 3; ++i) {
    const Group& gr = groups[i];
    // The groups start at 2, 106 and 210; the last ends at 312, just before the destinations at
    // 316.
    const int x = 2 + 104 * i, y = 126;
    items.push_back(GROUPBOX(gr.title, gr.id, x, y, 102, 50));
    for (int b = 0; b < 4; ++b) {
      // The record boxes take their ids from a table, while the other two groups count up from
      // their first id.
      const int id = gr.first < 0 ? kRecordChecks[std::size_t(b)] : gr.first + b;
      items.push_back(AUTOCHECKBOX(gr.box + vx::Utf8ToWide(std::to_string(b + 1)), id,
                                   x + 4 + 48 * (b % 2), y + 9 + 10 * (b / 2), 46, 10));
    }
    items.push_back(LTEXT(gr.label, -1, x + 4, y + 30, 34, 17));
    items.push_back(EDITTEXT(gr.edit, x + 38, y + 32, 18, 11, ES_AUTOHSCROLL));
    // No buddy style is set, so the arrows do not change the field by themselves; WindowProc does
    // it.
    items.push_back(CONTROL(u"", gr.spin, u"msctls_updown32", WS_CHILD | WS_VISIBLE, x + 56, y + 32, 7, 11));
    items.push_back(LTEXT(gr.unit, -1, x + 65, y + 34, 35, 8));
  }
  items.push_back(GROUPBOX(u"Send", g.destinations, 316, 126, 80, 64));
  const std::u16string texts[5] = {u"Send E-Mail", u"Send to FTP", u"Send to TFTP",
                                   u"Send to client end", u"Do not send"};
  // The index ties each text to its id and, in TakeDestination, to a Destination value, so the
  // order must stay the same and "Do not send" must stay last.
  for (int i = 0; i < 5; ++i)
    items.push_back(AUTORADIOBUTTON(texts[i], kDestinations[std::size_t(i)], 320, 135 + 10 * i, 74, 10,
                                    i == 0 ? WS_GROUP : 0));
}

void AddApply(Items& items, int id, const std::u16string& text) {
  items.push_back(PUSHBUTTON(text, id, 2, 179, 50, 14));
}

}  // namespace alarm_layout

// A first_button of 0 means a page without a selector; the selector methods then do nothing.
CAlarmPage::CAlarmPage(int template_id, int title_string, CVexaSetDlg& sheet, int first_button,
                       int selector_label)
    : CDevParamPage(template_id, title_string, sheet), first_button_(first_button),
      selector_label_(selector_label) {}

void CAlarmPage::BindControls() {
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 4; ++k) Bind(kFirstPickers[std::size_t(r)] + k, Picker(r, k));
}

BOOL CAlarmPage::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  // Pickers that this page's template does not contain were never created and are passed over.
  for (auto& p : pickers_)
    if (p.IsCreated()) p.SetFormat(u"HH:mm");
  return TRUE;
}

DeviceInfo CAlarmPage::ReadInfo(devices::CDevice& device) const {
  DeviceInfo info{};
  info.size = kDeviceInfoSize;
  if (device.GetServerInfo(&info) != 0) {
    // A failed call may have filled part of the structure, so it is cleared again. Callers then
    // see zero counts, with the size still set.
    info = {};
    info.size = kDeviceInfoSize;
  }
  return info;
}

void CAlarmPage::EnableControls(bool enable) {
  // The status line stays enabled, so the note that explains a disabled page can be read.
  for (CWnd* w : GetChildren())
    if (w->GetDlgCtrlID() != kStatusLine) w->EnableWindow(enable ? TRUE : FALSE);
}

bool CAlarmPage::CountsFit(int channels, int inputs, int outputs) {
  ClearStatus();
  if (auto note = CountNotice(channels, inputs, outputs)) {
    AddNotes({*note});
    EnableControls(false);
    return false;
  }
  // This enables every control, including those that the everyday and single-channel rules had
  // disabled, so those rules must be applied after it.
  EnableControls(true);
  return true;
}

void CAlarmPage::CheckSelector(int index) {
  if (first_button_ == 0) return;
  for (int i = 0; i < 4; ++i) CheckDlgButton(first_button_ + i, i == index ? BST_CHECKED : BST_UNCHECKED);
}

void CAlarmPage::SetupSelector(int count) {
  if (first_button_ == 0) return;
  // With a count of 3 the first three buttons show; with 1 there is nothing to choose and the
  // whole selector is hidden.
  for (int i = 0; i < 4; ++i) ShowItem(first_button_ + i, i < count && count > 1);
  ShowItem(selector_label_, count > 1);
  CheckSelector(0);
}

// Text that gives no number yields 0: an empty field, a minus sign, or a value too large for 32
// bits. Parsing stops at the first other character, so "12a" gives 12. Leading spaces are skipped
// by hand because from_chars does not skip them.
u32 CAlarmPage::EditNumber(int id) const {
  const std::string text = vx::WideToUtf8(GetDlgItemText(id));
  u32 value = 0;
  const char* b = text.data();
  while (b < text.data() + text.size() && *b == ' ') ++b;
  std::from_chars(b, text.data() + text.size(), value);
  return value;
}

void CAlarmPage::SetEditNumber(int id, u32 value) { SetDlgItemText(id, Number(value)); }

void CAlarmPage::ShowTable(const WeekTable& rows) {
  for (int r = 0; r < 8; ++r) {
    CheckDlgButton(kDayChecks[std::size_t(r)], rows[std::size_t(r)].enabled ? BST_CHECKED : BST_UNCHECKED);
    for (int k = 0; k < 4; ++k) {
      // The picker wants a whole date, but TakeTable reads back only the hour and minute.
      const ClockTime& t = rows[std::size_t(r)].times[std::size_t(k)];
      // 2007-01-01 (a Monday) at the row's time.
      Picker(r, k).SetTime({2007, 1, 1, 1, u16(t.hour), u16(t.minute), 0, 0});
    }
  }
}

WeekTable CAlarmPage::TakeTable() {
  WeekTable rows;
  for (int r = 0; r < 8; ++r) {
    rows[std::size_t(r)].enabled = IsDlgButtonChecked(kDayChecks[std::size_t(r)]) == BST_CHECKED;
    for (int k = 0; k < 4; ++k) {
      // Starts at zero, so a picker that delivers no time gives 00:00.
      vx::SystemTime t{};
      Picker(r, k).GetTime(&t);
      rows[std::size_t(r)].times[std::size_t(k)] = {t.wHour, t.wMinute};
    }
  }
  return rows;
}

// Row 0 itself stays usable, so the box can be cleared again. Setting a check from code sends no
// click, so this must also be called after ShowTable.
void CAlarmPage::ApplyEverydayRule() {
  // Disabled rows keep their values and are sent with them.
  const bool every = IsDlgButtonChecked(kEveryday) == BST_CHECKED;
  for (int r = 1; r < 8; ++r) {
    EnableItem(kDayChecks[std::size_t(r)], !every);
    for (int k = 0; k < 4; ++k) EnableItem(kFirstPickers[std::size_t(r)] + k, !every);
  }
}

// SetupLinkage uses this to bring back a label such as "Channel 1" after a one-channel text had
// replaced it. The template's text is the fallback when no other text is found.
std::u16string CAlarmPage::OwnText(int id) const {
  std::u16string text = GetItemText(id);
  if (!text.empty()) return text;
  if (const DialogTemplate* t = GetTemplate())
    for (const DialogItem& item : t->items)
      if (item.id == id) return item.text;
  return {};
}

void CAlarmPage::SetupLinkage(int channels, int outputs, bool hide_tftp_and_client) {
  channels_ = channels;
  for (int i = 0; i < 4; ++i) {
    ShowItem(kOutput1 + i, i < outputs);
    ShowItem(kRecordChecks[std::size_t(i)], i < channels);
    ShowItem(kSnapshot1 + i, i < channels);
  }
  one_channel_texts_ = channels == 1;
  SetDlgItemText(kSnapshot1, one_channel_texts_ ? GetLangText(kEnableSnapshot) : OwnText(kSnapshot1));
  SetDlgItemText(kRecordChecks[0], one_channel_texts_ ? GetLangText(kEnableRecord) : OwnText(kRecordChecks[0]));
  ShowItem(kTftp, !hide_tftp_and_client);
  ShowItem(kClientEnd, !hide_tftp_and_client);
}

void CAlarmPage::ApplyLanguage() {
  CDevParamPage::ApplyLanguage();
  // The base class has just set the texts anew, so the two one-channel texts have to be put back
  // after it.
  if (IsCreated() && one_channel_texts_) {
    SetDlgItemText(kSnapshot1, GetLangText(kEnableSnapshot));
    SetDlgItemText(kRecordChecks[0], GetLangText(kEnableRecord));
  }
}

void CAlarmPage::ShowDestination(Destination d, const std::vector<int>& radios) {
  // A hidden radio still shows a read bit: it goes back as read.
  const int chosen = int(d) < int(radios.size()) ? radios[std::size_t(d)] : radios.back();
  for (int id : radios) CheckDlgButton(id, id == chosen ? BST_CHECKED : BST_UNCHECKED);
}

// The last radio is not asked: if none before it is checked the answer is kNone, even when nothing
// is checked at all. The third radio gives Destination(2).
Destination CAlarmPage::TakeDestination(const std::vector<int>& radios) const {
  for (std::size_t i = 0; i + 1 < radios.size(); ++i)
    if (IsDlgButtonChecked(radios[i]) == BST_CHECKED) return Destination(i);
  return Destination::kNone;
}

void CAlarmPage::ShowLinkage(const LinkageView& v) {
  for (int i = 0; i < 4; ++i) {
    const auto at = std::size_t(i);
    CheckDlgButton(kOutput1 + i, v.outputs[at] ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRecordChecks[at], v.record[at] ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kSnapshot1 + i, v.snapshot[at] ? BST_CHECKED : BST_UNCHECKED);
  }
  SetEditNumber(kOutputSeconds, v.output_seconds);
  SetEditNumber(kRecordMinutes, v.record_minutes);
  SetEditNumber(kSnapshotSeconds, v.snapshot_seconds);
  ShowDestination(v.destination, {kDestinations.begin(), kDestinations.end()});
}

// Hidden boxes are read like visible ones, so a bit set for channel 4 on a two-channel device goes
// back as it came.
LinkageView CAlarmPage::TakeLinkage() {
  LinkageView v;
  for (int i = 0; i < 4; ++i) {
    const auto at = std::size_t(i);
    v.outputs[at] = IsDlgButtonChecked(kOutput1 + i) == BST_CHECKED;
    v.record[at] = IsDlgButtonChecked(kRecordChecks[at]) == BST_CHECKED;
    v.snapshot[at] = IsDlgButtonChecked(kSnapshot1 + i) == BST_CHECKED;
  }
  v.output_seconds = EditNumber(kOutputSeconds);
  v.record_minutes = EditNumber(kRecordMinutes);
  v.snapshot_seconds = EditNumber(kSnapshotSeconds);
  v.destination = TakeDestination({kDestinations.begin(), kDestinations.end()});
  return v;
}

// When the destinations become usable again they are only enabled; the earlier choice is not
// restored and "Do not send" stays checked.
void CAlarmPage::ApplySingleChannelRule() {
  if (channels_ != 1) return;
  const bool usable = DestinationsUsable(channels_, IsDlgButtonChecked(kSnapshot1) == BST_CHECKED);
  for (int id : {kEmail, kFtp, kTftp, kClientEnd}) {
    EnableItem(id, usable);
    if (!usable) CheckDlgButton(id, BST_UNCHECKED);
  }
  if (!usable) CheckDlgButton(kNoSend, BST_CHECKED);
}

BOOL CAlarmPage::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The automatic boxes have already changed state when the click arrives, so the rules below read
  // the new state.
  if (HIWORD(wparam) == BN_CLICKED) {
    const int id = LOWORD(wparam);
    if (first_button_ != 0 && id >= first_button_ && id < first_button_ + 4) {
      Select(id - first_button_);
      return TRUE;
    }
    if (id == kEveryday) {
      ApplyEverydayRule();
      return TRUE;
    }
    if (id == kSnapshot1) {
      ApplySingleChannelRule();
      return TRUE;
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

LRESULT CAlarmPage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam != 0) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    auto spin = spins_.find(int(hdr->idFrom));
    // The cast to NMUPDOWN below is valid only for this notification code, so the code is tested
    // first.
    if (hdr->code == UDN_DELTAPOS && spin != spins_.end()) {
      // Without a buddy the up arrow proposes a step below 1.
      const bool up = reinterpret_cast<const NMUPDOWN*>(lparam)->iDelta < 1;
      // The step starts from the number in the field, so a typed value counts and the spin
      // control's own position does not matter.
      SetEditNumber(spin->second.edit, SpinStep(spin->second.rule, EditNumber(spin->second.edit), up));
      return 0;
    }
  }
  return CDevParamPage::WindowProc(message, wparam, lparam);
}

}  // namespace devparams
