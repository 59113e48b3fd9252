/*
 * Shows the camera's clock, time zone, NTP server and identity, and sends the clock settings and
 * the name with separate Apply buttons. Load reads two blocks and keeps the clock block in time_;
 * ApplyTime changes a copy of it, and time_ takes over the copy when the camera has accepted it.
 * The computer's time comes from one replaceable clock function, used for the pickers, the running
 * display and the time that is sent.
 */
#include "lumo_system_page.h"

#include <ctime>

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "devparams/fields.h"
#include "vx/code_page.h"
#include "vx/time.h"

namespace devparams {

using namespace vx::ui;
using S = CLumoSetSystemDlg;

namespace {

// The camera's name travels in code page 936 (the library turns it into UTF-8).
constexpr int kNameCodePage = 936;

// Returns a reference to one function object shared by all pages, created on first use, so
// SetEpochClock can replace it in place.
std::function<std::int64_t()>& EpochClock() {
  static std::function<std::int64_t()> now = [] { return std::int64_t(std::time(nullptr)); };
  return now;
}

}  // namespace

void CLumoSetSystemDlg::SetEpochClock(std::function<std::int64_t()> now) {
  // An empty function restores the system clock, so EpochClock() can be called without a check.
  EpochClock() = now ? std::move(now) : [] { return std::int64_t(std::time(nullptr)); };
}

void RegisterLumoSystemTemplate(DialogTemplate t) {
  const u32 ro = ES_READONLY | ES_AUTOHSCROLL;
  const std::u16string picker = u"SysDateTimePick32";
  std::vector<DialogItem> items = {
      GROUPBOX(u"Device Time", 1332, 2, 2, 296, 104),
      LTEXT(u"Date:", 545, 8, 14, 24, 10), CONTROL(u"", S::kDate, picker, WS_CHILD | WS_VISIBLE, 34, 12, 62, 12),
      LTEXT(u"Time:", 546, 104, 14, 24, 10),
      CONTROL(u"", S::kTime, picker, WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, 130, 12, 52, 12)};
  CClockChoice::AddItems(items, 28);
  const std::vector<DialogItem> rest = {
      AUTORADIOBUTTON(u"Sync with NTP server", S::kNtp, 8, 78, 90, 10),
      LTEXT(u"Time Zone", 1398, 8, 92, 40, 10),
      CONTROL(u"", S::kZone, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 50, 90, 150, 100),
      LTEXT(u"NTP server:", 369, 100, 78, 48, 10),
      CONTROL(u"", S::kServer, u"ComboBox", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 150, 76, 92, 60),
      PUSHBUTTON(u"Apply", S::kApplyTime, 250, 88, 40, 14),
      GROUPBOX(u"Device Information", 1324, 2, 108, 296, 84),
      LTEXT(u"Device Name", 1325, 8, 120, 56, 10), EDITTEXT(S::kName, 66, 118, 90, 12, ES_AUTOHSCROLL),
      LTEXT(u"ID", 1326, 8, 136, 56, 10), EDITTEXT(S::kSerial, 66, 134, 90, 12, ro),
      LTEXT(u"Channel Count", 1328, 8, 152, 56, 10), EDITTEXT(S::kChannels, 66, 150, 40, 12, ro),
      LTEXT(u"Firmware Version", 1620, 164, 120, 64, 10), LTEXT(u"", S::kFirmware, 230, 120, 64, 10),
      LTEXT(u"Web UI Version", 1619, 164, 136, 64, 10), LTEXT(u"", S::kWebVersion, 230, 136, 64, 10),
      PUSHBUTTON(u"Apply", S::kApplyName, 250, 172, 40, 14)};
  items.insert(items.end(), rest.begin(), rest.end());
  // The page's controls go ahead of the items the frame already has, because a dialog's tab order
  // follows the order of its items.
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CLumoSetSystemDlg::CLumoSetSystemDlg(CLumoSetDlg& sheet) : CLumoPage(472, 102, sheet) {}

void CLumoSetSystemDlg::BindControls() {
  Bind(kDate, date_);
  Bind(kTime, time_picker_);
  // The clock choice holds controls of its own but cannot bind them itself, so the page lends it
  // its Bind.
  clock_.Bind([this](int id, CWnd& w) { Bind(id, w); });
}

// The zone items carry the camera's form of the offset as item data: 480 minutes east of UTC
// becomes -60 * 480 = -28800. The pickers start with the computer's time, and both Apply buttons
// stay off until Load has read their blocks.
BOOL CLumoSetSystemDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  time_picker_.SetFormat(u"HH:mm:ss");
  // The camera keeps a zone as its bias in seconds.
  clock_.FillZones(EpochClock()(), [](const ZoneEntry& z) { return LPARAM(-60 * z.offset_minutes); });
  clock_.Init({u"pool.ntp.org", u"time.nist.gov", u"129.6.15.28"});
  const vx::SystemTime now = vx::LocalTimeFromUnix(std::time_t(EpochClock()()));
  date_.SetTime(now);
  time_picker_.SetTime(now);
  EnableIds({kApplyTime, kApplyName}, false);
  // Twice a second, so the seconds shown lag by about half a second at most.
  SetTimer(kTimer, 500);
  return TRUE;
}

void CLumoSetSystemDlg::OnTimer(uintptr_t id) {
  if (id == kTimer) {
    clock_.ShowComputerTime(vx::LocalTimeFromUnix(std::time_t(EpochClock()())));
  }
  CLumoPage::OnTimer(id);
}

// The camera's seconds are shown in this computer's local time, whatever zone the camera has.
// ApplyTime converts back the same way, so a time left as shown returns as the same second.
void CLumoSetSystemDlg::ShowCameraTime(vx::u32 now) {
  const vx::SystemTime t = vx::LocalTimeFromUnix(std::time_t(now));
  date_.SetTime(t);
  time_picker_.SetTime(t);
}

// The two reads are independent: if the clock block fails, the name can still be read and changed,
// and the other way round.
void CLumoSetSystemDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  // Read into a local because ReadBlock clears its target on failure; time_ then keeps its last
  // good content.
  CamDateTimeBlock t{};
  time_read_ = ReadBlock(*device, kCamDateTime, &t, sizeof t, "CamDateTimeBlock");
  EnableIds({kApplyTime}, time_read_);
  if (time_read_) {
    time_ = t;
    ShowCameraTime(time_.now);
    clock_.Check(time_.ntp_enable != 0 ? kNtp : kKeep);
    if (CComboBox* box = ComboBox(*this, kZone)) {
      // Zones with the same offset have the same item data, and the first match is taken. The list
      // may therefore show another place than the one chosen earlier, but the value sent is the
      // same. If nothing matches, the list shows no selection.
      int sel = -1;
      for (int i = 0; i < box->GetCount() && sel < 0; ++i)
        if (vx::i32(box->GetItemData(i)) == time_.tz) sel = i;
      box->SetCurSel(sel);
    }
    SetDlgItemText(kServer, ReadField(time_.ntp_svr, sizeof time_.ntp_svr, vx::NarrowCodePage()).text);
  }
  CamStatusBlock s{};
  const bool status = ReadBlock(*device, kCamStatus, &s, sizeof s, "CamStatusBlock");
  EnableIds({kApplyName}, status);
  if (!status) return;
  SetDlgItemText(kName, ReadField(s.alias, sizeof s.alias, kNameCodePage).text);
  SetDlgItemText(kSerial, ReadField(s.id, sizeof s.id, vx::NarrowCodePage()).text);
  SetDlgItemText(kChannels, u"1");
  SetDlgItemText(kFirmware, ReadField(s.sys_ver, sizeof s.sys_ver, vx::NarrowCodePage()).text);
  SetDlgItemText(kWebVersion, ReadField(s.app_ver, sizeof s.app_ver, vx::NarrowCodePage()).text);
}

// Falls back to the zone last read, so a bias the list does not know goes back unchanged.
vx::i32 CLumoSetSystemDlg::ZoneToSend() const {
  CComboBox* box = ComboBox(*this, kZone);
  const int sel = box ? box->GetCurSel() : -1;
  return sel >= 0 ? vx::i32(box->GetItemData(sel)) : time_.tz;
}

void CLumoSetSystemDlg::ApplyTime() {
  auto device = Device();
  if (!device || !time_read_) return;
  // Every way of setting the clock keeps the camera's zone and server: a zone 0 with NTP off
  // would put the camera on UTC.
  CamDateTimeBlock out = time_;
  out.tz = ZoneToSend();
  WriteField(out.ntp_svr, sizeof out.ntp_svr, GetDlgItemText(kServer), vx::NarrowCodePage());
  // A choice that is none of the three below sends nothing, not even a changed zone or server.
  const TimeChoice choice = clock_.Chosen();
  if (choice == TimeChoice::kNtp) {
    out.ntp_enable = 1;
    if (WriteBlock(*device, kCamDateTime, &out, sizeof out)) time_ = out;
    return;
  }
  if (choice == TimeChoice::kComputer) {
    // The time is taken at the moment of the click, not from the display, which may be half a
    // second old.
    out.now = vx::u32(EpochClock()());
    if (!WriteBlock(*device, kCamDateTime, &out, sizeof out)) return;
    time_ = out;
    // Setting the clock is a single act, so the choice goes back to kKeep; this happens after a
    // successful write alone, and a failed one leaves the choice for another try.
    clock_.Check(kKeep);
    // Reads the clock back to show what the camera now holds instead of what was sent. If this
    // read fails, the pickers stay as they were and the write still counts.
    CamParamsBlock all{};
    if (ReadBlock(*device, kCamAllParams, &all, sizeof all, "CamParamsBlock")) ShowCameraTime(all.datetime.now);
    return;
  }
  if (choice == TimeChoice::kManual) {
    vx::SystemTime d{}, t{};
    date_.GetTime(&d);
    time_picker_.GetTime(&t);
    // The day comes from one picker and the clock from the other: the date picker's day with
    // 14:07:09 from the time picker becomes that day at 14:07:09.
    d.wHour = t.wHour, d.wMinute = t.wMinute, d.wSecond = t.wSecond, d.wMilliseconds = 0;
    out.now = vx::u32(vx::UnixFromLocalTime(d));
    if (!WriteBlock(*device, kCamDateTime, &out, sizeof out)) return;
    time_ = out;
    clock_.Check(kKeep);
  }
}

// Sends the whole 32-byte field, zero-filled beforehand. In code page 936 a Chinese character
// takes two bytes, so at most 16 of them could fit. No earlier block is needed for this; the
// button is off until the status has been read.
void CLumoSetSystemDlg::ApplyName() {
  auto device = Device();
  if (!device) return;
  char name[32] = {};
  WriteField(name, sizeof name, GetDlgItemText(kName), kNameCodePage);
  WriteBlock(*device, kCamAlias, name, sizeof name);
}

BOOL CLumoSetSystemDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    if (LOWORD(wparam) == kApplyTime) { ApplyTime(); return TRUE; }
    if (LOWORD(wparam) == kApplyName) { ApplyName(); return TRUE; }
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
