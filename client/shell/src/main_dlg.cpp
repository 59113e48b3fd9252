// The main window's start-up: its templates, construction, the skin and its buttons, the
// timers and the login that fills the tree and the wall.
#include "main_dlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>

#include "alarm_part.h"
#include "cycle_assign_dlg.h"
#include "left_dlg.h"
#include "main_dlg_parts.h"
#include "services.h"
#include "simple_controls.h"
#include "settings/record_handoff.h"
#include "app_log/log_record.h"
#include "sliders.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

// One skin button: the name finds its place in the skin layout, the id is its control id, the icon
// its skin picture and the tip the number of its language string.
struct ButtonDef {
  const char* name;
  int id;
  u32 icon;
  u32 tip;
};
// The ids recur as plain numbers in kRightButtons, EnableButtonsByRights and CreateSkinButtons, so
// a changed id must be changed there too.
constexpr ButtonDef kButtons[] = {
    {"onepic", 701, 179, 148},      {"fourpic", 702, 182, 149},     {"ninepic", 703, 183, 150},
    {"sixteenpic", 704, 184, 151},  {"twentyfive", 705, 181, 152},  {"thirtysix", 706, 180, 153},
    {"fullscreen", 801, 189, 156},  {"screenstyle", 802, 379, 343}, {"login", 901, 191, 159},
    {"logout", 902, 190, 160},      {"serverset", 903, 200, 168},   {"connect", 904, 193, 161},
    {"disconnect", 905, 192, 162},  {"snapshot", 906, 185, 163},    {"record", 907, 194, 978},
    {"talkback", 909, 195, 165},    {"clearalarm", 910, 196, 166},  {"sound", 908, 186, 154},
    {"prevpage", 950, 187, 157},    {"cycle", 951, 373, 334},       {"nextpage", 952, 188, 158},
    {"showmap", 953, 197, 167},     {"editmap", 954, 365, 329},     {"servergroup", 955, 209, 183},
    {"localset", 956, 199, 112},    {"logview", 957, 249, 243},     {"localplay", 958, 380, 344},
};

// A notice longer than a log record's text goes into as many records as it takes, cut between
// words where it can, so its remedy at the end is kept.
void WriteNotice(app_log::OperationLog& log, std::u16string_view text) {
  // One place is kept for the terminating zero: a text array of 64 characters would give 63.
  constexpr std::size_t kChars = sizeof(app_log::LogRecord::text) / sizeof(char16_t) - 1;
  while (!text.empty()) {
    std::size_t n = text.size();
    if (n > kChars) {
      // The search reaches one character past the limit, so a space just behind a full record
      // still counts as a cut. With a limit of 63, a space at 63 gives a record of 63 characters.
      // A last space at 20 lies in the first half and is passed over, since the record would be
      // mostly empty; CharBoundary then picks the cut near 63.
      const std::size_t space = text.substr(0, kChars + 1).rfind(u' ');
      n = space != std::u16string_view::npos && space > kChars / 2 ? space
                                                                   : vx::CharBoundary(text, kChars);
    }
    log.WriteLog(app_log::kLoginLog, app_log::kClientNotice, text.substr(0, n), 0, 0);
    // The spaces at the cut are dropped as well, so the next record starts with a word.
    text.remove_prefix(n);
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  }
}

// The buttons each right enables; before a login none of them is.
constexpr std::pair<Right, int> kRightButtons[] = {
    {Right::kLogInToDevices, 901}, {Right::kLogInToDevices, 902}, {Right::kDeviceSettings, 903},
    {Right::kConnectVideo, 904},   {Right::kConnectVideo, 905},   {Right::kSnapshot, 906},
    {Right::kStartRecording, 907}, {Right::kClearAlarms, 910},    {Right::kSwitchCycles, 951},
    {Right::kSetUpMaps, 954},      {Right::kEditDeviceGroups, 955}, {Right::kLocalSettings, 956},
    {Right::kReviewLog, 957}};
// Tells CreateSkinButtons which buttons must start disabled, whatever the skin offers.
bool GovernedByRight(int id) {
  for (const auto& [right, button] : kRightButtons)
    if (button == id) return true;
  return false;
}

}  // namespace

// ---- the device host -----------------------------------------------------------------------

void ShellHost::Refresh(const settings::LocalSettings& s) {
  // Held over the whole copy, because device threads read these values: none of them sees new
  // settings beside old ones, or the text table while it is empty.
  std::lock_guard<std::mutex> lock(mutex_);
  settings_.buffer_count = s.general.buffer_count;
  settings_.show_last_frame = s.general.show_last_frame != 0;
  settings_.last_frame_seconds = s.general.last_frame_time;
  settings_.send_email = s.alarm.send_email != 0;
  settings_.alarm_record = s.alarm.alarm_record != 0;
  settings_.prerecord_seconds = s.alarm.prerecord_time;
  // Cleared and filled again on each call, so the texts follow the language in use. An event whose
  // string id is 0 gets no entry.
  event_texts_.clear();
  // The log's event texts, read once on the UI thread (device threads ask for them).
  for (int event = app_log::kDeviceLoginOk; event <= app_log::kNoSuchChannel; ++event)
    if (const int id = app_log::EventStringId(event)) event_texts_[event] = GetLangText(u32(id));
}

// ---- templates ------------------------------------------------------------------------------

void RegisterShellTemplates() {
  // Dialogs are constructed with nothing but a template id, so the templates must be registered
  // before the first dialog is created.
  RegisterPaneTemplates();
  RegisterLoginTemplate();
  RegisterExitTemplates();
  RegisterGroupTemplate();
  RegisterControlTemplate();
  DialogTemplate main;
  main.id = CVexaImageClientDlg::kTemplateId;
  main.name = "IDD_VEXAIMAGECLIENT_DIALOG";
  // Without WS_CAPTION: the clock and the exit, minimise and about buttons are placed on the
  // skin's title area instead.
  main.style = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
  main.caption = u"VexaImageClient";
  // Only a starting size; OnInitDialog stretches the window over the whole screen.
  main.cx = 400, main.cy = 300;
  RegisterDialogTemplate(main);
  DialogTemplate about;
  about.id = kAboutTemplate;
  about.name = "IDD_ABOUTBOX";
  about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  about.caption = u"About VexaImageClient";
  about.cx = 200, about.cy = 60;
  // The icon's place; the box draws the icon there itself (the placeholder stays hidden).
  about.items = {CONTROL(u"", kAboutIcon, u"Static", WS_CHILD | SS_ICON, 10, 10, 20, 20),
                 LTEXT(u"VexaImageClient Version 1.0", 1001, 40, 10, 150, 8),
                 LTEXT(u"The monitoring client of the Vexa suite", 1002, 40, 24, 150, 8),
                 DEFPUSHBUTTON(u"OK", IDOK, 140, 40, 50, 14)};
  RegisterDialogTemplate(about);
  RegisterLeftTemplate();
  RegisterPresetCycleTemplate();
  RegisterCycleAssignTemplate();
  RegisterAlarmInfoTemplate();
}

// ---- construction and start-up --------------------------------------------------------------

CVexaImageClientDlg::CVexaImageClientDlg(ShellOptions options)
    : CRTDialog(kTemplateId),
      options_(std::move(options)),
      wall_({[this](bool full_screen) {
               // Worked out at each call and not stored, because the background gets its size and
               // scale only in OnInitDialog.
               CRect wall;
               background_.GetScaledRect(&wall, full_screen);
               return wall;
             },
             [this](int follow_up) { PostMessage(kPaneWantsPicture, WPARAM(follow_up), 0); }}) {
  host_ = std::make_unique<ShellHost>(*this, options_.device_clock ? *options_.device_clock : vx::SystemClock());
  PresetCycles::Calls preset_calls;
  preset_calls.set_timer = [this](uintptr_t timer, UINT ms) { SetTimer(timer, ms); };
  preset_calls.kill_timer = [this](uintptr_t timer) { KillTimer(timer); };
  preset_calls.go_to = [this](int pane, int preset) {
    // live_ is looked up when the call is made, so it need not exist yet at this point. Going
    // through Steer also means that a pane whose device is gone or not logged in simply drops the
    // move.
    live_->Steer(pane, {devices::kRequestPtz, wall_.Table().At(pane).channel, kPtzGotoPreset, u32(preset)});
  };
  presets_ = std::make_unique<PresetCycles>(options_.program_folder, std::move(preset_calls));
  CreateLivePath();
  CreateControlPanel();
  CreateCycles();
  CreateWorkers();
  // Joined without a separator, so the program folder must end with one.
  ini_path_ = options_.program_folder + "LocalSet.ini";
}

CVexaImageClientDlg::~CVexaImageClientDlg() {
  // Done here because the handlers that run while the window goes still use this class's members;
  // by the time the base class's destructor runs, they are gone.
  if (!destroyed_) DestroyWindow();
}

BOOL CVexaImageClientDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  Trace("main.dialog_base");
  // Big and small: the caption draws the small one beside the title.
  const QImage icon = LoadSkinIcon(kProgramIcon);
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);
  Trace("main.icons");
  Trace("main.style");  // the template's: no caption, a minimise box
  Trace("main.system_menu");  // the window menu of the title area: WindowMenu()
  bitmaps_ = std::make_unique<CRTSkinBitmaps>();
  bitmaps_->Load();
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  Trace("main.skin_bitmaps");
  // The size used when there is no primary screen.
  QSize screen(1920, 1080);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
  // Comes before the controls on it: the clock, slider and buttons below take their place or scale
  // from the background.
  background_.Attach(this, kMainBack, screen.width(), screen.height(), FALSE);
  SetSkinTextScale(background_.text_scale());
  MoveWindow(0, 0, screen.width(), screen.height());
  // The clock: white bold on its skin picture, in the title area right of the title.
  clock_ = std::make_unique<CRTPictureLabel>();
  CRect title;
  background_.MeasureTitle(&title);
  clock_->Create(title.right + 40, 0, kClockPicture, this, RGB(255, 255, 255), 700, FALSE);
  // Centred on the title's line.
  const SkinLayout& skin = GlobalSkinLayout();
  const QSize clock_size = clock_->GetWidget()->size();
  // The label is created first so that its size is known, then moved. With icontop 10, iconbottom
  // 50 and a clock 24 high, the top is (60 - 24) / 2 = 18, which centres it on 30. A clock taller
  // than that line allows stays at 0 and does not rise above the window.
  clock_->MoveWindow(title.right + 40, std::max(0, (skin.icontop + skin.iconbottom - clock_size.height()) / 2),
                     clock_size.width(), clock_size.height());
  Trace("main.background");
  volume_ = std::make_unique<CRTSkinSlider>();
  if (const SkinLayout::Button* at = GlobalSkinLayout().FindButton("volume"))
    volume_->Create(at->x, at->y, 501, 136, 135, this, background_.scale_x(), background_.scale_y());
  volume_->range = 100;
  volume_->EnableWindow(FALSE);  // until a pane with an open stream is selected
  Trace("main.volume_slider");
  std::string key_error;
  // A failure does not stop the start: box is then empty, and key_error keeps the cause until the
  // login logic and the log exist to take it.
  auto box = devices::OpenStoresKey(options_.program_folder, &key_error);
  stores_ = std::make_shared<devices::ClientStores>(options_.program_folder, box);
  // Refused logins, damaged stores and unreadable values: to the operation log once it is open.
  stores_->SetLogSink([host = host_.get()](const std::string& line) {
    // The log is opened further down, so lines told before that reach only stderr. The sink holds
    // a plain pointer to the host, which must therefore live as long as the stores can write.
    std::fprintf(stderr, "VexaImageClient: %s\n", line.c_str());
    if (host->log) WriteNotice(*host->log, vx::Utf8ToWide(line));
  });
  settings_file_ = std::make_unique<settings::LocalSettingsFile>(options_.program_folder, stores_.get());
  // Every value has its default before the parts are loaded one by one below, so code that runs
  // between two loads finds no unset field.
  settings_ = settings_file_->Defaults();
  settings_file_->LoadDisplaySet(settings_);
  // The count must be known before wall_.Create.
  wall_.Table().SetCount(settings_.display.image_count);
  Trace("main.image_count");
  CreateSkinButtons();
  ApplyTips();
  Trace("main.skin_buttons");
  wall_.Create(this, this);
  Trace("main.panes");
  settings_file_->LoadLocalTransSet(settings_);
  Trace("main.settings.trans");
  settings_file_->LoadVaultServerSet(settings_);
  Trace("main.settings.vault");
  if (app_windows::Windows().load_map_set) {
    app_windows::Windows().load_map_set();
    Trace("main.settings.mapset");
  } else {
    TraceAbsent("main.settings.mapset");
  }
  // Must come before the log is opened, since it brings the log's path and the number of days to
  // keep.
  settings_file_->LoadGeneralSet(settings_);
  login_ = std::make_unique<shell_login::LoginLogic>(*stores_, *settings_file_, settings_);
  // Without the key no stored password opens: every login is refused, and the dialog says why.
  if (!box) login_->SetProblem(vx::Utf8ToWide(key_error));
  Trace("main.settings.general_logininfo");
  host_->log = std::make_unique<app_log::OperationLog>(vx::WideToUtf8(settings_.general.log_file_path));
  host_->log->SetProbeText(GetLangText(208));
  // Purged before the index is loaded or rebuilt, so that step works on what the purge has left.
  host_->log->CheckLogPurge(settings_.general.log_saved_days);
  Trace("main.log_purge");
  // This asks only whether an index exists, not whether it can be read; without one it is rebuilt.
  if (::access(host_->log->IndexPath().c_str(), F_OK) == 0) host_->log->LoadLogIndex();
  else host_->log->RebuildLogIndex();
  // Told only now because the log was not open yet when the key failed.
  if (!box) WriteNotice(*host_->log, vx::Utf8ToWide(key_error));
  if (!box) std::fprintf(stderr, "VexaImageClient: %s\n", key_error.c_str());
  Trace("main.log_index");
  settings_file_->LoadRecordSet(settings_);
  Trace("main.settings.disk_record");
  settings_file_->LoadAlarmSet(settings_);
  Trace("main.settings.alarm");
  // Needs the record and alarm settings just loaded, and the log for the events its disks report.
  CreateRecorder();
  CreateLeftPanel();
  Trace("main.left_panel");
  SetTimer(kTimerPurge, 60000);
  // Fires once the message loop runs, so the login dialog opens over a finished window and not in
  // the middle of this method.
  SetTimer(kTimerLogin, 1);
  Trace("main.timers");
  wall_.CreateFullScreenWindow();
  Trace("main.full_screen");
  Trace("main.locks");
  // Takes the device tree by reference, so it has to follow CreateLeftPanel.
  services_ = std::make_unique<ShellServices>(*stores_, *tree_, GetSafeHwnd(), settings_.record.sel_disks);
  ReloadTransSet(false);
  Trace("main.trans_set");
  CreateAlarmWindow();
  Trace("main.alarm_window");
  ReloadScheduleRec();
  Trace("main.schedule_rec");
  ReloadEmailSet();
  Trace("main.email_set");
  SetTimer(kTimerClock, 1000);
  // Called by hand once, so the clock shows the time at once and not a second later.
  OnTimer(kTimerClock);
  Trace("main.clock_timer");
  CreateElecMap();
  exit_dlg_ = std::make_unique<CExitDlg>();
  exit_dlg_->Create(this);
  exit_dlg_->ShowWindow(SW_HIDE);
  Trace("main.exit_dialog");
  CreateSettingsSheets();
  LoadCycleSets();
  cycles_->UpdateButtons();
  Trace("main.cycle_set");
  // Sent, not posted: pane 0 is selected before this method goes on, and the argument is the
  // pane's address, which is valid because the wall exists by now.
  SendMessage(kPaneClick, reinterpret_cast<WPARAM>(&wall_.Pane(0)), 1);
  Trace("main.select_pane0");
  // Last of all, so the host learns the window's handle only when the panes, panels and timers
  // behind it are in place.
  host_->SetMain(GetSafeHwnd());
  return TRUE;
}

void CVexaImageClientDlg::CreateRecorder() {
  // Event 9 (no disk room could be made) comes from the recycler's thread; the log locks.
  disks_ = std::make_unique<recording::RecordDisks>(
      [host = host_.get()](int event) { host->WriteLog(3, event, u"", 0, 0); });
  // Applied before StartRecycler, so the recycler's thread begins with the chosen disks and not
  // with an empty set.
  settings::ApplyRecordSet(settings_, *disks_);
  recorder_ = std::make_unique<recording::LocalRecorder>(*host_, *disks_);
  settings::ApplyRecordSettings(settings_, *recorder_);
  disks_->StartRecycler();
  // The host gets plain pointers; the disks and the recorder stay owned by this window.
  host_->SetRecording(disks_.get(), recorder_.get());
}

void CVexaImageClientDlg::CreateSkinButtons() {
  const SkinLayout& layout = GlobalSkinLayout();
  for (const ButtonDef& b : kButtons) {
    const SkinLayout::Button* at = layout.FindButton(b.name);
    // A skin may leave a button out. Button() then gives null for its id, which is why the callers
    // test the result.
    if (!at) continue;
    auto button = std::make_unique<CRTBitmapButton>();
    button->Create(at->x, at->y, b.id, b.icon, this, kButtonFace, b.id == 908, background_.scale_x(),
                   background_.scale_y());
    // Buttons that depend on a right start disabled and wait for EnableButtonsByRights; so do
    // those whose function is not available.
    if (!ButtonAvailable(b.id) || GovernedByRight(b.id)) button->EnableWindow(FALSE);
    buttons_.push_back(std::move(button));
  }
  // These three come from the layout's own fields and are not in kButtons. No right governs them,
  // so the program can be closed or minimised before a login.
  const std::tuple<int, u32, int, int> system[] = {
      {601, 137, layout.exit_x, layout.exit_y},
      {602, 138, layout.minimize_x, layout.minimize_y},
      {603, 139, layout.about_x, layout.about_y}};
  for (const auto& [id, icon, x, y] : system) {
    auto button = std::make_unique<CRTBitmapButton>();
    button->Create(x, y, id, icon, this, kSystemFace, FALSE, background_.scale_x(), background_.scale_y());
    buttons_.push_back(std::move(button));
  }
}

void CVexaImageClientDlg::ApplyTips() {
  // ApplyLanguage comes here too, so the tips may not have been made yet.
  if (!tips_ || !tips_->IsCreated()) return;
  for (const ButtonDef& b : kButtons)
    if (CRTBitmapButton* button = Button(b.id)) tips_->AddTool(button, GetLangText(b.tip));
  for (const auto& [id, tip] : {std::pair<int, u32>{601, 147}, {602, 145}, {603, 146}})
    if (CRTBitmapButton* button = Button(id)) tips_->AddTool(button, GetLangText(tip));
  if (volume_ && volume_->IsCreated()) tips_->AddTool(volume_.get(), GetLangText(155));
}

void CVexaImageClientDlg::ApplyLanguage() {
  CRTDialog::ApplyLanguage();
  ApplyTips();
  if (sheets_) sheets_->ApplyLanguage();
  wall_.RefreshShownBars();
}

// Gives a pointer that the window still owns, or null when the skin has no place for the button.
CRTBitmapButton* CVexaImageClientDlg::Button(int id) const {
  for (const auto& b : buttons_)
    if (b->GetDlgCtrlID() == id) return b.get();
  return nullptr;
}

// ---- timers ---------------------------------------------------------------------------------

void CVexaImageClientDlg::OnTimer(uintptr_t id) {
  if (id == kTimerLogin) {
    // Stopped before the login starts: the dialog runs its own message loop, and a timer of 1 ms
    // still running would fire there and open a second login.
    KillTimer(kTimerLogin);
    OnLoginTimer();
  } else if (id == kTimerPurge) {
    if (host_->log) host_->log->CheckLogPurge(settings_.general.log_saved_days);
  } else if (id == kTimerCycle) {
    // Each dwell is a single shot. The timer is stopped first, so one that OnDwell sets again is
    // not stopped with it.
    KillTimer(kTimerCycle);
    if (!closing_) cycles_->OnDwell();
  } else if (const int pane = PresetCycles::PaneOfTimer(id); pane >= 0) {
    // Stopped before Step, which may set the same timer for the next preset; the other order would
    // end the cycle after one move.
    KillTimer(id);
    // A pane whose stream closed arms nothing: its cycle rests.
    const PaneEntry& e = wall_.Table().At(pane);
    if (!closing_) presets_->Step(pane, e.node && e.open);
  } else if (id == kTimerClock) {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The format yields only digits, dashes, colons and a space, so each char can be widened as it
    // is. The 19 characters and the zero fit well into 32.
    if (clock_) clock_->SetText(std::u16string(text, text + std::strlen(text)));
    // The workers' view of the tree and the panes, once a second.
    if (logged_in_) PublishWorkerViews();
  } else {
    CRTDialog::OnTimer(id);
  }
}

// ---- login ----------------------------------------------------------------------------------

bool CVexaImageClientDlg::RunLoginDialog(bool quit_mode, int* action) {
  CLoginDlg dlg(this, quit_mode, *login_);
  // The dialog lives on the stack, so open_login_ points to it only while it runs and must be null
  // again before this method returns.
  open_login_ = &dlg;
  // Counts as a cancel when the window is to close without a question, and the dialog is never
  // shown.
  const intptr_t result = close_without_asking ? IDCANCEL : dlg.DoModal();
  open_login_ = nullptr;
  if (result != IDOK) return false;
  // The login passes null because it has no action to choose. After a cancel the caller's value
  // stays as it was.
  if (action) *action = dlg.ChosenAction();
  return true;
}

void CVexaImageClientDlg::OnLoginTimer() {
  Trace("login.check");
  // The stored login is tried first; the dialog opens only when that fails.
  bool ok = login_->AutoLogin();
  if (!ok) {
    Trace("login.dialog");
    ok = RunLoginDialog(false, nullptr);
  }
  if (!ok) {
    Trace("login.cancelled");
    // Posted, so this timer handler has returned before the window starts to close. A cancelled
    // login ends the program this way.
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  StartLoggedIn(true);
}

// Runs after the first login and after each later one, told apart by first. The order matters:
// settings and rights come before the worker threads, the tree before the panes that refer to its
// nodes, and the panes before anything connects.
void CVexaImageClientDlg::StartLoggedIn(bool first) {
  const shell_login::Operator& op = login_->LoggedInOperator();
  login_user_ = op.user;
  // Copied, because the operator is only a reference into the login logic.
  std::memcpy(rights_, op.rights, sizeof rights_);
  logged_in_ = true;
  // Cleared before anything starts again; while it is set, the cycle timers do nothing.
  closing_ = false;
  host_->Refresh(settings_);
  EnableButtonsByRights();
  Trace("login.buttons");
  // Set before event 100 is written, so that record already carries the new user.
  if (host_->log) host_->log->SetUser(login_user_);
  Trace("login.user");
  WriteLog(1, 100, u"", 0, 0);
  Trace("log.100");
  StartWorkerThreads();
  Trace("threads.start");
  {
    // Filled before LoadWindowSetting, since the restored panes look for their nodes in this tree.
    ReloadDeviceTree();
    Trace("tree.fill");
    LoadWindowSetting();
    Trace("wall.restore");
    TellStoreProblem();
    ConnectOnStart();
    Trace("connect_on_start");
  }
  // The scene labels name the tree's devices: a new login may bring another tree.
  if (elec_map_) {
    elec_map_->LoadSceneTree();
    Trace("maps.scene_tree");
  } else {
    TraceAbsent("maps.scene_tree");
  }
  // A later login in the same run asks for no snapshots and does not start the relay or the vault
  // recording from here again.
  if (first) {
    if (settings_.general.show_snapshot) {
      for (int i = 0; i < kPanes; ++i)
        if (wall_.Table().At(i).node) live_->RequestSnapshot(i);
      Trace("snapshots");
    }
    if (settings_.trans.enable_trans) {
      if (services_) services_->StartRelay(settings_.trans);
      Trace("relay.start");
    }
    if (settings_.vault.enable_vault_server) {
      if (services_) services_->StartRecord(settings_.vault);
      Trace("vault.start");
    }
  }
  // Comes last because it looks at the selected pane, which the restore above may have filled.
  UpdateButtonsForPane(wall_.Selected());
  Trace(first ? "login.done" : "relogin.done");
}

void CVexaImageClientDlg::EnableButtonsByRights() {
  // A button needs both its right and its function. Button 951 is set here like the others and
  // decided again below, so that line must stay after this loop: with the right but a page count
  // of 0, it is enabled here and disabled there.
  for (const auto& [right, id] : kRightButtons)
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(HasRight(rights_, right) && ButtonAvailable(id));
  // These two need no right, only their function.
  for (int id : {953, 958})
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(ButtonAvailable(id));
  // The layouts and the full screen are open to every logged-in operator.
  for (int id : {701, 702, 703, 704, 705, 706, 801})
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(TRUE);
  // 951 needs a cycle page besides its right.
  if (CRTBitmapButton* b = Button(951)) b->EnableWindow(HasRight(rights_, Right::kSwitchCycles) && cycles_->PageCount() != 0);
  if (device_tree_ctrl_) device_tree_ctrl_->SetDragAllowed(HasRight(rights_, Right::kAssignWindows));
  if (left_) {
    left_->control.EnablePtz(HasRight(rights_, Right::kPtzControl));
    left_->control.EnableOutputs(HasRight(rights_, Right::kAlarmOutputControl));
  }
}

void CVexaImageClientDlg::WriteLog(int type, int event, const std::u16string& text, int channel, int value) {
  // Before the log is opened, an event is dropped without notice.
  if (host_->log) host_->log->WriteLog(type, event, text, channel, value);
}

}  // namespace shell
