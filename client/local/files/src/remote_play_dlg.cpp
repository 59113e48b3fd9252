/*
 * Runs the window that finds recordings and pictures on a device or a record server, plays them
 * and downloads them. Button clicks, timers and slider messages go to a RemoteFilesSession, made
 * in OnInitDialog once there is a window handle to post to. The session does its device work on a
 * worker and posts kMsgRemoteWork back; WindowProc then calls Deliver and Refresh, and Refresh
 * brings list, buttons, sliders and timers in line with the session's view. The dialog owns the
 * devices while the session holds bare pointers to them, so the session is closed before they go.
 */
#include "remote_play_dlg.h"

#include "servers_dlg.h"
#include "skin_loaders.h"

#include <cstring>

#include "client_base/lang_file.h"
#include "popup_menu.h"
#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/window_registry.h"

namespace local_files {

using namespace vx::ui;

namespace {

// Edits and their labels that EnableServerFields turns on and off together with the kUseServer
// box.
constexpr int kServerFields[] = {CRemotePlayDlg::kServerIp,       CRemotePlayDlg::kServerPort,
                                 CRemotePlayDlg::kServerUser,     CRemotePlayDlg::kServerPassword,
                                 CRemotePlayDlg::kServerIpLabel,  CRemotePlayDlg::kServerPortLabel,
                                 CRemotePlayDlg::kUserLabel,      CRemotePlayDlg::kPasswordLabel};
// Controls that make sense only while a recording plays. Refresh greys them for a picture, while
// play, stop and download follow rules of their own.
constexpr int kRecordControls[] = {CRemotePlayDlg::kPosition, CRemotePlayDlg::kVolume,
                                   CRemotePlayDlg::kSlow,     CRemotePlayDlg::kFast,
                                   CRemotePlayDlg::kStep,     CRemotePlayDlg::kSnapshot,
                                   CRemotePlayDlg::kSound};

// Widens byte by byte, which is right for ASCII only; here it gets the digits of a port number.
// Text in a code page has to go through vx::DecodeText instead, as the file names in ShowRows do.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Read once, when OnInitDialog makes the session, which keeps its own copy. The session can then
// set its status lines without a language lookup.
RemoteTexts LanguageTexts() {
  RemoteTexts t;
  t.searching = GetLangText(135);
  t.failed = GetLangText(136);
  t.downloading = GetLangText(137);
  t.completed = GetLangText(138);
  t.download_done = GetLangText(139);
  t.stopped = GetLangText(392);
  return t;
}

// Headings and widths for name, size and length. The third heading is for recordings; StartSearch
// swaps it when the kind of file searched changes.
std::vector<ListColumn> FileColumns() {
  return {{GetLangText(132), 200}, {GetLangText(133), 120}, {GetLangText(134), 120}};
}

// Menu 422 of a found file.
MenuItem RemoteFileMenu() {
  // The two commands come back to WindowProc as the return value of TrackPopupMenu, so OnCommand
  // has no case for them.
  MenuItem menu = MenuItem::Popup(u"remote file", {MenuItem::Command(CRemotePlayDlg::kMenuPlay, u"play"),
                                                  MenuItem::Command(CRemotePlayDlg::kMenuDownload, u"download")});
  menu.items[0].is_default = true;  // as a double click
  TranslateMenu(menu.items, "IDR_REMOTEFILE_MENU", "");
  return menu;
}

}  // namespace

// Registers the layout under kTemplateId, the id the constructor hands to CRTDialog, so it has to
// run before the window is created. The search form and the file list take the left side up to x
// 166; the video and its playback controls start at x 170.
void RegisterRemotePlayTemplate() {
  DialogTemplate t;
  t.id = CRemotePlayDlg::kTemplateId;
  t.name = "IDD_REMOTEPLAY_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"remote file";
  t.cx = 520, t.cy = 300;
  using D = CRemotePlayDlg;
  const u32 kEditStyle = WS_BORDER | WS_TABSTOP;
  // Controls the code works with use the enum's ids, and plain captions use bare numbers. The four
  // channel buttons need consecutive ids from kChannel1 to kChannel4, because the code loops over
  // that range and subtracts kChannel1 to get a channel from 0. WS_GROUP on the first one starts
  // their radio group.
  t.items = {
      LTEXT(u"device:", 1026, 6, 8, 30, 10),
      EDITTEXT(D::kServerName, 38, 6, 90, 13, kEditStyle | 0x0800 /* ES_READONLY */),
      PUSHBUTTON(u"select", D::kSelect, 132, 6, 34, 13),
      LTEXT(u"channel", 1064, 6, 26, 30, 10),
      AUTORADIOBUTTON(u"1", D::kChannel1, 38, 25, 22, 10, WS_GROUP | WS_TABSTOP),
      AUTORADIOBUTTON(u"2", D::kChannel1 + 1, 62, 25, 22, 10),
      AUTORADIOBUTTON(u"3", D::kChannel1 + 2, 86, 25, 22, 10),
      AUTORADIOBUTTON(u"4", D::kChannel4, 110, 25, 22, 10),
      LTEXT(u"file type", 1104, 6, 42, 30, 10),
      CONTROL(u"", D::kFileType, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | 0x3,
              38, 40, 90, 60),
      LTEXT(u"start time", 1027, 6, 60, 40, 10),
      CONTROL(u"", D::kStartDate, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 48, 58, 62, 13),
      CONTROL(u"", D::kStartTime, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT,
              112, 58, 50, 13),
      LTEXT(u"end time", 1028, 6, 76, 40, 10),
      CONTROL(u"", D::kEndDate, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 48, 74, 62, 13),
      CONTROL(u"", D::kEndTime, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT,
              112, 74, 50, 13),
      PUSHBUTTON(u"search", D::kSearch, 112, 92, 50, 14),
      AUTOCHECKBOX(u"search in the recording server", D::kUseServer, 6, 112, 156, 10),
      LTEXT(u"server IP address", D::kServerIpLabel, 6, 128, 60, 10),
      EDITTEXT(D::kServerIp, 70, 126, 92, 13, kEditStyle),
      LTEXT(u"server port", D::kServerPortLabel, 6, 144, 60, 10),
      EDITTEXT(D::kServerPort, 70, 142, 92, 13, kEditStyle | 0x2000 /* ES_NUMBER */),
      LTEXT(u"Username", D::kUserLabel, 6, 160, 60, 10),
      EDITTEXT(D::kServerUser, 70, 158, 92, 13, kEditStyle),
      LTEXT(u"Password", D::kPasswordLabel, 6, 176, 60, 10),
      EDITTEXT(D::kServerPassword, 70, 174, 92, 13, kEditStyle | 0x0020 /* ES_PASSWORD */),
      CONTROL(u"", D::kFiles, u"SysListView32", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 6, 194, 156, 88),
      CONTROL(u"", D::kVideo, u"Static", WS_CHILD | WS_VISIBLE | WS_BORDER, 170, 6, 344, 220),
      CONTROL(u"", D::kPosition, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 170, 230, 344, 12),
      LTEXT(u"00:00:00", D::kPositionText, 170, 244, 40, 10),
      RTEXT(u"00:00:00", D::kLengthText, 474, 244, 40, 10),
      PUSHBUTTON(u"", D::kPlay, 170, 258, 28, 14, BS_ICON),
      PUSHBUTTON(u"", D::kStop, 200, 258, 28, 14, BS_ICON),
      PUSHBUTTON(u"", D::kSlow, 230, 258, 28, 14, BS_ICON),
      PUSHBUTTON(u"", D::kFast, 260, 258, 28, 14, BS_ICON),
      PUSHBUTTON(u"", D::kStep, 290, 258, 28, 14, BS_ICON),
      PUSHBUTTON(u"", D::kSnapshot, 320, 258, 28, 14, BS_ICON),
      PUSHBUTTON(u"", D::kSound, 350, 258, 28, 14, BS_ICON),
      CONTROL(u"", D::kVolume, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 380, 260, 60, 12),
      PUSHBUTTON(u"download", D::kDownload, 446, 258, 68, 14),
      CONTROL(u"", D::kProgress, u"msctls_progress32", WS_CHILD | WS_VISIBLE | WS_BORDER, 170, 278, 344, 8),
      LTEXT(u"", D::kStatus, 6, 288, 508, 10),
  };
  RegisterDialogTemplate(t);
  RegisterListColumns(D::kTemplateId, D::kFiles, FileColumns);
}

// Only stores the calls; session_ stays null until OnInitDialog. Session() dereferences it, so it
// may be used only after that.
CRemotePlayDlg::CRemotePlayDlg(app_windows::MainWindowCalls& calls, CWnd* parent)
    : CRTDialog(kTemplateId, parent), calls_(calls) {}

// The session is closed first, while the window and the devices still exist. DestroyWindow can
// lead to OnDestroy, which closes it again; that second Close returns at once.
CRemotePlayDlg::~CRemotePlayDlg() {
  if (session_) session_->Close();
  if (IsCreated()) DestroyWindow();
}

// Keeps the name and not the node, so nothing here dangles if the node goes away. StartSearch
// looks the node up again by this name, and OnInitDialog copies the name into the read-only field.
void CRemotePlayDlg::SetServer(const app_windows::Node* node) {
  server_name_ = node ? devices::FieldText(node->record.name, 18) : std::u16string();
}

void CRemotePlayDlg::BindControls() {
  Bind(kFiles, files_);
  Bind(kFileType, file_type_);
  Bind(kStartDate, start_date_);
  Bind(kStartTime, start_time_);
  Bind(kEndDate, end_date_);
  Bind(kEndTime, end_time_);
  Bind(kPosition, position_);
  Bind(kVolume, volume_);
  Bind(kProgress, progress_);
}

// The session needs the window handle for its messages, so it is made after the base class call
// and before Refresh, which reads its view. The default span is the whole of today, from 00:00 to
// 23:59.
BOOL CRemotePlayDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  session_ = std::make_unique<RemoteFilesSession>(GetSafeHwnd(), calls_.RecordDisks(), LanguageTexts());
  if (CWnd* video = GetDlgItem(kVideo)) session_->SetVideoWindow(video->GetSafeHwnd());
  files_.SetExtendedStyle(files_.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  files_.SetColumns(FileColumns());
  // The order matters: StartSearch takes index 1 as pictures and any other index as recordings.
  file_type_.AddString(GetLangText(387));
  file_type_.AddString(GetLangText(388));
  file_type_.SetCurSel(0);
  CheckDlgButton(kChannel1, 1);
  volume_.SetRange(0, 100);
  volume_.SetPos(100);
  start_time_.SetFormat(u"HH:mm");
  end_time_.SetFormat(u"HH:mm");
  vx::SystemTime day = vx::LocalTimeNow();
  day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
  start_date_.SetTime(day);
  start_time_.SetTime(day);
  end_date_.SetTime(day);
  vx::SystemTime last = day;
  last.wHour = 23, last.wMinute = 59, last.wSecond = 59;
  end_time_.SetTime(last);
  // Starting icons. Refresh sets play and sound again from the view, so those two can change at
  // once.
  const std::pair<int, u32> icons[] = {{kPlay, kIconPlay},  {kStop, kIconStop}, {kSlow, kIconSlow},
                                       {kFast, kIconFast},  {kStep, kIconStep}, {kSnapshot, kIconCapture},
                                       {kSound, kIconSound}};
  for (const auto& [id, icon] : icons) SetButtonIcon(id, icon);
  SetDlgItemText(kServerName, server_name_);
  settings::SearchServer server;
  // Without a settings file the fields show the defaults of SearchServer.
  if (const settings::LocalSettingsFile* file = calls_.SettingsFile()) server = file->LoadSearchServer();
  SetDlgItemText(kServerIp, server.address);
  SetDlgItemText(kServerPort, Ascii(std::to_string(server.port)));
  SetDlgItemText(kServerUser, server.user);
  SetDlgItemText(kServerPassword, server.password);
  // The edit control has its text by now, so the local copy of the password is cleared and does
  // not linger in this stack frame.
  vx::Wipe(server.password);
  EnableServerFields();
  Refresh();
  // The search button, not the read-only name, takes the focus.
  if (CWnd* search = GetDlgItem(kSearch)) search->SetFocus();
  // FALSE tells the dialog code that the focus has been set here; TRUE would let it choose the
  // first control itself.
  return FALSE;
}

// A missing control reads as empty text. The const_cast is there because GetDlgItem is not a const
// method, and nothing is changed through it.
std::u16string CRemotePlayDlg::Text(int id) const {
  CWnd* c = const_cast<CRemotePlayDlg*>(this)->GetDlgItem(id);
  return c ? c->GetWindowText() : std::u16string();
}

void CRemotePlayDlg::EnableServerFields() {
  const bool on = IsDlgButtonChecked(kUseServer) != 0;
  for (int id : kServerFields)
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(on);
}

// The row number doubles as an index into the session's rows, because ShowRows inserts them at the
// same positions. Sorting the list on its own would break play and download.
std::optional<std::size_t> CRemotePlayDlg::Selected() const {
  const int row = files_.GetSelectedItem();
  return row < 0 ? std::nullopt : std::optional<std::size_t>(std::size_t(row));
}

// Picks the device, logs it in, hands it to the session and then asks for the search. Two sources
// are possible: the record server typed into the fields, or the device node with the chosen name.
// A true result means only that the search was queued; rows and failures arrive later through
// kMsgRemoteWork.
bool CRemotePlayDlg::StartSearch() {
  // Stays -1 when no channel is checked. With id 1115 checked it becomes 1115 - 1113 = 2, the
  // third channel.
  int channel = -1;
  for (int id = kChannel1; id <= kChannel4; ++id)
    if (IsDlgButtonChecked(id)) channel = id - kChannel1;
  devices::CDevice* device = nullptr;
  if (IsDlgButtonChecked(kUseServer)) {
    settings::SearchServer server;
    server.address = Text(kServerIp);
    server.port = std::atoi(vx::WideToUtf8(Text(kServerPort)).c_str());
    server.user = Text(kServerUser);
    server.password = Text(kServerPassword);
    // Saved before the address is tested, so an emptied address is remembered too.
    if (const settings::LocalSettingsFile* file = calls_.SettingsFile()) file->SaveSearchServer(server);
    if (server.address.empty()) return false;
    // A port outside 1 to 65535 becomes 0 before the cast; otherwise 70000 would wrap to 4464.
    const vx::u16 port = vx::u16(server.port > 0 && server.port <= 0xFFFF ? server.port : 0);
    // The record server object is made once and then given the new address, so later searches use
    // the same object. MakeRecordServerDevice may give nothing, which the test below turns into
    // false.
    if (!record_server_) {
      record_server_ = calls_.MakeRecordServerDevice(server_name_, server.address, port);
    } else {
      record_server_->SetAddress(server.address, port);
    }
    if (!record_server_) return false;
    // The record server logs in inside its search, on the session's worker.
    record_server_->SetLogin(server.user, server.password);
    vx::Wipe(server.password);
    device = record_server_.get();
  } else {
    // A device search needs both a node with this name and a checked channel. The record server
    // branch does without the channel, and the request then uses 0.
    app_windows::Node* node = calls_.FindServerNodeByName(server_name_);
    if (!node || channel < 0) return false;
    node_device_ = calls_.GetNodeDevice(node);
    if (!node_device_) return false;
    devices::ClientStores* stores = calls_.Stores();
    node_device_->SetLogin(devices::FieldText(node->record.user, 18),
                           stores ? stores->Password(node->record) : std::u16string());
    device = node_device_.get();
  }
  // Has to come before Search: SetDevice queues a job that stores the pointer, and the search job
  // queued after it reads that pointer. Ownership stays with the dialog's members.
  session_->SetDevice(device, server_name_);
  SearchRequest request;
  request.channel = channel < 0 ? 0 : channel;
  // Only index 1 means pictures, so an empty selection (-1) falls back to recordings.
  request.file_type = file_type_.GetCurSel() == 1 ? kPictures : kRecordFiles;
  vx::SystemTime date{}, time{};
  start_date_.GetTime(&date);
  start_time_.GetTime(&time);
  request.start = date;
  // The day comes from the date picker, the hour and minute from the time picker: 12 May with
  // 08:30 gives 12 May 08:30. Seconds are left alone because the session sends nothing finer than
  // minutes.
  request.start.wHour = time.wHour, request.start.wMinute = time.wMinute;
  end_date_.GetTime(&date);
  end_time_.GetTime(&time);
  request.end = date;
  request.end.wHour = time.wHour, request.end.wMinute = time.wMinute;
  const bool started = session_->Search(request);
  // The heading changes only when a search has started, so a refused one leaves it matching the
  // rows on show. shown_type_ begins at -1, which makes the first search set it.
  if (started && request.file_type != shown_type_) {
    shown_type_ = request.file_type;
    files_.SetColumn(2, GetLangText(shown_type_ == kPictures ? 414 : 134), 120);
  }
  Refresh();
  return started;
}

// Adds only the rows not yet in the list, so a long search does not rebuild it at every message
// and the selection survives.
void CRemotePlayDlg::ShowRows() {
  const auto& rows = session_->View().rows;
  // Fewer rows than shown means that the session emptied its results. SelectChannel and Search do
  // that, and this window calls Refresh straight after both, so the empty state is seen before new
  // rows can hide it.
  if (rows.size() < shown_rows_ || std::size_t(files_.GetItemCount()) != shown_rows_) {
    files_.DeleteAllItems();
    shown_rows_ = 0;
  }
  for (; shown_rows_ < rows.size(); ++shown_rows_) {
    const RemoteFileRow& row = rows[shown_rows_];
    const int item = files_.InsertItem(int(shown_rows_),
                                       vx::DecodeText(row.name, vx::NarrowCodePage()).value_or(u""));
    files_.SetItemText(item, 1, SizeText(row));
    files_.SetItemText(item, 2, LengthText(row, session_->View().search_file_type));
  }
}

// Does nothing when the button already has the icon, since Refresh runs at every position message.
// Icons load on first use and stay in icons_.
void CRemotePlayDlg::SetButtonIcon(int id, u32 icon) {
  if (shown_icons_[id] == icon) return;
  shown_icons_[id] = icon;
  auto found = icons_.find(icon);
  if (found == icons_.end()) found = icons_.emplace(icon, LoadSkinIcon(icon)).first;
  // The button gets the address of the image inside the map. That holds because std::map does not
  // move its elements when others are added; a vector or an unordered erase would leave buttons
  // with stale pointers.
  if (CWnd* button = GetDlgItem(id)) button->SendMessage(BM_SETIMAGE, IMAGE_ICON, LPARAM(&found->second));
}

// Brings the controls in line with the session's view. It keeps no state beyond what is shown, so
// it can be called after any change, and handlers change the session first and call this last.
void CRemotePlayDlg::Refresh() {
  const RemoteView& v = session_->View();
  ShowRows();
  SetDlgItemText(kStatus, v.status);
  if (CWnd* search = GetDlgItem(kSearch)) search->EnableWindow(v.search_enabled);
  const bool record_play = v.playing && v.search_file_type == kRecordFiles;
  for (int id : kRecordControls)
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(record_play);
  if (CWnd* stop = GetDlgItem(kStop)) stop->EnableWindow(v.playing);
  const bool selected = Selected().has_value();
  // Play stays enabled without a selection while something plays, because the same button then
  // pauses and resumes.
  if (CWnd* play = GetDlgItem(kPlay)) play->EnableWindow(selected || v.playing);
  // Pause is offered only when a recording runs normally. When paused or stepping, the next press
  // resumes, so the play icon shows.
  SetButtonIcon(kPlay, record_play && !v.paused && !v.stepping ? kIconPause : kIconPlay);
  SetButtonIcon(kSound, v.sound ? kIconSound : kIconNoSound);
  if (CWnd* download = GetDlgItem(kDownload)) {
    download->EnableWindow(selected || v.downloading);
    download->SetWindowText(GetLangText(v.downloading ? 391 : 390));
  }
  // The range is set before the position, so that the position is measured against the length of
  // the current file.
  position_.SetRange(0, int(v.length_seconds));
  if (!v.dragging) position_.SetPos(v.position);
  SetDlgItemText(kPositionText, ClockText(u32(v.position)));
  SetDlgItemText(kLengthText, ClockText(v.length_seconds));
  progress_.SetPos(v.progress);
  // The view's flags decide which timers run, so a poll ends by clearing its flag in the session
  // and refreshing.
  const std::pair<UINT, bool> timers[] = {
      {kSearchTimer, v.search_polling}, {kDownloadTimer, v.downloading}, {kEndTimer, v.end_polling}};
  for (const auto& [id, on] : timers) {
    if (on)
      SetTimer(id, id == kEndTimer ? RemoteFilesSession::kEndPollMs : 1000);
    else
      KillTimer(id);
  }
}

// No Refresh here: a poll only queues a job, and its answer comes back as kMsgRemoteWork, which
// refreshes.
void CRemotePlayDlg::OnTimer(uintptr_t id) {
  if (id == kSearchTimer) session_->PollSearch();
  else if (id == kDownloadTimer) session_->PollDownload();
  else if (id == kEndTimer) session_->PollEnd();
  else CRTDialog::OnTimer(id);
}

// Cases that break go on to Refresh; cases that return have refreshed already or change nothing in
// the session's view.
BOOL CRemotePlayDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) != BN_CLICKED) return CRTDialog::OnCommand(wparam, lparam);
  if (id >= kChannel1 && id <= kChannel4) {
    // A different channel empties the results; the one already chosen keeps them.
    session_->SelectChannel(id - kChannel1);
    Refresh();
    return TRUE;
  }
  switch (id) {
    case kSearch: StartSearch(); return TRUE;
    case kSelect: {
      RegisterServersTemplate();
      CServersDlg picker(calls_.Stores(), server_name_, this);
      if (picker.DoModal() == IDOK) {
        // Only the name changes here. The session keeps its present device until the next search
        // calls SetDevice.
        server_name_ = picker.Chosen();
        SetDlgItemText(kServerName, server_name_);
      }
      return TRUE;
    }
    case kUseServer: EnableServerFields(); return TRUE;
    case kPlay: session_->PlayPause(Selected()); break;
    case kStop: session_->StopPlay(); break;
    case kSlow: session_->Slower(); break;
    case kFast: session_->Faster(); break;
    case kStep: session_->Step(); break;
    case kSound: session_->ToggleSound(); break;
    case kSnapshot: {
      int channel = 0;
      for (int c = kChannel1; c <= kChannel4; ++c)
        if (IsDlgButtonChecked(c)) channel = c - kChannel1;
      session_->Snapshot(channel);
      break;
    }
    case kDownload: session_->Download(Selected()); break;
    // Enter and Escape do not close the window; its close box does.
    case IDOK: return TRUE;
    // A nonzero lparam means the command came from a control and is swallowed. The rest goes on to
    // the base class after the refresh.
    case IDCANCEL: if (lparam != 0) return TRUE; break;
    default: return CRTDialog::OnCommand(wparam, lparam);
  }
  Refresh();
  return id == IDCANCEL ? CRTDialog::OnCommand(wparam, lparam) : TRUE;
}

BOOL CRemotePlayDlg::PreTranslateMessage(MSG* msg) {
  // Stops both keys before the dialog code can turn them into IDOK or IDCANCEL. The price is that
  // no control in this window sees them as key presses.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CRTDialog::PreTranslateMessage(msg);
}

// Takes the session's own messages, the sliders and the file list, and leaves the rest to the base
// class. Messages can arrive before OnInitDialog has made the session, hence the tests of
// session_.
LRESULT CRemotePlayDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgRemoteWork) {
    if (session_) {
      session_->Deliver();
      Refresh();
    }
    return 0;
  }
  if (message == kMsgPlayPosition && session_) {
    session_->OnPosition(std::uintptr_t(wparam), std::intptr_t(lparam));
    Refresh();
    return 0;
  }
  // The sender is told by the address of its slider object, so only the position slider starts or
  // ends a drag.
  if ((message == kNotifySliderDown || message == kNotifySliderUp) && session_ &&
      wparam == reinterpret_cast<WPARAM>(&position_)) {
    if (message == kNotifySliderDown)
      session_->DragStart();
    else
      session_->DragEnd(position_.GetPos());
    Refresh();
    return 0;
  }
  if (message == WM_HSCROLL && session_) {
    // While dragging, only the time text follows the thumb; the seek itself is sent once, by
    // DragEnd.
    if (session_->View().dragging) SetDlgItemText(kPositionText, ClockText(u32(position_.GetPos())));
    static_cast<void>(lparam);
    // Both sliders scroll through this message, so the volume is sent only when its own value has
    // changed.
    if (volume_.GetPos() != last_volume_) {
      last_volume_ = volume_.GetPos();
      session_->SetVolume(last_volume_);
    }
    return 0;
  }
  if (message == WM_NOTIFY && lparam && session_) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->idFrom == std::uintptr_t(kFiles)) {
      // StopPlay clears the old playback from the view at once, so the window does not show the
      // old position while the new file opens.
      if (hdr->code == NM_DBLCLK && Selected()) {
        session_->StopPlay();
        session_->Play(*Selected());
      }
      if (hdr->code == NM_RCLICK && Selected()) {
        const CPoint at = GetCursorPos();
        const int command = TrackPopupMenu(RemoteFileMenu(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                           at.x, at.y, this);
        // The menu ran its own loop: the window may have been closed meanwhile.
        if (!session_ || !Selected()) return 0;
        // Closing the menu without a choice returns 0, which matches neither command.
        if (command == kMenuPlay) {
          session_->StopPlay();
          session_->Play(*Selected());
        } else if (command == kMenuDownload) {
          session_->Download(Selected());
        }
      }
      Refresh();
      return 0;
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

void CRemotePlayDlg::OnDestroy() {
  // Timers stop first so that none fires into a closed session. Close comes before the base class
  // call, while the window handle is still valid.
  for (UINT id : {kSearchTimer, kDownloadTimer, kEndTimer}) KillTimer(id);
  if (session_) session_->Close();
  CRTDialog::OnDestroy();
}

}  // namespace local_files
