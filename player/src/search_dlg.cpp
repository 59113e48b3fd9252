/*
 * Runs a side panel that searches for recorded files or pictures by day, time, source and kind,
 * lists the hits and hands selected ones to the main dialog. StartSearch turns the controls into
 * search parameters; the search then reports progress by posted messages, and WindowProc copies
 * new results into results_ on the window's side. Server and channel only filter what is listed,
 * so changing them rebuilds the list without a new search. The search generation ties each notice
 * to its search, and list rows lead back to results_ through their item data.
 */
#include "player/search_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "player/app.h"
#include "player/main_dlg.h"
#include "player/texts.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/profile.h"
#include "vx/window_registry.h"

namespace player {

using namespace vx::ui;

namespace {

constexpr vx::u32 kBackground = 203, kSearchFace = 206, kStartIcon = 205, kStopIcon = 207, kPlayIcon = 208;
constexpr vx::u32 kHideFace = 210, kHideIcon = 209;
constexpr int kLanguageCombo = 1022, kSourceCombo = 1025, kServerCombo = 1005, kChannelCombo = 1006;
constexpr int kRecordRadio = 1007, kPictureRadio = 1008, kAlarmBox = 1018, kManualBox = 1019, kScheduleBox = 1020;
constexpr int kDatePicker = 1001, kFromPicker = 1003, kToPicker = 1004, kList = 1009;
// First and last of three placeholder buttons; their rectangles fix where CreateSearchButtons puts
// the real ones.
constexpr int kPlaceFirst = 1026, kPlaceLast = 1028;
// Entry i is bound to labels_[i], so the order here must match that array, which may hold no more
// than eight labels.
constexpr int kLabelIds[8] = {1023, 1024, 1010, 1011, 1021, 1012, 1013, 1014};
// Step between the left edges of neighbouring buttons, not the free space between them.
constexpr int kButtonGap = 43;

struct Column {
  int text, width;
};
// ListResult fills the columns in this order: file name, size, folder. Each entry pairs a
// heading's text number with its width.
constexpr Column kColumns[3] = {{21, 100}, {22, 80}, {30, 70}};

// Looks the headings up on each call, so a call after a language change returns the new texts.
std::vector<ListColumn> FileColumns() {
  std::vector<ListColumn> columns;
  for (const Column& c : kColumns) columns.push_back({GetPlayerText(c.text), c.width});
  return columns;
}

// The folder part of a path: before its last '/', '\' or ':'.
std::u16string ParentPath(const std::u16string& path) {
  // The separator itself is dropped: "C:\a.avi" gives "C:", while "a.avi" and "/a.avi" both give
  // an empty string.
  const std::size_t at = path.find_last_of(u"/\\:");
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

}  // namespace

void RegisterSearchTemplate() {
  // Each panel's constructor comes through here, but only the first call registers the template
  // and its columns.
  static bool done = false;
  if (done) return;
  done = true;
  const vx::u32 combo = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
  const vx::u32 placeholder = WS_CHILD | WS_DISABLED | BS_PUSHBUTTON;
  DialogTemplate t;
  t.id = CSearchFileDlg::kTemplateId;
  t.name = "IDD_DIALOG_SEARCHFILE";
  t.style = WS_CHILD;
  t.cx = 133, t.cy = 388;
  t.items = {
      LTEXT(u"Language", 1023, 5, 9, 43, 8),
      CONTROL(u"", kLanguageCombo, u"ComboBox", combo, 51, 7, 74, 62),
      LTEXT(u"Source", 1024, 5, 29, 43, 8),
      CONTROL(u"", kSourceCombo, u"ComboBox", combo, 51, 27, 74, 62),
      AUTORADIOBUTTON(u"Record", kRecordRadio, 7, 44, 58, 10, WS_GROUP),
      AUTORADIOBUTTON(u"Picture", kPictureRadio, 73, 45, 52, 10),
      AUTOCHECKBOX(u"Alarm", kAlarmBox, 7, 59, 58, 10, WS_GROUP),
      AUTOCHECKBOX(u"Manual", kManualBox, 73, 59, 52, 10),
      AUTOCHECKBOX(u"Schedule", kScheduleBox, 7, 71, 58, 10),
      LTEXT(u"Search Date:", 1010, 5, 87, 119, 9),
      CONTROL(u"", kDatePicker, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x20 | DTS_SHORTDATEFORMAT,
              5, 96, 120, 12),
      LTEXT(u"Search Time:", 1011, 5, 113, 120, 8),
      CONTROL(u"", kFromPicker, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT, 5, 123,
              52, 13),
      LTEXT(u"--", 1021, 61, 125, 9, 8),
      CONTROL(u"", kToPicker, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT, 73, 123,
              52, 13),
      CONTROL(u"", kPlaceFirst, u"Button", placeholder, 28, 143, 22, 14),
      CONTROL(u"", 1027, u"Button", placeholder, 51, 143, 22, 14),
      CONTROL(u"", kPlaceLast, u"Button", placeholder, 74, 143, 22, 14),
      LTEXT(u"Server Name:", 1012, 5, 162, 120, 8),
      CONTROL(u"", kServerCombo, u"ComboBox", combo, 5, 174, 120, 105),
      LTEXT(u"Channel:", 1013, 5, 192, 120, 8),
      CONTROL(u"", kChannelCombo, u"ComboBox", combo, 5, 202, 120, 106),
      LTEXT(u"Files:", 1014, 5, 220, 120, 8),
      CONTROL(u"", kList, u"SysListView32", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
              5, 231, 120, 150),
  };
  RegisterListColumns(t.id, kList, FileColumns);
  RegisterDialogTemplate(t);
}

// The comma expression registers the template before the base constructor receives its id; the
// base is built ahead of the members, so the constructor's body would be too late.
CSearchFileDlg::CSearchFileDlg()
    : CPlayerDialog((RegisterSearchTemplate(), kTemplateId)),
      search_(
          // The walk's notices go through the window registry, which any thread may post to.
          [this](vx::u32 generation, std::size_t end) {
            // The second value is the end of the results found so far, not the index of one
            // result; WindowProc fetches everything between what it holds and this end.
            vx::PostWindowMessage(GetSafeHwnd(), kResultsFound, generation, std::intptr_t(end));
          },
          [this](vx::u32 generation) { vx::PostWindowMessage(GetSafeHwnd(), kSearchEnded, generation, 0); }) {
  date_value_ = from_value_ = to_value_ = vx::LocalTimeNow();
}

// The search's callbacks use this object, so the search is stopped before any member is destroyed.
CSearchFileDlg::~CSearchFileDlg() { search_.Stop(); }

void CSearchFileDlg::BindControls() {
  for (std::size_t i = 0; i < labels_.size(); ++i) Bind(kLabelIds[i], labels_[i]);
  Bind(kDatePicker, date_);
  Bind(kFromPicker, time_from_);
  Bind(kToPicker, time_to_);
  Bind(kScheduleBox, schedule_box_);
  Bind(kManualBox, manual_box_);
  Bind(kAlarmBox, alarm_box_);
  Bind(kList, list_);
  Bind(kRecordRadio, record_radio_);
  Bind(kPictureRadio, picture_radio_);
  Bind(kLanguageCombo, languages_);
  Bind(kSourceCombo, sources_);
  Bind(kServerCombo, servers_);
  Bind(kChannelCombo, channels_);
}

// An id other than the alarm or manual box yields the schedule box.
CRTCheckBox& CSearchFileDlg::KindBox(int id) {
  return id == kAlarmBox ? alarm_box_ : id == kManualBox ? manual_box_ : schedule_box_;
}

// Returns null for an unknown id, and for the panel's own buttons before OnInitDialog creates them
// and after OnDestroy releases them.
CRTBitmapButton* CSearchFileDlg::Button(int id) const {
  if (hide_button_ && id == kHideButton) return hide_button_.get();
  for (const auto& b : buttons_)
    if (b && b->GetDlgCtrlID() == id) return b.get();
  return nullptr;
}

BOOL CSearchFileDlg::OnInitDialog() {
  CPlayerDialog::OnInitDialog();
  FillChannels();
  servers_.AddString(GetPlayerText(23));
  servers_.SetCurSel(0);
  SetColumns(true);
  CreateSearchButtons();
  CRect client;
  GetClientRect(&client);
  background_.Attach(this, kBackground, client.Width(), -1, FALSE);
  // Measured again after Attach, so the list below is fitted to the client area as it stands now.
  GetClientRect(&client);
  CRect list;
  list_.GetWindowRect(&list);
  ScreenToClient(&list);
  // Keeps the list's left, top and width, and stretches its height to end 5 pixels above the
  // bottom of the panel.
  list_.MoveWindow(list.left, list.top, list.Width(), client.bottom - 5 - list.top);
  list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  record_radio_.SetCheck(BST_CHECKED);
  for (CRTCheckBox* box : {&alarm_box_, &manual_box_, &schedule_box_}) box->SetCheck(BST_CHECKED);
  time_from_.SetFormat(u"HH:mm");
  time_to_.SetFormat(u"HH:mm");
  date_value_ = vx::LocalTimeNow();
  // The default range is the whole of today, 00:00 to 23:59.
  from_value_ = to_value_ = date_value_;
  from_value_.wHour = from_value_.wMinute = from_value_.wSecond = 0;
  to_value_.wHour = 23, to_value_.wMinute = 59, to_value_.wSecond = 0;
  date_.SetTime(date_value_);
  time_from_.SetTime(from_value_);
  time_to_.SetTime(to_value_);
  FillSources();
  sources_.SetCurSel(0);
  FillLanguageCombo();
  for (int id : {kPlaceFirst, 1027, kPlaceLast})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  // Set last: ApplyLanguage does nothing but the base's work until the combos, tooltips and
  // buttons it refreshes exist.
  initialised_ = TRUE;
  return TRUE;
}

// Channels 1 to 4 sit at the index equal to their number, because PassesCurrentFilter passes the
// index on as the channel. Item 0 must stay the entry that names no channel.
void CSearchFileDlg::FillChannels() {
  channels_.ResetContent();
  channels_.AddString(GetPlayerText(29));
  for (int c = 1; c <= 4; ++c) channels_.AddString(GetPlayerText(c));
  channels_.SetCurSel(0);
}

// The index has meaning: StartSearch sends 1 for the second entry and 0 otherwise. Refilling drops
// the selection, so callers set it afterwards.
void CSearchFileDlg::FillSources() {
  sources_.ResetContent();
  sources_.AddString(GetPlayerText(35));
  sources_.AddString(GetPlayerText(36));
}

void CSearchFileDlg::SetColumns(bool) {
  list_.SetColumns(FileColumns());
}

void CSearchFileDlg::CreateSearchButtons() {
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  CRect first, last;
  if (CWnd* w = GetDlgItem(kPlaceFirst)) {
    w->GetWindowRect(&first);
    ScreenToClient(&first);
  }
  if (CWnd* w = GetDlgItem(kPlaceLast)) {
    w->GetWindowRect(&last);
    ScreenToClient(&last);
  }
  // Centres the row of three steps, 129 pixels, across the span from the first placeholder's left
  // edge to the last one's right edge. With a span of 139 the row starts 5 pixels in.
  const int x0 = first.left + ((last.right - first.left) - 3 * kButtonGap) / 2;
  // Centres a height of 16 on the placeholder: one 22 pixels high puts the buttons 3 pixels below
  // its top.
  const int y = first.top + (first.Height() - 16) / 2;
  struct Row {
    int id;
    vx::u32 icon;
    int tip;
  };
  // The order fixes the slots in buttons_: SetIdle relies on 0 being start and 1 stop,
  // UpdatePlayButton on 2 being play.
  const Row rows[3] = {{kStartButton, kStartIcon, 24}, {kStopButton, kStopIcon, 25}, {kPlayButton, kPlayIcon, 26}};
  for (int i = 0; i < 3; ++i) {
    buttons_[std::size_t(i)] = std::make_unique<CRTBitmapButton>();
    buttons_[std::size_t(i)]->Create(x0 + kButtonGap * i, y, rows[i].id, rows[i].icon, this, kSearchFace, FALSE, 1.0, 1.0);
    AddToolText(*tips_, buttons_[std::size_t(i)].get(), rows[i].tip);
  }
  // At first no search runs and no row is selected, so stop and play have nothing to act on.
  buttons_[1]->EnableWindow(FALSE);
  buttons_[2]->EnableWindow(FALSE);
  hide_button_ = std::make_unique<CRTBitmapButton>();
  hide_button_->Create(0, 285, kHideButton, kHideIcon, this, kHideFace, TRUE, 1.0, 1.0);
  hide_button_->SetCheck(TRUE);
  AddToolText(*tips_, hide_button_.get(), 28);
}

// Takes a snapshot of the controls into fields. Callers that go on to reset or refill combos must
// call it first, or the user's choices are lost. A combo without a selection gives a negative
// index.
void CSearchFileDlg::ReadControls() {
  date_.GetTime(&date_value_);
  time_from_.GetTime(&from_value_);
  time_to_.GetTime(&to_value_);
  server_sel_ = servers_.GetCurSel();
  channel_sel_ = channels_.GetCurSel();
  language_sel_ = languages_.GetCurSel();
  source_sel_ = sources_.GetCurSel();
  alarm_ = alarm_box_.GetCheck() ? 1 : 0;
  manual_ = manual_box_.GetCheck() ? 1 : 0;
  schedule_ = schedule_box_.GetCheck() ? 1 : 0;
}

// Start and stop are enabled in turn, never both. The tests allow calls while the buttons do not
// exist.
void CSearchFileDlg::SetIdle(bool idle) {
  if (buttons_[0]) buttons_[0]->EnableWindow(idle);
  if (buttons_[1]) buttons_[1]->EnableWindow(!idle);
}

// The order matters. The controls are read before ClearResults resets the server and channel
// combos, and SetIdle(false) follows StopSearch, which would otherwise leave the start button
// enabled during the search.
void CSearchFileDlg::StartSearch() {
  ReadControls();
  StopSearch();
  ClearResults();
  SetIdle(false);
  // 0 searches for records, 1 for pictures.
  kind_ = record_radio_.GetCheck() ? 0 : 1;
  SearchParams p;
  p.year = date_value_.wYear, p.month = date_value_.wMonth, p.day = date_value_.wDay;
  p.from_hour = from_value_.wHour, p.from_minute = from_value_.wMinute;
  // Only hours and minutes are passed on; the seconds of the pickers play no part.
  p.to_hour = to_value_.wHour, p.to_minute = to_value_.wMinute;
  p.kind = kind_;
  p.source = source_sel_ == 1 ? 1 : 0;
  p.alarm = alarm_ != 0, p.manual = manual_ != 0, p.schedule = schedule_ != 0;
  // A thread that cannot start leaves nothing searching.
  if (search_.Start(p) == 0) SetIdle(true);
}

// Marks the panel idle at once instead of waiting for a kSearchEnded notice.
void CSearchFileDlg::StopSearch() {
  search_.Stop();
  SetIdle(true);
}

// Empties the search's store and results_ together, because the size of results_ is the position
// from which WindowProc copies next. The server combo keeps only item 0, which is selected before
// the named entries go.
void CSearchFileDlg::ClearResults() {
  search_.Clear();
  results_.clear();
  list_.DeleteAllItems();
  server_names_.clear();
  servers_.SetCurSel(0);
  while (servers_.GetCount() > 1) servers_.DeleteString(servers_.GetCount() - 1);
  channels_.SetCurSel(0);
  UpdatePlayButton();
}

// Index 0 and no selection are treated alike: an empty server name and channel 0 go to the filter.
bool CSearchFileDlg::PassesCurrentFilter(const SearchResult& result) const {
  const std::u16string server = server_sel_ > 0 ? servers_.GetLBText(server_sel_) : std::u16string();
  return PassesFilter(result, server, channel_sel_ > 0 ? channel_sel_ : 0);
}

void CSearchFileDlg::ListResult(std::size_t index) {
  const SearchResult& r = results_[index];
  const std::u16string path = vx::Utf8ToWide(r.path);
  const int row = list_.InsertItem(list_.GetItemCount(), GetFileNamePart(path));
  list_.SetItemText(row, 1, r.size_text);
  list_.SetItemText(row, 2, ParentPath(path));
  // Rows and results differ once a filter is on, so the row keeps its result's index. If only
  // results 0 and 2 pass, row 1 carries 2, and PlaySelected finds the right path through it.
  list_.SetItemData(row, LPARAM(index));
}

void CSearchFileDlg::OnResultFound(std::size_t index) {
  if (index >= results_.size()) return;
  const SearchResult& r = results_[index];
  if (AddDeviceName(server_names_, r.server_name)) servers_.AddString(r.server_name);
  // ClearResults resets the combos but not these fields, so they are read again before the filter
  // uses them.
  server_sel_ = servers_.GetCurSel();
  channel_sel_ = channels_.GetCurSel();
  if (PassesCurrentFilter(r)) ListResult(index);
}

// Filters the results already held, also while a search is running. Deleting the rows drops the
// selection, hence the play button's update at the end.
void CSearchFileDlg::RefreshList() {
  ReadControls();
  list_.DeleteAllItems();
  for (std::size_t i = 0; i < results_.size(); ++i)
    if (PassesCurrentFilter(results_[i])) ListResult(i);
  UpdatePlayButton();
}

void CSearchFileDlg::UpdatePlayButton() {
  if (buttons_[2]) buttons_[2]->EnableWindow(list_.GetSelectedCount() > 0);
}

void CSearchFileDlg::PlaySelected() {
  const int n = list_.GetSelectedCount();
  // Too large a selection plays nothing at all; it is not cut down to the limit.
  if (n == 0 || n > kMaxPlayRows) return;
  std::vector<std::u16string> names;
  // Starting from -1 includes row 0, and the files are passed on in the order they are listed.
  for (int row = list_.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = list_.GetNextItem(row, LVNI_SELECTED)) {
    const std::size_t index = std::size_t(list_.GetItemData(row));
    if (index < results_.size()) names.push_back(vx::Utf8ToWide(results_[index].path));
  }
  if (auto* main = dynamic_cast<CVexaPlayerDlg*>(GetParent())) main->OpenFiles(names);
}

// Item 0 is a fixed entry with language id 0; the rest come from the .ini files in the Language
// folder. Files without a usable name are left out.
void CSearchFileDlg::FillLanguageCombo() {
  languages_.ResetContent();
  languages_.AddString(GetPlayerText(34));
  languages_.SetItemData(0, 0);
  const std::string folder = Globals().program_folder + "Language";
  std::vector<std::string> files;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception, and the combo holds just item 0.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".ini" && entry.is_regular_file(error)) files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting by path keeps the list the same from run to run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::string name = vx::ReadProfileString(file, "Language", "Language", "");
    if (name.size() > std::size_t(kMaxTextChars)) name.resize(std::size_t(kMaxTextChars));
    if (name.empty()) continue;
    const std::string id_text = vx::ReadProfileString(file, "Language", "LangID", "");
    // Base 0 takes hexadecimal and decimal alike: "0x0409" and "1033" both give 1033. Text that is
    // no number gives 0. Only the low 16 bits are used below.
    const long id = std::strtol(id_text.c_str(), nullptr, 0);
    const std::u16string shown = vx::ui::MbcsToWide(name, int(id & 0xFFFF), kMaxTextChars);
    if (shown.empty()) continue;
    const int at = languages_.AddString(shown);
    languages_.SetItemData(at, LPARAM(id & 0xFFFF));
  }
  // Selects the first entry with the configured id, so of two files with the same id the earlier
  // path wins. If none matches, nothing stays selected.
  languages_.SetCurSel(-1);
  for (int i = 0; i < languages_.GetCount(); ++i)
    if (languages_.GetItemData(i) == LPARAM(Globals().configured_lang_id)) {
      languages_.SetCurSel(i);
      break;
    }
}

void CSearchFileDlg::OnLanguageChanged() {
  ReadControls();
  if (language_sel_ < 0) return;
  PlayerGlobals& g = Globals();
  // Stored globally and in the settings file before the language is selected and the dialogs are
  // refreshed, so those steps run with the new choice in place.
  g.configured_lang_id = vx::u16(languages_.GetItemData(language_sel_));
  char value[16];
  // Four hexadecimal digits with a prefix: 1033 is written as 0x0409.
  std::snprintf(value, sizeof value, "0x%04x", unsigned(g.configured_lang_id));
  vx::WriteProfileString(g.local_set_path, "PlayerLanguage", "LangID", value);
  SelectPlayerLanguage();
  CRTDialog::ApplyLanguageToAll();
}

void CSearchFileDlg::ApplyLanguage() {
  CPlayerDialog::ApplyLanguage();
  if (!initialised_) return;
  // Refilling the combos below loses their selections, so the indices are saved here and restored
  // at the end. That works because each combo keeps the number and order of its items.
  ReadControls();
  FillChannels();
  // Only item 0 is a translated text; the entries after it are server names from the results and
  // stay.
  servers_.DeleteString(0);
  servers_.InsertString(0, GetPlayerText(23));
  FillSources();
  SetColumns(false);
  const int tips[4][2] = {{kStartButton, 24}, {kStopButton, 25}, {kPlayButton, 26}, {kHideButton, 28}};
  for (const auto& [id, text] : tips)
    if (CRTBitmapButton* b = Button(id)) AddToolText(*tips_, b, text);
  // The item data goes with the deleted item, so it is carried over to the new one;
  // OnLanguageChanged reads the id from it.
  const LPARAM auto_data = languages_.GetItemData(0);
  languages_.DeleteString(0);
  languages_.InsertString(0, GetPlayerText(34));
  languages_.SetItemData(0, auto_data);
  servers_.SetCurSel(server_sel_);
  channels_.SetCurSel(channel_sel_);
  sources_.SetCurSel(source_sel_);
  languages_.SetCurSel(language_sel_);
}

// The search is stopped and the results cleared while the controls and buttons those calls touch
// still exist. Each button's window is destroyed before its object, and the base class comes last.
void CSearchFileDlg::OnDestroy() {
  StopSearch();
  ClearResults();
  for (auto& b : buttons_) {
    if (b) b->DestroyWindow();
    b.reset();
  }
  if (hide_button_) hide_button_->DestroyWindow();
  hide_button_.reset();
  CPlayerDialog::OnDestroy();
}

void CSearchFileDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  // The fill goes first, so any part the background picture does not cover has a colour.
  dc.FillSolidRect(client, RGB(36, 44, 72));
  background_.Draw(&dc, TRUE, 0, 0);
}

BOOL CSearchFileDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam), code = HIWORD(wparam);
  if (code == int(CBN_SELCHANGE)) {
    // These two only filter results already found. A change of source is accepted without action,
    // as the next StartSearch reads it.
    if (id == kServerCombo || id == kChannelCombo) RefreshList();
    else if (id == kLanguageCombo) OnLanguageChanged();
    return TRUE;
  }
  if (code == int(BN_CLICKED) && (id == kRecordRadio || id == kPictureRadio)) {
    // Alarm, manual and schedule apply to records, so choosing pictures greys the boxes but keeps
    // their checks.
    for (CRTCheckBox* box : {&alarm_box_, &manual_box_, &schedule_box_}) box->EnableWindow(id == kRecordRadio);
    return TRUE;
  }
  return CPlayerDialog::OnCommand(wparam, lparam);
}

BOOL CSearchFileDlg::PreTranslateMessage(MSG* msg) {
  // Enter and Escape never close the panel.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CPlayerDialog::PreTranslateMessage(msg);
}

LRESULT CSearchFileDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kResultsFound: {
      // Notices of an earlier search are stale: their results are gone.
      if (vx::u32(wparam) != search_.Generation()) return 0;
      // A notice gives an end, not a single result, so one can cover many and a late one does no
      // harm. Holding 10, an end of 25 adds results 10 to 24; an end of 20 arriving after that is
      // ignored.
      const std::size_t have = results_.size(), end = std::size_t(lparam);
      if (end <= have) return 0;
      search_.Copy(have, end, results_);
      for (std::size_t i = have; i < results_.size(); ++i) OnResultFound(i);
      return 0;
    }
    case kSearchEnded:
      // The end of an earlier search must not enable the start button while a newer one runs.
      if (vx::u32(wparam) == search_.Generation()) SetIdle(true);
      return 0;
    case kBitmapButtonUp:
      switch (int(wparam)) {
        case kStartButton: StartSearch(); break;
        case kStopButton: StopSearch(); break;
        case kPlayButton: PlaySelected(); break;
        case kHideButton:
          // Posted rather than sent, so the parent hides the bar after this button message has
          // been handled.
          if (CWnd* parent = GetParent()) parent->PostMessage(kHideBar);
          break;
        default: break;
      }
      return 0;
    case kBitmapButtonDown:
    case kBitmapButtonRightDown:
    case kBitmapButtonRightUp: return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      // Notices from other controls, such as the date pickers, go on to the base class.
      if (!header || header->idFrom != std::uintptr_t(kList)) break;
      if (header->code == NM_DBLCLK) PlaySelected();
      else if (header->code == LVN_ITEMCHANGED && (reinterpret_cast<const NMLISTVIEW*>(header)->uChanged & LVIF_STATE))
        UpdatePlayButton();
      return 0;
    }
    default: break;
  }
  return CPlayerDialog::WindowProc(message, wparam, lparam);
}

}  // namespace player
