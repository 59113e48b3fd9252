#include "main_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "devices/device_factory.h"
#include "devices/relay_device.h"
#include "devices/vexa_device.h"
#include "login_dlg.h"
#include "settings/window_setting.h"
#include "shell_log/operation_log.h"
#include "vx/code_page.h"
#include "shell_trace.h"
#include "skin_buttons.h"
#include "skin_loaders.h"
#include "simple_controls.h"
#include "sliders.h"
#include "ui_base/ini_file.h"
#include "ui_base/lang_file.h"
#include "ui_base/skin_files.h"
#include "vx/ui/controls.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

constexpr u32 kMainBack = 132, kButtonFace = 134, kSystemFace = 133, kTreeBack = 321;
constexpr uintptr_t kTimerLogin = 1000, kTimerPurge = 1001, kTimerClock = 1003;
constexpr UINT kMsgRedrawChannel = WM_USER + 3100;  // wParam device id, lParam channel
constexpr int kLeftPanelTemplate = 205, kDeviceList = 1115;
constexpr int kCmdConnectImage = 32783;
constexpr WPARAM kSysAbout = 16;

// The about box: the program's icon, name and version.
class CAboutDlg : public CRTDialog {
 public:
  explicit CAboutDlg(CWnd* parent) : CRTDialog(100, parent) {}
  std::string GetTemplateName() const override { return "IDD_ABOUTBOX"; }
};

struct ButtonDef {
  const char* name;
  int id;
  u32 icon;
  u32 tip;
};
constexpr ButtonDef kButtons[] = {
    {"onepic", 701, 179, 148},      {"fourpic", 702, 182, 149},     {"ninepic", 703, 183, 150},
    {"sixteenpic", 704, 184, 151},  {"twentyfive", 705, 181, 152},  {"thirtysix", 706, 180, 153},
    {"fullscreen", 801, 189, 156},  {"screenstyle", 802, 379, 343}, {"login", 901, 191, 159},
    {"logout", 902, 190, 160},      {"serverset", 903, 200, 168},   {"connect", 904, 193, 161},
    {"disconnect", 905, 192, 162},  {"snapshot", 906, 185, 163},    {"record", 907, 194, 164},
    {"talkback", 909, 195, 165},    {"clearalarm", 910, 196, 166},  {"sound", 908, 186, 154},
    {"prevpage", 950, 187, 157},    {"cycle", 951, 373, 334},       {"nextpage", 952, 188, 158},
    {"showmap", 953, 197, 167},     {"editmap", 954, 365, 329},     {"servergroup", 955, 209, 183},
    {"localset", 956, 199, 112},    {"logview", 957, 249, 243},     {"localplay", 958, 380, 344},
};

// Buttons whose windows and services come later: created, always disabled.
bool AwaitsLaterWork(int id) {
  switch (id) {
    case 903: case 906: case 907: case 908: case 909: case 910: case 950: case 951: case 952:
    case 953: case 954: case 955: case 956: case 957: case 958: case 801:
      return true;
    default:
      return false;
  }
}

// The log's event texts, read once on the UI thread (device threads ask for them).
constexpr std::pair<int, u32> kEventStrings[] = {
    {1, 142}, {2, 141}, {3, 336}, {4, 337}, {5, 338}, {6, 257}, {7, 259}, {8, 162}, {9, 254},
    {10, 255}, {11, 256}, {12, 335}, {13, 339}, {14, 345}, {15, 346}, {16, 430}, {17, 431},
    {21, 342}};

std::u16string Field(const char16_t* f, std::size_t n) { return devices::FieldText(f, n); }

class CLeftDlg : public CRTDialog {
 public:
  CLeftDlg() : CRTDialog(kLeftPanelTemplate) {}
  std::string GetTemplateName() const override { return "IDD_DIALOG_LEFT"; }
  void BindControls() override { Bind(kDeviceList, tree); }
  void OnSize(UINT type, int cx, int cy) override {
    CRTDialog::OnSize(type, cx, cy);
    // The tree sits in its scroll container, which carries the border and the bars.
    CWnd* outer = tree.Container().IsCreated() ? static_cast<CWnd*>(&tree.Container()) : &tree;
    if (outer->IsCreated()) outer->MoveWindow(4, 4, std::max(0, cx - 8), std::max(0, cy - 8));
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_NOTIFY && lparam) {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom == std::uintptr_t(kDeviceList) && header->code == NM_DBLCLK && on_double_click) {
        on_double_click();
        return 0;
      }
    }
    return CRTDialog::WindowProc(message, wparam, lparam);
  }
  CRTTreeCtrl tree;
  std::function<void()> on_double_click;
};

}  // namespace

// ---- the device host ------------------------------------------------------------------------

class ShellHost final : public devices::DeviceHost {
 public:
  explicit ShellHost(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  vx::WindowId MainWindow() override { return main_.load(); }
  void WriteLog(int type, int event, const std::u16string& name, int channel, u32 value) override {
    if (log) log->WriteLog(type, event, name, channel, int(value));
  }
  void QueueAlarmMail(const devices::AlarmMailRecord&) override {}
  std::optional<devices::DeviceEmailSet> FindDeviceEmailSet(const std::string&) override {
    return std::nullopt;
  }
  std::u16string GetEventText(int event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = event_texts_.find(event);
    return it == event_texts_.end() ? std::u16string() : it->second;
  }
  devices::DeviceSettings Settings() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
  }
  vx::Clock& Clock() override { return vx::SystemClock(); }
  u32 NowMinutes() override { return u32(std::time(nullptr) / 60); }
  CDevice* SettingsDevice() override { return settings_device_.load(); }
  void SetSettingsDevice(CDevice* device) override { settings_device_.store(device); }
  void RedrawPane(CDevice& device, int channel) override {
    vx::PostWindowMessage(main_.load(), kMsgRedrawChannel, device.Id(), channel);
  }

  void SetMain(vx::WindowId id) { main_.store(id); }
  void Refresh(const settings::LocalSettings& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.buffer_count = s.general.buffer_count;
    settings_.show_last_frame = s.general.show_last_frame != 0;
    settings_.last_frame_seconds = s.general.last_frame_time;
    settings_.send_email = s.alarm.send_email != 0;
    settings_.alarm_record = s.alarm.alarm_record != 0;
    settings_.prerecord_seconds = s.alarm.prerecord_time;
    event_texts_.clear();
    for (const auto& [event, id] : kEventStrings) event_texts_[event] = GetLangText(id);
  }
  std::unique_ptr<shell_log::OperationLog> log;

 private:
  CVexaImageClientDlg& dlg_;
  std::atomic<vx::WindowId> main_{0};
  std::atomic<CDevice*> settings_device_{nullptr};
  std::mutex mutex_;
  devices::DeviceSettings settings_;
  std::map<int, std::u16string> event_texts_;
};

// ---- templates ------------------------------------------------------------------------------

void RegisterShellTemplates() {
  RegisterPaneTemplates();
  RegisterLoginTemplate();
  RegisterExitTemplates();
  DialogTemplate main;
  main.id = CVexaImageClientDlg::kTemplateId;
  main.name = "IDD_VEXAIMAGECLIENT_DIALOG";
  main.style = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
  main.caption = u"VexaImageClient";
  main.cx = 400, main.cy = 300;
  RegisterDialogTemplate(main);
  DialogTemplate about;
  about.id = 100;
  about.name = "IDD_ABOUTBOX";
  about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  about.caption = u"About VexaImageClient";
  about.cx = 200, about.cy = 60;
  about.items = {LTEXT(u"VexaImageClient Version 1.0", 1001, 40, 10, 150, 8),
                 LTEXT(u"The monitoring client of the Vexa suite", 1002, 40, 24, 150, 8),
                 DEFPUSHBUTTON(u"OK", IDOK, 140, 40, 50, 14)};
  RegisterDialogTemplate(about);
  DialogTemplate left;
  left.id = kLeftPanelTemplate;
  left.name = "IDD_DIALOG_LEFT";
  left.style = WS_CHILD;
  left.cx = 100, left.cy = 200;
  left.items = {CONTROL(u"", kDeviceList, u"SysTreeView32",
                        WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                            TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                        2, 2, 96, 196)};
  RegisterDialogTemplate(left);
}

// ---- construction and start-up --------------------------------------------------------------

CVexaImageClientDlg::CVexaImageClientDlg(ShellOptions options)
    : CRTDialog(kTemplateId), options_(std::move(options)) {
  host_ = std::make_unique<ShellHost>(*this);
  ini_path_ = options_.program_folder + "LocalSet.ini";
}

CVexaImageClientDlg::~CVexaImageClientDlg() {
  if (!destroyed_) DestroyWindow();
}

BOOL CVexaImageClientDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  Trace("main.dialog_base");
  SetIcon(LoadSkinIcon(128), TRUE);
  Trace("main.icons");
  Trace("main.style");  // the template's: no caption, a minimise box
  TraceAbsent("main.system_menu");
  bitmaps_ = std::make_unique<CRTSkinBitmaps>();
  bitmaps_->Load();
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  Trace("main.skin_bitmaps");
  QSize screen(1920, 1080);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
  background_.Attach(this, kMainBack, screen.width(), screen.height(), FALSE);
  MoveWindow(0, 0, screen.width(), screen.height());
  clock_ = std::make_unique<CStatic>();
  CRect title;
  background_.MeasureTitle(&title);
  clock_->Create(u"", WS_CHILD | WS_VISIBLE, CRect(title.right + 40, title.top, title.right + 240, title.bottom + 2), this, 0);
  Trace("main.background");
  volume_ = std::make_unique<CRTSkinSlider>();
  if (const SkinLayout::Button* at = GlobalSkinLayout().FindButton("volume"))
    volume_->Create(at->x, at->y, 501, 136, 135, this, background_.scale_x(), background_.scale_y());
  volume_->range = 100;
  volume_->EnableWindow(FALSE);  // sound comes later
  Trace("main.volume_slider");
  std::string error;
  auto box = devices::SecretBox::OpenFolder(options_.program_folder, &error);
  // Without the key no stored password opens: every login is refused, and the reason is told.
  if (!box) std::fprintf(stderr, "VexaImageClient: %s\n", error.c_str());
  stores_ = std::make_shared<devices::ClientStores>(options_.program_folder, box);
  stores_->SetLogSink([](const std::string&) {});
  settings_file_ = std::make_unique<settings::LocalSettingsFile>(options_.program_folder, stores_.get());
  settings_ = settings_file_->Defaults();
  settings_file_->LoadDisplaySet(settings_);
  pane_count_ = settings_.display.image_count;
  Trace("main.image_count");
  CreateSkinButtons();
  ApplyTips();
  Trace("main.skin_buttons");
  CreatePanes();
  Trace("main.panes");
  settings_file_->LoadLocalTransSet(settings_);
  Trace("main.settings.trans");
  settings_file_->LoadVaultServerSet(settings_);
  Trace("main.settings.vault");
  TraceAbsent("main.settings.mapset");
  settings_file_->LoadGeneralSet(settings_);
  login_ = std::make_unique<shell_login::LoginLogic>(*stores_, *settings_file_, settings_);
  Trace("main.settings.general_logininfo");
  host_->log = std::make_unique<shell_log::OperationLog>(vx::WideToUtf8(settings_.general.log_file_path));
  host_->log->SetProbeText(GetLangText(208));
  host_->log->CheckLogPurge(settings_.general.log_saved_days);
  Trace("main.log_purge");
  if (::access(host_->log->IndexPath().c_str(), F_OK) == 0) host_->log->LoadLogIndex();
  else host_->log->RebuildLogIndex();
  Trace("main.log_index");
  settings_file_->LoadRecordSet(settings_);
  Trace("main.settings.disk_record");
  settings_file_->LoadAlarmSet(settings_);
  Trace("main.settings.alarm");
  CreateLeftPanel();
  Trace("main.left_panel");
  SetTimer(kTimerPurge, 60000);
  SetTimer(kTimerLogin, 1);
  Trace("main.timers");
  full_screen_dlg_ = std::make_unique<CFullScreenDlg>();
  full_screen_dlg_->Create(this);
  full_screen_dlg_->ShowWindow(SW_HIDE);
  Trace("main.full_screen");
  Trace("main.locks");
  CreateServices();
  ReloadTransSet(false);
  Trace("main.trans_set");
  TraceAbsent("main.alarm_window");
  TraceAbsent("main.schedule_rec");
  TraceAbsent("main.email_set");
  SetTimer(kTimerClock, 1000);
  OnTimer(kTimerClock);
  Trace("main.clock_timer");
  TraceAbsent("main.map_window");
  exit_dlg_ = std::make_unique<CExitDlg>();
  exit_dlg_->Create(this);
  exit_dlg_->ShowWindow(SW_HIDE);
  Trace("main.exit_dialog");
  TraceAbsent("main.settings_sheets");
  TraceAbsent("main.cycle_set");
  SendMessage(kPaneClick, reinterpret_cast<WPARAM>(panes_[0].get()), 1);
  Trace("main.select_pane0");
  host_->SetMain(GetSafeHwnd());
  return TRUE;
}

void CVexaImageClientDlg::CreateSkinButtons() {
  const SkinLayout& layout = GlobalSkinLayout();
  for (const ButtonDef& b : kButtons) {
    const SkinLayout::Button* at = layout.FindButton(b.name);
    if (!at) continue;
    auto button = std::make_unique<CRTBitmapButton>();
    button->Create(at->x, at->y, b.id, b.icon, this, kButtonFace, b.id == 908, background_.scale_x(),
                   background_.scale_y());
    if (AwaitsLaterWork(b.id)) button->EnableWindow(FALSE);
    buttons_.push_back(std::move(button));
  }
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
  for (auto& pane : panes_)
    if (pane && pane->IsWindowVisible()) pane->RefreshPaneBar();
}

CRTBitmapButton* CVexaImageClientDlg::Button(int id) const {
  for (const auto& b : buttons_)
    if (b->GetDlgCtrlID() == id) return b.get();
  return nullptr;
}

void CVexaImageClientDlg::CreatePanes() {
  for (int i = 0; i < kPanes; ++i) {
    panes_[std::size_t(i)] = std::make_unique<CVideoPaneDlg>(i, this, this);
    panes_[std::size_t(i)]->Create(this);
    bars_[std::size_t(i)] = std::make_unique<CPaneBarDlg>();
    bars_[std::size_t(i)]->Create(panes_[std::size_t(i)].get());
    panes_[std::size_t(i)]->SetPaneBar(bars_[std::size_t(i)].get());
  }
  selected_ = 0;
  LayoutVideoWall();
}

void CVexaImageClientDlg::CreateLeftPanel() {
  auto left = std::make_unique<CLeftDlg>();
  left->Create(this);
  CRect wall = WallRect();
  const int x = int(GlobalSkinLayout().marginleft * background_.scale_x());
  left->MoveWindow(x, wall.top, std::max(10, wall.left - 2 - x), wall.Height());
  left->ShowWindow(SW_SHOW);
  device_tree_ctrl_ = &left->tree;
  const CBitmap* tiles[4] = {CachedSkinBitmap(kTreeBack), nullptr, nullptr, nullptr};
  const int modes[4] = {0, 0, 0, 0};
  CRTTreeCtrl::SetSkinBitmaps(tiles, modes);
  device_tree_ctrl_->SetSkinned(true);
  device_tree_ctrl_->SetWallDropTarget(this);
  device_tree_ctrl_->SetDragAllowed(HasRight(rights_, 12));
  tree_ = std::make_unique<DeviceTree>(*stores_, [this](const devices::ServerRecord& r) -> std::shared_ptr<CDevice> {
    // Only the library the server's adapter runs over is loaded.
    devices::AdapterBindings bindings;
    const std::string* path = &options_.net_library;
    switch (devices::AdapterFor(r)) {
      case devices::DeviceAdapter::kRelay:
        path = &options_.relay_library;
        bindings.relay = devices::BindRelayHubClient(path->c_str());
        break;
      case devices::DeviceAdapter::kCamera:
        path = &options_.camera_library;
        bindings.lumo = devices::BindLumoNetClient(path->c_str());
        break;
      case devices::DeviceAdapter::kDeviceFamily:
        bindings.vexa = devices::BindVexaNetClient(path->c_str());
        break;
    }
    std::shared_ptr<CDevice> device = devices::MakeDevice(r, *host_, bindings);
    if (!device) std::fprintf(stderr, "VexaImageClient: cannot load %s\n", path->c_str());
    return device;
  });
  tree_->AttachTree(device_tree_ctrl_);
  left->on_double_click = [this] {
    OnTreeDoubleClick(tree_->NodeOfData(device_tree_ctrl_->GetItemData(device_tree_ctrl_->GetSelectedItem())));
  };
  left_ = std::move(left);
}

void CVexaImageClientDlg::ConnectFromTree() {
  if (HasRight(rights_, 8)) SendMessage(WM_COMMAND, kCmdConnectImage, LPARAM(device_tree_ctrl_->GetSafeHwnd()));
}

void CVexaImageClientDlg::OnTreeDoubleClick(Node* node) {
  if (!node || node->record.kind != devices::kKindChannel || closing_) return;
  for (int i = 0; i < kPanes; ++i) {
    if (entries_[std::size_t(i)].node == node) {
      SendMessage(kPaneClick, reinterpret_cast<WPARAM>(panes_[std::size_t(i)].get()), 1);
      ConnectFromTree();
      return;
    }
  }
  if (HasRight(rights_, 12)) AssignNodeToPane(node);
  ConnectFromTree();
}

// ---- the wall as the tree's drop target -----------------------------------------------------

CWnd* CVexaImageClientDlg::WallWindow() { return this; }

bool CVexaImageClientDlg::IsCameraNode(LPARAM data) {
  const Node* node = tree_ ? tree_->NodeOfData(data) : nullptr;
  return node && node->record.kind == devices::kKindChannel;
}

void CVexaImageClientDlg::DropNodeOnPane(CPoint point, LPARAM data) {
  if (closing_ || !tree_ || !HasRight(rights_, 12)) return;
  Node* node = tree_->NodeOfData(data);
  if (!node || node->record.kind != devices::kKindChannel) return;
  for (int i = 0; i < kPanes; ++i) {
    CVideoPaneDlg* pane = panes_[std::size_t(i)].get();
    if (!pane || !pane->IsWindowVisible()) continue;
    CRect rect;
    pane->GetWindowRect(&rect);
    ScreenToClient(&rect);
    if (!rect.PtInRect(point)) continue;
    SendMessage(kPaneClick, reinterpret_cast<WPARAM>(pane), 1);
    if (selected_ != i) return;
    AssignNodeToPane(node);
    ConnectFromTree();
    return;
  }
}

CRect CVexaImageClientDlg::WallRect() const {
  CRect wall;
  background_.GetScaledRect(&wall, full_screen_);
  return wall;
}

// ---- painting -------------------------------------------------------------------------------

BOOL CVexaImageClientDlg::OnEraseBkgnd(CDC&) { return TRUE; }

void CVexaImageClientDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  background_.Draw(&dc, FALSE, 0, 0);
  background_.DrawTitle(&dc);
  QPainter* p = dc.painter();
  if (!p) return;
  const CRect wall = WallRect();
  p->fillRect(ToQRect(wall), Qt::black);
  auto outline = [&](CVideoPaneDlg& pane, QColor colour) {
    const QRect r = pane.GetWidget()->geometry().adjusted(-1, -1, 1, 1);
    p->setPen(QPen(colour, 2));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(0, 0, -1, -1));
  };
  for (auto& pane : panes_)
    if (pane && pane->IsWindowVisible()) outline(*pane, QColor(128, 128, 255));
  if (panes_[std::size_t(selected_)] && panes_[std::size_t(selected_)]->IsWindowVisible())
    outline(*panes_[std::size_t(selected_)], QColor(255, 0, 0));
}

// ---- timers ---------------------------------------------------------------------------------

void CVexaImageClientDlg::OnTimer(uintptr_t id) {
  if (id == kTimerLogin) {
    KillTimer(kTimerLogin);
    OnLoginTimer();
  } else if (id == kTimerPurge) {
    if (host_->log) host_->log->CheckLogPurge(settings_.general.log_saved_days);
  } else if (id == kTimerClock) {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (clock_) clock_->SetWindowText(std::u16string(text, text + std::strlen(text)));
  } else {
    CRTDialog::OnTimer(id);
  }
}

// ---- login ----------------------------------------------------------------------------------

bool CVexaImageClientDlg::RunLoginDialog(bool quit_mode, int* action) {
  CLoginDlg dlg(this, quit_mode, *login_);
  open_login_ = &dlg;
  const intptr_t result = close_without_asking ? IDCANCEL : dlg.DoModal();
  open_login_ = nullptr;
  if (result != IDOK) return false;
  if (action) *action = dlg.ChosenAction();
  return true;
}

void CVexaImageClientDlg::OnLoginTimer() {
  Trace("login.check");
  bool ok = login_->AutoLogin();
  if (!ok) {
    Trace("login.dialog");
    ok = RunLoginDialog(false, nullptr);
  }
  if (!ok) {
    Trace("login.cancelled");
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  StartLoggedIn(true);
}

void CVexaImageClientDlg::StartLoggedIn(bool first) {
  const shell_login::Operator& op = login_->LoggedInOperator();
  login_user_ = op.user;
  std::memcpy(rights_, op.rights, sizeof rights_);
  logged_in_ = true;
  closing_ = false;
  host_->Refresh(settings_);
  EnableButtonsByRights();
  Trace("login.buttons");
  if (host_->log) host_->log->SetUser(login_user_);
  Trace("login.user");
  WriteLog(1, 100, u"", 0, 0);
  Trace("log.100");
  TraceAbsent("threads.start");
  {
    ReloadDeviceTree();
    Trace("tree.fill");
    LoadWindowSetting();
    Trace("wall.restore");
    ConnectOnStart();
    Trace("connect_on_start");
  }
  if (first) {
    TraceAbsent("maps.scene_tree");
    if (settings_.general.show_snapshot) {
      for (int i = 0; i < kPanes; ++i)
        if (entries_[std::size_t(i)].node) RequestPaneSnapshot(i);
      Trace("snapshots");
    }
    if (settings_.trans.enable_trans) {
      StartRelayService();
      Trace("relay.start");
    }
    if (settings_.vault.enable_vault_server) {
      StartRecordService();
      Trace("vault.start");
    }
  }
  UpdateButtonsForPane(selected_);
  Trace(first ? "login.done" : "relogin.done");
}

// ---- the relay and record services ---------------------------------------------------------

void CVexaImageClientDlg::CreateServices() {
  directory_ = std::make_unique<TreeDirectory>(*tree_);
  relay_ = std::make_unique<devices::RelayServiceHost>(*stores_, *directory_, GetSafeHwnd());
  {
    std::lock_guard<std::mutex> lock(served_disks_lock_);
    served_disks_ = settings_.record.sel_disks;
  }
  record_ = std::make_unique<devices::RecordServiceHost>(*stores_, [this] {
    std::lock_guard<std::mutex> lock(served_disks_lock_);
    return served_disks_;
  });
}

namespace {
bool PortNumber(int value, vx::u16* port) {
  if (value < 1 || value > 65535) return false;
  *port = vx::u16(value);
  return true;
}
}  // namespace

void CVexaImageClientDlg::StartRelayService() {
  if (!relay_) return;
  const settings::TransSet& t = settings_.trans;
  devices::RelayServiceSettings s;
  s.enable = t.enable_trans != 0;
  s.bind_ip = t.relay_hub_ip;
  s.multicast_ip = t.trans_multi_ip;
  s.accept_back_con = t.accept_back_con != 0;
  s.max_user_count = vx::u32(std::max(0, t.max_user_count));
  for (const auto& [key, value, port] : {std::tuple{"RelayHubPort", t.relay_hub_port, &s.port},
                                          std::tuple{"TransMultiPort", t.trans_multi_port, &s.multicast_port}}) {
    if (PortNumber(value, port)) continue;
    relay_->Stop();
    std::fprintf(stderr, "VexaImageClient: [TRANSSET] %s %d is no port; the relay service stays stopped\n",
                 key, value);
    return;
  }
  if (const int r = relay_->Start(s); r != 0)
    std::fprintf(stderr, "VexaImageClient: the relay service cannot listen on %s:%d (%d)\n",
                 s.bind_ip.c_str(), int(s.port), r);
}

void CVexaImageClientDlg::StartRecordService() {
  if (!record_) return;
  const settings::VaultServerSet& v = settings_.vault;
  devices::RecordServiceSettings s;
  s.enable = v.enable_vault_server != 0;
  s.bind_ip = v.vault_server_ip;
  if (!PortNumber(v.vault_server_port, &s.port)) {
    record_->Stop();
    std::fprintf(stderr, "VexaImageClient: [VAULTSERVERSET] VaultServerPort %d is no port; "
                 "the record service stays stopped\n", v.vault_server_port);
    return;
  }
  if (const int r = record_->Start(s); r != 0)
    std::fprintf(stderr, "VexaImageClient: the record service cannot listen on %s:%d (%d)\n",
                 s.bind_ip.c_str(), int(s.port), r);
}

void CVexaImageClientDlg::StopServices() {
  // The relay service's stop also ends every relayed stream and deletes its entry.
  if (relay_) relay_->Stop();
  Trace("relay.stop");
  if (record_) record_->Stop();
  Trace("vault.stop");
}

void CVexaImageClientDlg::ReloadTransSet(bool restart) {
  if (!relay_) return;
  relay_->SetTransSets(stores_->ReadTransSets().records);
  if (!restart) return;
  settings_file_->LoadLocalTransSet(settings_);
  if (settings_.trans.enable_trans) StartRelayService();
  else relay_->Stop();
}

void CVexaImageClientDlg::ApplyVaultServerSet(bool apply) {
  if (!record_ || !apply) return;
  settings_file_->LoadVaultServerSet(settings_);
  if (settings_.vault.enable_vault_server) StartRecordService();
  else record_->Stop();
}

void CVexaImageClientDlg::EnableButtonsByRights() {
  const std::pair<int, int> table[] = {{6, 901}, {6, 902}, {8, 904}, {8, 905}};
  for (const auto& [right, id] : table)
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(HasRight(rights_, right));
  for (int id = 701; id <= 706; ++id)
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(TRUE);
  if (device_tree_ctrl_) device_tree_ctrl_->SetDragAllowed(HasRight(rights_, 12));
}

void CVexaImageClientDlg::WriteLog(int type, int event, const std::u16string& text, int channel, int value) {
  if (host_->log) host_->log->WriteLog(type, event, text, channel, value);
}

void CVexaImageClientDlg::ConnectOnStart() {
  if (settings_.general.login_on_start && HasRight(rights_, 6)) {
    for (Node* n : tree_->Nodes()) {
      if (n->record.kind != devices::kKindServer) continue;
      auto device = tree_->GetNodeDevice(n);
      if (!device) continue;
      if (settings_.general.connect_on_start && HasRight(rights_, 8)) {
        for (int i = 0; i < kPanes; ++i) {
          const PaneEntry& e = entries_[std::size_t(i)];
          if (e.node && tree_->DeviceOf(e.node) == device) device->PostChannelRequest(ShowRequest(i));
        }
      }
      devices::ChannelRequest login;
      login.operation = -1;
      device->PostChannelRequest(login);
      std::u16string password = tree_->ServerPassword(n);
      device->StartConnect(Field(n->record.user, 18), password);
      std::fill(password.begin(), password.end(), u'\0');
    }
    return;
  }
  if (!settings_.general.connect_on_start || !HasRight(rights_, 8)) return;
  std::vector<Node*> servers;
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    if (!e.node) continue;
    auto device = tree_->GetNodeDevice(e.node);
    Node* server = tree_->ServerNodeOf(e.node);
    if (!device || !server) continue;
    servers.push_back(server);
    device->PostChannelRequest(ShowRequest(i));
  }
  for (Node* s : servers) StartDeviceConnect(s);
}

// ---- the wall -------------------------------------------------------------------------------

void CVexaImageClientDlg::SetLayout(int count, bool store) {
  pane_count_ = count;
  if (store) {
    settings_.display.image_count = count;
    settings_file_->SaveDisplaySet(settings_);
  }
  single_pane_ = false;
  LayoutVideoWall();
}

void CVexaImageClientDlg::LayoutVideoWall(int follow_up) {
  const CRect wall = WallRect();
  if (single_pane_) {
    for (int i = 0; i < kPanes; ++i) {
      if (i == selected_) {
        panes_[std::size_t(i)]->MoveWindow(wall.left + 2, wall.top + 2, wall.Width() - 4, wall.Height() - 4);
        panes_[std::size_t(i)]->ShowWindow(SW_SHOW);
      } else {
        panes_[std::size_t(i)]->ShowWindow(SW_HIDE);
      }
    }
  } else {
    if (selected_ >= pane_count_) selected_ = 0;
    const auto rects = WallPaneRects(wall.left, wall.top, wall.Width(), wall.Height(), pane_count_);
    pane_count_ = int(rects.size());
    for (int i = 0; i < kPanes; ++i) {
      if (i < int(rects.size())) {
        const PaneRect& r = rects[std::size_t(i)];
        panes_[std::size_t(i)]->MoveWindow(r.x, r.y, r.width, r.height);
        panes_[std::size_t(i)]->ShowWindow(SW_SHOW);
      } else {
        panes_[std::size_t(i)]->ShowWindow(SW_HIDE);
      }
    }
    if (follow_up) PostMessage(kPaneWantsPicture, WPARAM(follow_up), 0);
  }
  DrawPaneFrame(selected_);
}

void CVexaImageClientDlg::DrawPaneFrame(int) { InvalidateRect(nullptr, FALSE); }

int CVexaImageClientDlg::PaneIndexOf(WPARAM pane) const {
  for (int i = 0; i < kPanes; ++i)
    if (reinterpret_cast<WPARAM>(panes_[std::size_t(i)].get()) == pane) return i;
  return -1;
}

void CVexaImageClientDlg::SelectPane(int index) {
  if (index < 0 || index >= kPanes) return;
  if (!single_pane_ && index != selected_) {
    selected_ = index;
    DrawPaneFrame(index);
    UpdateButtonsForPane(index);
  }
}

void CVexaImageClientDlg::UpdateButtonsForPane(int index) {
  if (index < 0 || index >= kPanes || !logged_in_) return;
  const PaneEntry& e = entries_[std::size_t(index)];
  auto set = [&](int id, bool on) {
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(on && !AwaitsLaterWork(id));
  };
  if (!e.node) {
    for (int id : {904, 905, 901, 902}) set(id, false);
    return;
  }
  set(905, e.open);
  Node* server = tree_->ServerNodeOf(e.node);
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (device) {
    if (HasRight(rights_, 8)) set(904, !e.open && !device->ConnectThreadRunning());
    if (HasRight(rights_, 6)) {
      set(902, device->LoggedIn());
      set(901, !device->LoggedIn());
      if (CRTBitmapButton* b = Button(901)) b->SetBitmap(device->LoginInProgress() ? 403 : 191);
    }
  } else {
    if (HasRight(rights_, 8)) set(904, !e.open);
    if (HasRight(rights_, 6)) set(901, true);
    set(902, false);
  }
}

void CVexaImageClientDlg::AssignNodeToPane(Node* node) {
  const int i = selected_;
  if (entries_[std::size_t(i)].node) {
    ClosePaneStream(i);
    if (settings_.general.show_snapshot) RequestPaneSnapshot(i);
  }
  if (!tree_->ServerNodeOf(node)) return;
  PaneEntry& e = entries_[std::size_t(i)];
  e = PaneEntry{};
  std::memcpy(e.server_id.data(), node->record.parent_id, 32);
  e.channel = node->record.channel;
  e.node = node;
  panes_[std::size_t(i)]->RefreshPaneBar();
}

void CVexaImageClientDlg::LoadWindowSetting() {
  const settings::WindowSetting s =
      settings::ReadWindowSetting(options_.program_folder + settings::kWindowSettingFile);
  for (std::size_t i = 0; i < s.records_read; ++i) {
    const settings::WindowSettingRecord& r = s.panes[i];
    PaneEntry& e = entries_[i];
    if (settings::IsEmptyPane(r)) continue;
    Node* node = r.channel < 0x10000 ? tree_->FindChannelNode(r.server_id, int(r.channel)) : nullptr;
    if (node) {
      e = PaneEntry{};
      std::memcpy(e.server_id.data(), r.server_id, 32);
      e.channel = int(r.channel);
      e.node = node;
    } else {
      e = PaneEntry{};
      SetPaneText(int(i), u"");
    }
    panes_[i]->RefreshPaneBar();
  }
}

void CVexaImageClientDlg::FillChannelNames() {
  if (!host_->log) return;
  auto& names = host_->log->ChannelNames();
  names.Clear();
  for (Node* n : tree_->Nodes()) {
    if (n->record.kind != devices::kKindServer) continue;
    std::vector<std::u16string> channels;
    for (Node* c : tree_->Nodes()) {
      if (c->record.kind != devices::kKindChannel || !devices::SameId(c->record.parent_id, n->record.id)) continue;
      if (c->record.channel >= channels.size()) channels.resize(c->record.channel + 1u);
      channels[c->record.channel] = Field(c->record.name, 18);
    }
    names.SetServer(Field(n->record.name, 18), std::move(channels));
  }
}

void CVexaImageClientDlg::ReloadDeviceTree() {
  std::vector<std::shared_ptr<CDevice>> retired;
  std::vector<devices::ServerNodeId> retired_ids;
  tree_->Reload(&retired, &retired_ids);
  // A relayed stream of a device that goes ends first.
  if (relay_)
    for (std::size_t i = 0; i < retired.size(); ++i) relay_->EndStreamsOf(retired_ids[i], *retired[i]);
  FillChannelNames();
  for (std::size_t i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[i];
    if (e.server_id[0] == 0) {
      e = PaneEntry{};
      continue;
    }
    // The old node is gone with the old tree: only the entry's own fields are read.
    Node* node = tree_->FindChannelNode(e.server_id.data(), e.channel);
    if (!node) {
      e = PaneEntry{};
      SetPaneText(int(i), u"");
      panes_[i]->VideoArea().ClearPicture();
    } else {
      e.node = node;
      const auto device = tree_->DeviceOf(node);
      if (!device || device->Id() != e.slot_device) {
        // Its stream was on a device that is deleted now.
        e.open = false;
        e.display = 0;
        e.slot.reset();
        e.slot_device = 0;
      }
    }
    panes_[i]->RefreshPaneBar();
  }
  DeleteDevices(std::move(retired));
}

void CVexaImageClientDlg::SaveWindowSetting() {
  settings::WindowSetting s;
  for (std::size_t i = 0; i < kPanes; ++i) {
    std::memcpy(s.panes[i].server_id, entries_[i].server_id.data(), 32);
    s.panes[i].channel = u32(entries_[i].channel);
  }
  settings::WriteWindowSetting(options_.program_folder + settings::kWindowSettingFile, s);
}

// ---- the live path --------------------------------------------------------------------------

std::shared_ptr<CDevice> CVexaImageClientDlg::GetNodeDevice(Node* node) { return tree_->GetNodeDevice(node); }

void CVexaImageClientDlg::StartDeviceConnect(Node* node) {
  Node* server = tree_->ServerNodeOf(node);
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (!server || !device) return;
  std::u16string password = tree_->ServerPassword(server);
  device->StartConnect(Field(server->record.user, 18), password);
  std::fill(password.begin(), password.end(), u'\0');
}

devices::ChannelRequest CVexaImageClientDlg::ShowRequest(int index) {
  PaneEntry& e = entries_[std::size_t(index)];
  devices::ChannelRequest r;
  r.channel = e.channel;
  r.transport = e.node ? int(e.node->record.transport) : 0;
  r.operation = 0;
  r.window = panes_[std::size_t(index)]->VideoWindow();
  r.display = std::make_shared<std::atomic<devices::DisplayId>>(0);
  e.slot = r.display;
  const auto device = tree_->DeviceOf(e.node);
  e.slot_device = device ? device->Id() : 0;
  return r;
}

void CVexaImageClientDlg::ConnectPane(int index) {
  if (index < 0 || index >= kPanes || closing_) return;
  PaneEntry& e = entries_[std::size_t(index)];
  if (!e.node || e.open) return;
  auto device = GetNodeDevice(e.node);
  if (!device) return;
  device->PostChannelRequest(ShowRequest(index));
  StartDeviceConnect(e.node);
}

void CVexaImageClientDlg::RequestPaneSnapshot(int index) {
  if (index < 0 || index >= kPanes || closing_) return;
  PaneEntry& e = entries_[std::size_t(index)];
  if (!e.node) return;
  auto device = GetNodeDevice(e.node);
  if (!device) return;
  devices::ChannelRequest r;
  r.channel = e.channel;
  r.operation = 1;
  r.window = panes_[std::size_t(index)]->VideoWindow();
  device->PostChannelRequest(r);
  StartDeviceConnect(e.node);
}

void CVexaImageClientDlg::ClosePaneStream(int index) {
  PaneEntry& e = entries_[std::size_t(index)];
  Node* server = tree_ ? tree_->ServerNodeOf(e.node) : nullptr;
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (device) {
    const vx::WindowId window = panes_[std::size_t(index)]->VideoWindow();
    if (e.open) {
      device->RemoveChannelDisplay(e.channel, e.display);
    } else {
      device->CancelChannelRequest(0, e.channel, window);
      // A request served before its message came: its display goes with the pane's stream.
      const devices::DisplayId served = e.slot ? e.slot->load() : 0;
      if (served != 0 && e.slot_device == device->Id()) device->RemoveChannelDisplay(e.channel, served);
    }
    if (e.channel >= 0 && e.channel < devices::kMaxChannels) {
      auto& ch = device->Channel(e.channel);
      vx::MutexGuard guard(ch.picture_lock);
      ch.last_frame_time = 0;
    }
  }
  SetPaneText(index, u"");
  panes_[std::size_t(index)]->VideoArea().ClearPicture();
  e.display = 0;
  e.open = false;
  e.slot.reset();
  e.slot_device = 0;
  panes_[std::size_t(index)]->RefreshPaneBar();
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::LogoutNode(Node* node) {
  Node* server = tree_->ServerNodeOf(node);
  if (!server) return;
  // Out of the tree first: a service's thread can no longer find it. Its relayed streams end
  // before it goes.
  const devices::ServerNodeId id = tree_->ServerIdOf(server);
  std::shared_ptr<CDevice> device = tree_->TakeDevice(server);
  if (!device) return;
  if (relay_) relay_->EndStreamsOf(id, *device);
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    if (std::memcmp(e.server_id.data(), server->record.id, 32) != 0) continue;
    SetPaneText(i, u"");
    if (e.open) device->RemoveChannelDisplay(e.channel, e.display);
    else device->CancelChannelRequest(0, e.channel, panes_[std::size_t(i)]->VideoWindow());
    e.open = false;
    e.display = 0;
    e.slot.reset();
    e.slot_device = 0;
    panes_[std::size_t(i)]->VideoArea().ClearPicture();
    panes_[std::size_t(i)]->RefreshPaneBar();
  }
  DeleteDevices({std::move(device)});
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::SetPaneText(int pane, const std::u16string& text) {
  panes_[std::size_t(pane)]->VideoArea().SetText(text);
}

bool CVexaImageClientDlg::LastFrameFresh(CDevice& device, int channel) {
  if (!settings_.general.show_last_frame || channel < 0 || channel >= devices::kMaxChannels) return false;
  const u32 t = device.GetLastFrameTime(channel);
  return t != 0 && u32(host_->Clock().Now() - t) <= u32(settings_.general.last_frame_time) * 1000u;
}

void CVexaImageClientDlg::ShowStateOrLastFrame(int pane, const std::u16string& text) {
  PaneEntry& e = entries_[std::size_t(pane)];
  Node* server = tree_->ServerNodeOf(e.node);
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (device && LastFrameFresh(*device, e.channel)) {
    SetPaneText(pane, u"");
    PostMessage(kPaneWantsPicture, WPARAM(pane), 0);
  } else {
    SetPaneText(pane, text);
  }
}

void CVexaImageClientDlg::OnLoginState(devices::DeviceId id, long state) {
  std::shared_ptr<CDevice> device;
  for (Node* n : tree_->Nodes())
    if (n->record.kind == devices::kKindServer)
      if (auto d = tree_->DeviceOf(n); d && d->Id() == id) device = d;
  if (!device) return;
  std::u16string text = state == -1 ? GetLangText(140)
                        : state == 0 ? GetLangText(142)
                                     : GetLangText(141) + u":" + devices::SdkErrorText(int(state));
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = entries_[std::size_t(i)];
    if (!e.node || e.open || tree_->DeviceOf(e.node) != device) continue;
    ShowStateOrLastFrame(i, text);
  }
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::OnConnectState(int pane, long state) {
  if (pane < 0 || pane >= kPanes) return;
  PaneEntry& e = entries_[std::size_t(pane)];
  const std::u16string text = state == -1 ? GetLangText(143) : state == 0 ? u"" : GetLangText(144);
  if (e.node && !e.open) {
    if (state == 0) {
      // Only the pane's own request counts: a late report of an older one is not its stream.
      const devices::DisplayId display = e.slot ? e.slot->load() : 0;
      if (display == 0) return;
      e.display = display;
      e.open = true;
      SetPaneText(pane, u"");
    } else {
      ShowStateOrLastFrame(pane, text);
    }
    panes_[std::size_t(pane)]->RefreshPaneBar();
  }
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::OnSnapshotState(int pane, long state) {
  if (pane < 0 || pane >= kPanes) return;
  const PaneEntry& e = entries_[std::size_t(pane)];
  const std::u16string text = state == -1 ? GetLangText(385) : state == 0 ? u"" : GetLangText(386);
  if (e.node && !e.open) SetPaneText(pane, text);
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::OnDrawPicture(int pane) {
  if (pane < 0 || pane >= kPanes) return;
  const PaneEntry& e = entries_[std::size_t(pane)];
  Node* server = tree_->ServerNodeOf(e.node);
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (!device || e.open) return;
  if (settings_.general.show_snapshot) {
    if (auto pic = device->GetSnapshotPicture(e.channel); pic && !pic->empty())
      panes_[std::size_t(pane)]->DrawPicture(pic->data(), pic->size());
  }
  if (LastFrameFresh(*device, e.channel)) {
    if (auto pic = device->GetLastFramePicture(e.channel); pic && !pic->empty())
      panes_[std::size_t(pane)]->DrawPicture(pic->data(), pic->size());
  }
}

void CVexaImageClientDlg::OnTreeState(devices::TreeItem item, int state) {
  Node* node = tree_->NodeOfItem(item);
  if (!node) return;  // a node a reload has deleted
  tree_->SetNodeState(item, state);
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    if (e.node != node) continue;
    if (state == 0) e.open = false;
    panes_[std::size_t(i)]->RefreshPaneBar();
    break;
  }
}

int CVexaImageClientDlg::GetPaneState(int pane, int index) {
  if (closing_) return 0;
  if (pane < 0 || pane >= kPanes || index < 1 || index > 5) return -1;
  const PaneEntry& e = entries_[std::size_t(pane)];
  if (index == 2) return e.sound ? 1 : 0;
  if (index == 3) return e.talk ? 1 : 0;
  Node* server = tree_ ? tree_->ServerNodeOf(e.node) : nullptr;
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (!e.node || !device || e.channel < 0 || e.channel >= devices::kMaxChannels) return 0;
  if (index == 1) {
    const auto& ch = device->Channel(e.channel);
    return ch.current.manual ? 1 : ch.current.alarm ? 2 : ch.current.schedule ? 3 : 0;
  }
  return index == 4 ? device->GetVerticalFlip(e.channel, e.display)
                    : device->GetHorizontalMirror(e.channel, e.display);
}

int CVexaImageClientDlg::SetPaneState(CVideoPaneDlg& pane, int index, int value) {
  if (closing_) return 0;
  const int i = pane.Index();
  if (i < 0 || i >= kPanes || (index != 4 && index != 5)) return -1;
  const PaneEntry& e = entries_[std::size_t(i)];
  Node* server = tree_->ServerNodeOf(e.node);
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (!device) return 0;
  return index == 4 ? device->SetVerticalFlip(e.channel, e.display, value)
                    : device->SetHorizontalMirror(e.channel, e.display, value);
}

std::u16string CVexaImageClientDlg::GetPaneCaption(int pane) {
  if (closing_) return GetLangText(307);
  if (pane < 0 || pane >= kPanes) return {};
  const PaneEntry& e = entries_[std::size_t(pane)];
  std::u16string text;
  if (e.node) {
    Node* server = tree_->ServerNodeOf(e.node);
    if (server) text = Field(server->record.name, 18) + u" - " + Field(e.node->record.name, 18);
    auto device = server ? tree_->DeviceOf(server) : nullptr;
    VEXA_AVFORMAT format{};
    if (device && device->LoggedIn() && device->GetAVInfoEx(e.channel, &format) == 0) {
      const std::string size = "  (" + std::to_string(format.width) + "*" + std::to_string(format.height) + ")";
      text += std::u16string(size.begin(), size.end());
    }
  }
  return text.empty() ? GetLangText(307) : text;
}

std::u16string CVexaImageClientDlg::PaneCaption(CVideoPaneDlg& pane) { return GetPaneCaption(pane.Index()); }

// ---- buttons and messages -------------------------------------------------------------------

void CVexaImageClientDlg::OnButton(int id) {
  switch (id) {
    case 701: SetLayout(1, true); break;
    case 702: SetLayout(4, true); break;
    case 703: SetLayout(9, true); break;
    case 704: SetLayout(16, true); break;
    case 705: SetLayout(25, true); break;
    case 706: SetLayout(36, true); break;
    case 904: ConnectPane(selected_); break;
    case 905:
      ClosePaneStream(selected_);
      if (settings_.general.show_snapshot) RequestPaneSnapshot(selected_);
      break;
    case 902:
      if (Node* n = entries_[std::size_t(selected_)].node) LogoutNode(n);
      break;
    case 901: {
      PaneEntry& e = entries_[std::size_t(selected_)];
      Node* server = tree_->ServerNodeOf(e.node);
      if (auto d = tree_->DeviceOf(server); d && d->LoginInProgress()) {
        LogoutNode(e.node);  // "Cancel login"
        break;
      }
      if (auto device = e.node ? GetNodeDevice(e.node) : nullptr) {
        devices::ChannelRequest login;
        login.operation = -1;
        device->PostChannelRequest(login);
        StartDeviceConnect(e.node);
      }
      break;
    }
    case 802:
      // Pane bars off: each video area fills its pane; on: the bars come back.
      pane_bars_ = !pane_bars_;
      for (int i = 0; i < kPanes; ++i) {
        if (pane_bars_) {
          panes_[std::size_t(i)]->SetPaneBar(bars_[std::size_t(i)].get());
        } else {
          bars_[std::size_t(i)]->ShowWindow(SW_HIDE);
          panes_[std::size_t(i)]->SetPaneBar(nullptr);
        }
      }
      break;
    case 603: PostMessage(WM_SYSCOMMAND, kSysAbout, 0); break;
    case 601: PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case 602: ShowWindow(SW_MINIMIZE); break;
    default: break;
  }
}

BOOL CVexaImageClientDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == 13 || msg->wParam == 27)) return TRUE;
  return CRTDialog::PreTranslateMessage(msg);
}

LRESULT CVexaImageClientDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  const bool device_state = message == devices::kMsgLoginState || message == kPaneConnectState ||
                            message == kPaneSnapshotState || message == kPaneWantsPicture ||
                            message == devices::kMsgTreeState || message == kMsgRedrawChannel;
  if (device_state && (closing_ || !tree_)) return 0;
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        OnClose();
        return 0;
      }
      if (wparam == kSysAbout) {
        CAboutDlg about(this);
        about.DoModal();
        return 0;
      }
      break;
    case kBitmapButtonUp:
      OnButton(int(wparam));
      return 0;
    case WM_COMMAND:
      if ((wparam & 0xFFFF) == WPARAM(kCmdConnectImage)) {
        ConnectPane(selected_);
        return 0;
      }
      break;
    case kPaneClick: {
      const int i = PaneIndexOf(wparam);
      if (i >= 0 && panes_[std::size_t(i)]->IsWindowVisible()) SelectPane(i);
      return 0;
    }
    case kPaneDblClk:
      single_pane_ = !single_pane_;
      LayoutVideoWall(0);
      return 0;
    case kPaneState:
      return GetPaneState(PaneIndexOf(wparam), int(lparam));
    case kPaneEscape:
      return 0;
    case devices::kMsgLoginState:
      OnLoginState(devices::DeviceId(wparam), long(lparam));
      return 0;
    case kPaneConnectState:
      OnConnectState(int(wparam), long(lparam));
      return 0;
    case kPaneSnapshotState:
      OnSnapshotState(int(wparam), long(lparam));
      return 0;
    case kPaneWantsPicture:
      OnDrawPicture(int(wparam));
      return 0;
    case devices::kMsgTreeState:
      OnTreeState(devices::TreeItem(wparam), int(lparam));
      return 0;
    case kMsgRedrawChannel:
      for (int i = 0; i < kPanes; ++i) {
        const PaneEntry& e = entries_[std::size_t(i)];
        const auto device = e.node ? tree_->DeviceOf(e.node) : nullptr;
        if (device && device->Id() == devices::DeviceId(wparam) &&
            e.channel == int(lparam)) {
          panes_[std::size_t(i)]->RefreshPaneBar();
          break;
        }
      }
      return 0;
    case WM_USER + 2010:
      if (wparam >= 1 && wparam <= 36) SetLayout(int(wparam), false);
      return 0;
    default:
      break;
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

// ---- closing --------------------------------------------------------------------------------

void CVexaImageClientDlg::DeleteDevices(std::vector<std::shared_ptr<CDevice>> list, int nodes) {
  CExitDlg* shown = nodes > 0 && exit_dlg_ && exit_dlg_->IsCreated() ? exit_dlg_.get() : nullptr;
  if (list.empty() && !shown) return;
  if (shown) {
    // One step per node of the tree: nodes without a device are done at once.
    shown->SetRange(nodes);
    for (int i = int(list.size()); i < nodes; ++i) shown->Step();
    CRect r, me;
    shown->GetWindowRect(&r);
    GetWindowRect(&me);
    shown->MoveWindow(me.left + (me.Width() - r.Width()) / 2, me.top + (me.Height() - r.Height()) / 2, r.Width(), r.Height());
    shown->ShowWindow(SW_SHOW);
  }
  // Devices join their threads when they go: off the UI thread, which keeps painting.
  if (!list.empty()) {
    std::atomic<int> deleted{0};
    std::thread deleter([&] {
      for (auto& d : list) {
        d.reset();
        ++deleted;
      }
    });
    int seen = 0;
    while (seen < int(list.size())) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      for (const int now = deleted.load(); seen < now; ++seen)
        if (shown) shown->Step();
    }
    deleter.join();
  }
  if (shown) {
    closing_progress = {shown->Position(), shown->Upper()};
    shown->ShowWindow(SW_HIDE);
  }
}

void CVexaImageClientDlg::OnClose() {
  // A second close while this one waits (in a dialog or for the devices) is the same close.
  if (destroyed_ || in_close_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_close_);
  int action = 0;
  if (logged_in_) {
    if (!close_without_asking) {
      Trace("close.quit_dialog");
      if (!RunLoginDialog(true, &action)) {
        Trace("close.cancelled");
        return;
      }
    }
    WriteLog(1, 101, u"", 0, 0);
    Trace("log.101");
    SaveWindowSetting();
    Trace("wall.save");
    closing_ = true;
    TraceAbsent("threads.stop");
    TraceAbsent("sheets.release");
  }
  // Before any device goes: a relayed stream or a record session must not reach a deleted one.
  StopServices();
  for (int i = 0; i < kPanes; ++i) {
    SetPaneText(i, u"");
    panes_[std::size_t(i)]->VideoArea().ClearPicture();
  }
  std::vector<std::shared_ptr<CDevice>> devices;
  if (logged_in_) {
    // The panes let go of the tree's nodes before the tree and its devices go.
    entries_.fill(PaneEntry{});
    Trace("panes.clear");
    const int nodes = int(tree_->NodeCount());
    devices = tree_->TakeAllDevices();
    DeleteDevices(std::move(devices), nodes);
    Trace("devices.delete");
  } else {
    entries_.fill(PaneEntry{});
    Trace("panes.clear");
  }
  logged_in_ = false;
  login_->Logout();
  login_user_.clear();
  std::memset(rights_, 0, sizeof rights_);
  if (action == 1 && !close_without_asking) {
    Trace("relogin.dialog");
    if (RunLoginDialog(false, nullptr)) {
      StartLoggedIn(false);
      return;
    }
  }
  Trace("close.end");
  EndDialog(IDCANCEL);
}

void CVexaImageClientDlg::RequestClose() {
  close_without_asking = true;
  if (open_login_ && open_login_->IsCreated()) open_login_->EndDialog(IDCANCEL);
  PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CVexaImageClientDlg::OnDestroy() {
  KillTimer(kTimerPurge);
  KillTimer(kTimerClock);
  CRTDialog::OnDestroy();
}

BOOL CVexaImageClientDlg::DestroyWindow() {
  if (destroyed_) return TRUE;
  destroyed_ = true;
  host_->SetMain(0);
  relay_.reset();
  record_.reset();
  if (tree_) DeleteDevices(tree_->TakeAllDevices());
  buttons_.clear();
  for (auto& b : bars_) b.reset();
  for (auto& p : panes_) p.reset();
  left_.reset();
  exit_dlg_.reset();
  full_screen_dlg_.reset();
  volume_.reset();
  devices::PicturePool::Instance().FreeBuffers();
  return CRTDialog::DestroyWindow();
}

}  // namespace shell
