/*
 * Gives the settings pages their shared work with device records, the status line, file dialogs
 * and controls. Showing a page calls its Load, which reads through ReadRecord and hands the
 * outcome to NoteRead for a line the operator can understand. WriteRecord is the way back to the
 * device and reports a failure in a message box instead. The status text is kept in status_, and
 * the control is rewritten from it after a change.
 */
#include "dev_param_page.h"

#include <cstring>

#include "client_base/lang_file.h"
#include "param_sheet.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"
#include "vx/trace.h"
#include "vx/ui/file_dialog.h"

namespace devparams {

using namespace vx::ui;

std::u16string Number(long long value) { return vx::Utf8ToWide(std::to_string(value)); }

// Replaces placeholders from left to right without looking at argument types, so numbers must come
// as text: "%s: %d" with "Disk" and "7" gives "Disk: 7". A placeholder beyond the last argument
// vanishes, spare arguments are ignored, and a '%' before any other character is copied as it is.
std::u16string FormatText(std::u16string format, const std::vector<std::u16string>& args) {
  std::u16string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() &&
        (format[i + 1] == u's' || format[i + 1] == u'd')) {
      if (next < args.size()) out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

namespace {
// Not owned: a clock set here must outlive its use, and setting null brings back the system clock.
vx::Clock* g_slider_clock = nullptr;
}  // namespace

vx::Clock& SliderClock() { return g_slider_clock ? *g_slider_clock : vx::SystemClock(); }
void SetSliderClock(vx::Clock* clock) { g_slider_clock = clock; }

namespace {

bool ChooseFile(CWnd* owner, std::u16string filter, std::u16string& path, bool save) {
  // The dialog expects texts separated by nulls with a double null at the end. The one pushed here
  // and the string's own terminator make that pair.
  for (char16_t& c : filter)
    if (c == u'|') c = 0;
  filter.push_back(0);
  // At most 259 characters are proposed, so the buffer of 260 still ends in a null; for opening,
  // the name starts empty.
  std::u16string file = save ? path.substr(0, 259) : std::u16string();
  file.resize(260, u'\0');
  OPENFILENAME ofn;
  ofn.lStructSize = kOpenFileNameSize;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = u32(file.size());
  ofn.Flags =
      (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST) | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // On cancel or failure the caller's path is left untouched.
  if (!(save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn))) return false;
  // The buffer keeps its 260 characters after the call, so it is cut at the first null before it
  // becomes the path.
  file.resize(std::char_traits<char16_t>::length(file.c_str()));
  path = file;
  return true;
}

}  // namespace

bool BrowseForFile(CWnd* owner, std::u16string filter, std::u16string& path) {
  return ChooseFile(owner, std::move(filter), path, false);
}

bool BrowseForNewFile(CWnd* owner, std::u16string filter, std::u16string& path) {
  return ChooseFile(owner, std::move(filter), path, true);
}

void TellWriteFailed(CWnd* owner, int title_string, int code) {
  const std::u16string text = FormatText(
      GetLangText(kNoteWriteFailed),
      {GetLangText(vx::u32(title_string)), devices::SdkErrorText(code), Number(code)});
  CDialog::ShowMessageBox(owner, text, CParamSheet::ProgramTitle(), MB_OK | MB_ICONWARNING);
}

CSheetPage::CSheetPage(int template_id, int title_string, CParamSheet& owner)
    : CParamPageDlg(template_id), owner_(owner), title_string_(title_string) {}

// The same sheet is kept twice: as a CParamSheet in owner_ for the shared work, and as a
// CVexaSetDlg in sheet_ for what only that class offers.
CDevParamPage::CDevParamPage(int template_id, int title_string, CVexaSetDlg& sheet)
    : CSheetPage(template_id, title_string, sheet), sheet_(sheet) {}

std::string CSheetPage::GetTemplateName() const {
  const DialogTemplate* t = FindDialogTemplate(int(GetPageTemplateId()));
  return t ? t->name : std::string();
}

void CSheetPage::OnShowWindow(BOOL show, UINT status) {
  CParamPageDlg::OnShowWindow(show, status);
  // Runs at each showing, so a page that comes back into view reads its records again; hiding
  // reads nothing.
  if (show) Load();
}

ReadOutcome CSheetPage::ReadRecord(devices::CDevice& device, vx::u32 code, int channel,
                                   void* buffer, int size) {
  // ReadWithLength may call the lambda more than once, so the round trips it reports are added to
  // the sheet's count.
  ReadOutcome out = ReadWithLength(
      [&](void* b, int n) { return device.GetServerParam(code, channel, b, n); }, buffer, size);
  owner_.CountRoundTrips(out.round_trips);
  return out;
}

bool CSheetPage::WriteRecord(devices::CDevice& device, vx::u32 code, int channel, const void* data,
                             int size, bool modifies) {
  const int result = device.SetServerParam(code, channel, data, size);
  if (result != 0) {
    TellWriteFailed(this, title_string_, result);
    return false;
  }
  // Reached only after the device took the record, so a failed write never marks the sheet as
  // modified.
  if (modifies) owner_.SetModified(TRUE);
  return true;
}

void CSheetPage::ClearStatus() {
  status_.clear();
  SetDlgItemText(kStatusLine, status_);
}

void CSheetPage::AddStatus(const std::u16string& line) {
  // The break goes before a line, not after it, so the text has no empty last line.
  if (!status_.empty()) status_ += u"\n";
  status_ += line;
  SetDlgItemText(kStatusLine, status_);
}

void CSheetPage::AddNotes(const std::vector<Note>& notes) {
  for (const Note& n : notes) AddStatus(FormatText(GetLangText(vx::u32(n.string_id)), {n.value}));
}

namespace {

// What the operator calls each record: a language string; the record's own name goes to the trace.
std::u16string SettingsName(const char* record) {
  // Records of both device families share a text where they mean the same thing: "DdnsRecord" and
  // "CamDdnsBlock" both give 1006.
  static const struct {
    const char* record;
    vx::u32 text;
  } kNames[] = {
      {"DeviceBlock", 1000},
      {"DeviceTimeRecord", 1001},
      {"NtpRecord", 1002},
      {"video standard", 1003},
      {"NetworkBlock", 1004},
      {"PppoeRecord", 1005},
      {"DdnsRecord", 1006},
      {"FtpRecord", 1007},
      {"TftpRecord", 1008},
      {"EmailRecord", 1009},
      {"CenterModeRecord", 1010},
      {"P2pRecord", 1011},
      {"Mobile3gRecord", 1012},
      {"WifiRecord", 1013},
      {"DeviceUserTable", 1014},
      {"StorageInfoRecord", 1015},
      {"RecordOptionRecord", 1016},
      {"RecordScheduleRecord", 1017},
      {"PtzChannelRecord", 1018},
      {"SerialPortRecord", 1019},
      {"PtzProtocolList", 1020},
      {"AlarmLinkRecord", 1021},
      {"MotionAreaRecord", 1022},
      {"ProbeAlarmRecord", 1023},
      {"AlarmOutputRecord", 1024},
      {"SnapScheduleRecord", 1025},
      {"VideoEncodeRecord", 1026},
      {"ChannelNameRecord", 1027},
      {"AudioEncodeRecord", 1028},
      {"OsdRecord", 1029},
      {"LogoRecord", 1030},
      {"CoverAreaRecord", 1031},
      {"CamParamsBlock", 1032},
      {"CamStatusBlock", 1033},
      {"CamVideoBlock", 1034},
      {"CamMiscBlock", 1035},
      {"decoder_baud", 1036},
      {"get_wifi_scan_result.cgi", 1037},
      {"CamDateTimeBlock", 1001},
      {"CamDdnsBlock", 1006},
      {"CamFtpBlock", 1007},
      {"CamMailBlock", 1009},
      {"CamWifiBlock", 1013},
      {"CamUserTable", 1014},
      {"CamAlarmBlock", 1021},
  };
  for (const auto& n : kNames)
    if (std::strcmp(n.record, record) == 0) return GetLangText(n.text);
  // A record missing from the table still gets a readable note, under its own name.
  return vx::Utf8ToWide(record);
}

}  // namespace

void CSheetPage::NoteRead(const ReadOutcome& read, int size, const char* what) {
  if (read.Whole(size)) return;
  VX_TRACE("%s: code %d, the device sent %d of %d bytes\n", what, read.code, read.copied, size);
  const std::u16string name = SettingsName(what);
  // An error code outranks a short length, so one read adds at most one line even if it both
  // failed and came up short.
  if (read.code != 0) {
    AddStatus(FormatText(GetLangText(kNoteReadFailed),
                         {name, devices::SdkErrorText(read.code), Number(read.code)}));
  } else if (read.copied < size) {
    AddStatus(FormatText(GetLangText(kNoteShortRead), {name}));
  }
}

void CSheetPage::ShowItem(int id, bool show) {
  // An id with no control is passed over, so shared code may name controls that a page's template
  // lacks.
  if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CSheetPage::EnableItem(int id, bool enable) {
  if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable ? TRUE : FALSE);
}

}  // namespace devparams
