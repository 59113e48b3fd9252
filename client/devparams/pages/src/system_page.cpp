/*
 * Shows a device's clock, name and language block, video standard and NTP settings, and writes
 * back what the user changes. Load reads the records one after another into the controls and keeps
 * copies of the block, the standard and the NTP record. The Apply methods start from these copies,
 * and after a successful write they update them to what was sent. The wall clock, language folder
 * and zone instant are shared by all instances of the page. The folder and the instant are used
 * while the dialog initialises, so they have to be set before that.
 */
#include "system_page.h"

#include <algorithm>
#include <ctime>

#include "client_base/lang_file.h"
#include "client_base/language_files.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"
#include "vx/profile.h"
#include "vx/program_folder.h"
#include "vx/trace.h"

namespace devparams {

using namespace vx::ui;

namespace {

// Built at the first call. Because callers get a reference, a clock set later also reaches pages
// already open, at their next timer tick.
std::function<vx::SystemTime()>& WallClock() {
  static std::function<vx::SystemTime()> now = [] { return vx::LocalTimeNow(); };
  return now;
}
std::string& LanguageFolder() {
  static std::string folder;
  return folder;
}
std::int64_t& ZoneInstant() {
  static std::int64_t at = 0;
  return at;
}

constexpr u32 kAutoSelect = 357;

// DateTime counts weekdays from 1 for Sunday and SYSTEMTIME from 0, so Monday goes from 2 to 1. A
// weekday of 0 stays 0 instead of wrapping round to 65535.
vx::SystemTime ToSystemTime(const DateTime& t) {
  return {u16(t.year), u16(t.month), u16(t.weekday > 0 ? t.weekday - 1 : 0), u16(t.day),
          u16(t.hour), u16(t.minute), u16(t.second), 0};
}

// The way back: Sunday's 0 becomes 1, and the milliseconds are dropped.
DateTime FromSystemTime(const vx::SystemTime& s) {
  return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wDayOfWeek + 1};
}

}  // namespace

// An empty function restores the real local time, so the stored function can be called without a
// check.
void CVexaSetSystemDlg::SetWallClock(std::function<vx::SystemTime()> now) {
  WallClock() = now ? std::move(now) : [] { return vx::LocalTimeNow(); };
}
void CVexaSetSystemDlg::SetLanguageFolder(std::string folder) { LanguageFolder() = std::move(folder); }
void CVexaSetSystemDlg::SetZoneInstant(std::int64_t at) { ZoneInstant() = at; }

void RegisterSystemTemplate(DialogTemplate t) {
  using S = CVexaSetSystemDlg;
  const u32 ro = ES_READONLY | ES_AUTOHSCROLL;
  const std::u16string picker = u"SysDateTimePick32";
  std::vector<DialogItem> items = {
      GROUPBOX(u"Device Information", 1324, 2, 2, 296, 74),
      LTEXT(u"Device Name", -1, 8, 14, 50, 10), EDITTEXT(S::kName, 60, 12, 90, 12, ES_AUTOHSCROLL),
      LTEXT(u"ID", -1, 160, 14, 28, 10), EDITTEXT(S::kSerial, 190, 12, 100, 12, ro),
      LTEXT(u"Language", -1, 8, 30, 50, 10),
      CONTROL(u"", S::kLanguage, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_DISABLED | CBS_DROPDOWNLIST,
              60, 28, 90, 80),
      LTEXT(u"Channel Count", -1, 160, 30, 58, 10), EDITTEXT(S::kChannels, 220, 28, 70, 12, ro),
      LTEXT(u"Version", -1, 8, 46, 50, 10), LTEXT(u"", S::kVersion, 60, 46, 90, 10),
      LTEXT(u"Build Date", -1, 160, 46, 58, 10), LTEXT(u"", S::kBuildDate, 220, 46, 70, 10),
      PUSHBUTTON(u"Apply", S::kApplyInfo, 250, 58, 40, 14),
      GROUPBOX(u"PAL/NTSC", S::kVideoGroup, 2, 78, 296, 24),
      AUTORADIOBUTTON(u"PAL", S::kPal, 8, 88, 40, 10, WS_GROUP),
      AUTORADIOBUTTON(u"NTSC", S::kNtsc, 60, 88, 40, 10),
      PUSHBUTTON(u"Apply", S::kApplyVideo, 250, 85, 40, 14),
      GROUPBOX(u"Device Time", 1332, 2, 104, 296, 88)};
  // The order of the items is the tab order, so the clock choices are added here, between the
  // group box and the date and time pickers.
  CClockChoice::AddItems(items, 114);
  const std::vector<DialogItem> rest = {
      LTEXT(u"Date:", 545, 76, 152, 24, 10),
      CONTROL(u"", S::kManualDate, picker, WS_CHILD | WS_VISIBLE, 102, 150, 62, 12),
      LTEXT(u"Time:", 546, 166, 152, 24, 10),
      CONTROL(u"", S::kManualTime, picker, WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, 190, 150, 52, 12),
      AUTORADIOBUTTON(u"Sync with NTP server", S::kNtp, 8, 166, 90, 10),
      LTEXT(u"NTP server:", 369, 100, 166, 48, 10),
      CONTROL(u"", S::kServer, u"ComboBox", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 150, 164, 92, 60),
      LTEXT(u"Time Zone", 1398, 100, 180, 48, 10),
      CONTROL(u"", S::kZone, u"ComboBox", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 150, 178, 142, 100),
      PUSHBUTTON(u"Apply", S::kApplyTime, 250, 162, 40, 14)};
  items.insert(items.end(), rest.begin(), rest.end());
  // The page's own items go before those of the base template, which puts them first in the tab
  // order.
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetSystemDlg::CVexaSetSystemDlg(CVexaSetDlg& sheet) : CDevParamPage(146, 102, sheet) {}

void CVexaSetSystemDlg::BindControls() {
  // The clock choice has controls of its own; it gets the page's Bind as a callback so that they
  // are attached to windows of this dialog.
  clock_.Bind([this](int id, CWnd& w) { Bind(id, w); });
  Bind(kManualDate, manual_date_);
  Bind(kManualTime, manual_time_);
}

BOOL CVexaSetSystemDlg::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  manual_time_.SetFormat(u"HH:mm:ss");
  // Both lists must be filled before a Load: it finds the language by item data and matches the
  // device's zone against the codes of the filled zone list.
  FillLanguageList();
  FillTimeZoneList();
  clock_.Init({u"pool.ntp.org", u"time.nist.gov", u"time.cloudflare.com"});
  // Two ticks a second keep the shown computer time from lagging a whole second behind.
  SetTimer(kTimer, 500);
  return TRUE;
}

void CVexaSetSystemDlg::OnTimer(uintptr_t id) {
  if (id == kTimer) {
    clock_.ShowComputerTime(WallClock()());
  }
  CDevParamPage::OnTimer(id);
}

// Each entry carries its language id as item data, with 0 for the automatic choice. Load and
// ApplyDeviceInfo go by this id, not by the position, which depends on the files found. The
// template creates the box disabled, so it is enabled here.
void CVexaSetSystemDlg::FillLanguageList() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kLanguage));
  if (!box) return;
  box->EnableWindow(TRUE);
  box->ResetContent();
  box->SetItemData(box->AddString(GetLangText(kAutoSelect)), 0);
  const std::string folder = LanguageFolder().empty() ? vx::ProgramFolder() : LanguageFolder();
  for (const LanguageFile& f : ListLanguageFiles(folder)) box->SetItemData(box->AddString(f.name), LPARAM(f.lang_id));
}

void CVexaSetSystemDlg::FillTimeZoneList() {
  // The item data is the zone's code, which ApplyTime sends along with the position in the list.
  clock_.FillZones(ZoneInstant() != 0 ? ZoneInstant() : std::int64_t(std::time(nullptr)),
                   [](const ZoneEntry& z) { return LPARAM(z.code); });
}

// Only entry 0 has a translated text; the others are named by their language files. Replacing that
// one entry keeps the rest with their item data.
void CVexaSetSystemDlg::ApplyLanguage() {
  CDevParamPage::ApplyLanguage();
  if (!IsCreated()) return;
  auto* box = static_cast<CComboBox*>(GetDlgItem(kLanguage));
  if (!box || box->GetCount() == 0) return;
  // Deleting the selected entry clears the selection, so the index is saved first. It is still
  // right afterwards, because the new entry takes the same place.
  const int selected = box->GetCurSel();
  box->DeleteString(0);
  box->InsertString(0, GetLangText(kAutoSelect));
  // An inserted string is a new item, so its language id has to be set again.
  box->SetItemData(0, 0);
  box->SetCurSel(selected);
}

void CVexaSetSystemDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // What was read belongs to the device it came from: nothing of it goes to another.
  block_.Load(DeviceBlock{}, 0);
  ntp_ = {};
  ntp_whole_ = false;
  standard_whole_ = false;
  EnableInfo(false);
  if (CWnd* b = GetDlgItem(kApplyVideo)) b->EnableWindow(FALSE);
  // The old copies are gone and the buttons disabled before the base class gets the new device.
  CDevParamPage::SetDevice(std::move(device));
}

// Each picker holds a full date and time, of which ApplyTime uses one half. The date picker gets
// noon as its time, and the time picker a fixed valid date, Monday 1 January 2007. For 5 March
// 14:30:00 the first holds 5 March 12:00:00 and the second 1 January 2007 14:30:00.
void CVexaSetSystemDlg::ShowManualTime(const DateTime& t) {
  DateTime date = t;
  date.hour = 12, date.minute = 0, date.second = 0;
  manual_date_.SetTime(ToSystemTime(date));
  DateTime time{2007, 1, 1, t.hour, t.minute, t.second, 2};
  manual_time_.SetTime(ToSystemTime(time));
}

void CVexaSetSystemDlg::EnableInfo(bool enable) {
  for (int id : {kName, kApplyInfo})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable ? TRUE : FALSE);
}

// Adds a note when the selected zone's offset is not a whole number of hours. The selection
// indexes Zones() directly, so the box and that list must keep the same order.
void CVexaSetSystemDlg::NoteZone() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kZone));
  const int sel = box ? box->GetCurSel() : -1;
  const std::vector<ZoneEntry>& zones = clock_.Zones();
  if (sel < 0 || std::size_t(sel) >= zones.size() || zones[std::size_t(sel)].WholeHours()) return;
  AddNotes({{kNoteWholeHours, zones[std::size_t(sel)].display}});
}

// Each record is read on its own: a failed read is noted and the next one is still tried. Without
// a device nothing changes, not even the load count.
void CVexaSetSystemDlg::Load() {
  auto device = Device();
  if (!device) return;
  ++loads_;
  ClearStatus();

  // 1. The device clock.
  DeviceTimeRecord time{};
  ReadOutcome read = ReadRecord(*device, 0x100DE, 0, &time, sizeof time);
  NoteRead(read, sizeof time, "DeviceTimeRecord");
  if (read.code == 0) {
    DeviceTimeView view = LoadDeviceTime(time, read.copied);
    if (view.time) ShowManualTime(*view.time);
    AddNotes(view.notes);
  }

  // 2. The device block.
  DeviceBlock block{};
  read = ReadRecord(*device, 0x1007A, 0, &block, sizeof block);
  NoteRead(read, sizeof block, "DeviceBlock");
  // A failed read is passed on as 0 bytes, so the model drops the previous block instead of
  // keeping it. The fields below are then filled from the emptied model.
  block_.Load(block, read.code == 0 ? read.copied : 0);
  SetDlgItemText(kName, block_.name.text);
  SetDlgItemText(kSerial, block_.serial.text);
  SetDlgItemText(kChannels, block_.channel_count ? Number(*block_.channel_count) : u"");
  SetDlgItemText(kVersion, block_.version);
  SetDlgItemText(kBuildDate, block_.build_date);
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kLanguage)); box && block_.language) {
    for (int i = 0; i < box->GetCount(); ++i)
      if (u32(box->GetItemData(i)) == *block_.language) {
        box->SetCurSel(i);
        break;
      }
  }
  AddNotes(block_.notes);
  EnableInfo(block_.Settable());

  // 3. The video standard, unless the device's kind has none.
  const bool has_standard = !sheet_.KindIs4Or6();
  for (int id : {int(kVideoGroup), int(kPal), int(kNtsc), int(kApplyVideo)})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(has_standard ? SW_SHOW : SW_HIDE);
  standard_whole_ = false;
  if (has_standard) {
    standard_ = {};
    read = ReadRecord(*device, 0x10002, 0, &standard_, sizeof standard_);
    NoteRead(read, sizeof standard_, "video standard");
    standard_whole_ = read.Whole(sizeof standard_);
    if (standard_whole_) {
      // Any value but 0 shows as NTSC. A value of 2, for example, checks NTSC and is also noted as
      // out of range.
      CheckDlgButton(kNtsc, standard_.value != 0 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(kPal, standard_.value != 0 ? BST_UNCHECKED : BST_CHECKED);
      if (standard_.value > 1)
        AddNotes({{kNoteOutOfRange, u"video standard " + Number(standard_.value)}});
    }
    if (CWnd* b = GetDlgItem(kApplyVideo)) b->EnableWindow(standard_whole_ ? TRUE : FALSE);
  }

  // 4. The clock is kept unless the device runs NTP.
  clock_.Check(kKeep);

  // 5. NTP and the zone.
  ntp_ = {};
  read = ReadRecord(*device, 0x100E0, 0, &ntp_, sizeof ntp_);
  NoteRead(read, sizeof ntp_, "NtpRecord");
  ntp_whole_ = read.Whole(sizeof ntp_);
  for (int id : {int(kNtp), int(kServer), int(kZone)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(ntp_whole_ ? TRUE : FALSE);
  auto* zone = static_cast<CComboBox*>(GetDlgItem(kZone));
  auto* server = static_cast<CComboBox*>(GetDlgItem(kServer));
  // Without the whole record there is nothing to base a change on, so server and zone are emptied.
  // The clock choice stays on keep, as set above.
  if (!ntp_whole_) {
    ntp_server_ = {};
    if (server) server->SetEditText(u"");
    if (zone) zone->SetCurSel(-1);
    return;
  }
  NtpView view = LoadNtp(ntp_, read.copied, ZoneCodes(clock_.Zones()));
  if (view.ntp_on) clock_.Check(kNtp);
  // No zone of the device's code: none is selected (another device's zone is not shown), and
  // Apply sends the device's own zone back as read.
  if (zone) zone->SetCurSel(view.zone_selection);
  ntp_server_ = view.server;
  if (server) server->SetEditText(view.server.text);
  AddNotes(view.notes);
  NoteZone();
}

// Gathers the zone, the clock choice and the server text, lets PlanTimeApply turn them into a list
// of writes, and sends these in order.
void CVexaSetSystemDlg::ApplyTime() {
  auto device = Device();
  if (!device) return;
  auto* zone = static_cast<CComboBox*>(GetDlgItem(kZone));
  auto* server = static_cast<CComboBox*>(GetDlgItem(kServer));
  const int sel = zone ? zone->GetCurSel() : -1;
  // No zone selected: the device's own zone goes back as read.
  const int zone_index = sel >= 0 ? sel : ntp_.zone_index;
  // With entry 5 selected, the index is 5 and the code is that entry's item data. With none
  // selected, both come from the record last read, so the pair stays consistent.
  const int zone_code = sel >= 0 ? int(zone->GetItemData(sel)) : ntp_.zone_code;
  const TimeChoice choice = clock_.Chosen();
  // Filled only for the computer's time and the manual time; the other choices pass it on as
  // constructed.
  DateTime when;
  if (choice == TimeChoice::kComputer) {
    when = FromSystemTime(WallClock()());
  } else if (choice == TimeChoice::kManual) {
    vx::SystemTime d{}, t{};
    manual_date_.GetTime(&d);
    manual_time_.GetTime(&t);
    // The date and the weekday come from the date picker, the time from the time picker; the
    // filler halves set by ShowManualTime are ignored.
    when = {d.wYear, d.wMonth, d.wDay, t.wHour, t.wMinute, t.wSecond, d.wDayOfWeek + 1};
  }
  const std::u16string server_text = server ? server->GetEditText() : std::u16string();
  NoteZone();
  // The plan gets a null record unless the NTP record was read whole. The first failed write ends
  // the method, so later writes are not sent and the clock choice stays as the user set it.
  for (const ParamWrite& w : PlanTimeApply(ntp_whole_ ? &ntp_ : nullptr, choice, zone_index,
                                           zone_code, ntp_server_, server_text, when)) {
    if (!WriteRecord(*device, w.code, 0, w.data.data(), int(w.data.size()), w.modifies)) return;
    if (w.code == 0x100DF) {
      // The device now holds this record, so it becomes the base for the next Apply, and the
      // server text is decoded again from the bytes sent.
      std::memcpy(&ntp_, w.data.data(), sizeof ntp_);
      ntp_server_ = ReadField(ntp_.server, sizeof ntp_.server, vx::NarrowCodePage());
    }
  }
  if (choice == TimeChoice::kComputer) {
    // Setting the clock is done once: going back to keep stops a later Apply, say for a zone, from
    // setting it again. The clock is then read back so the pickers show what the device took.
    clock_.Check(kKeep);
    DeviceTimeRecord time{};
    ReadOutcome read = ReadRecord(*device, 0x100DE, 0, &time, sizeof time);
    if (read.code == 0) {
      DeviceTimeView view = LoadDeviceTime(time, read.copied);
      if (view.time) ShowManualTime(*view.time);
    }
  } else if (choice == TimeChoice::kManual) {
    clock_.Check(kKeep);
  }
}

void CVexaSetSystemDlg::ApplyVideoStandard() {
  auto device = Device();
  if (!device || !standard_whole_) return;
  // 0 is PAL and 1 is NTSC, matching what Load shows. An out-of-range value is therefore replaced
  // by 1 if the buttons are left alone.
  ParamWord word{IsDlgButtonChecked(kPal) == BST_CHECKED ? 0u : 1u};
  if (WriteRecord(*device, 0x10001, 0, &word, sizeof word)) standard_ = word;
}

// Needs a block that Load found settable. With no language selected, Store gets an empty optional
// rather than an id.
void CVexaSetSystemDlg::ApplyDeviceInfo() {
  auto device = Device();
  if (!device || !block_.Settable()) return;
  auto* box = static_cast<CComboBox*>(GetDlgItem(kLanguage));
  std::optional<u32> language;
  if (box && box->GetCurSel() >= 0) language = u32(box->GetItemData(box->GetCurSel()));
  const DeviceBlock out = block_.Store(GetDlgItemText(kName), language);
  // Loading the sent block back into the model makes it the base of the next change; after a
  // failed write the model keeps the old one.
  if (WriteRecord(*device, 0x10079, 0, &out, sizeof out)) block_.Load(out, sizeof out);
}

BOOL CVexaSetSystemDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kApplyTime: ApplyTime(); return TRUE;
      case kApplyVideo: ApplyVideoStandard(); return TRUE;
      case kApplyInfo: ApplyDeviceInfo(); return TRUE;
      default: break;
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
