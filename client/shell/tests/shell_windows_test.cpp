// The windows seam: buttons that wait for a window's launcher stay disabled until it registers,
// then rights decide; each launcher gets what the main window owes it, and what it reports back
// (a changed group setup) reaches the tree and the wall.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "devices/stores.h"
#include "elec_map/register.h"
#include "local_files/remote_files_window.h"
#include "local_groups/group_setup_window.h"
#include "local_logs/log_view.h"
#include "local_settings/local_set.h"
#include "net_testing.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"

namespace shell::testing {
namespace {

using app_windows::Windows;
using vx::ui::kBitmapButtonUp;

// What the launchers were asked, in order.
struct Record {
  // The fakes and the fixture's launchers all append here, so one list shows the order across
  // windows. Tests clear it between steps and compare it whole, so an unexpected extra call fails
  // them too.
  std::vector<std::string> calls;
  // The dash means the remote files launcher has not run; an empty string means it ran without a
  // server.
  std::u16string remote_server = u"-";
  // Kept only to compare identity; it does not own the device.
  devices::CDevice* sheet_device = nullptr;
  bool sheet_unsaved = true;
};

// Holds a reference to the fixture's Record, which must outlive the window handed to the client.
class RecordingMap final : public app_windows::ElecMapWindow {
 public:
  explicit RecordingMap(Record& r) : r_(r) {}
  void LoadSceneTree() override { r_.calls.push_back("map.load"); }
  void Show() override { r_.calls.push_back("map.show"); }
  void PopupAlarm(int, const std::u16string&, int) override { r_.calls.push_back("map.alarm"); }

 private:
  Record& r_;
};

class RecordingSheets final : public app_windows::SettingsSheets {
 public:
  explicit RecordingSheets(Record& r) : r_(r) {}
  // Notes which device and unsaved flag the main window passed, then returns a fixed id with no
  // window behind it.
  vx::WindowId Show(const std::shared_ptr<devices::CDevice>& device, devices::SettingsSheet,
                    bool unsaved) override {
    r_.calls.push_back("sheet.show");
    r_.sheet_device = device.get();
    r_.sheet_unsaved = unsaved;
    return 77;
  }
  void ReleaseDevice() override { r_.calls.push_back("sheet.release"); }
  // Records nothing, so a language change cannot disturb the exact call lists.
  void ApplyLanguage() override {}

 private:
  Record& r_;
};

class ShellWindows : public ShellFixture {
 protected:
  // The launchers capture this fixture, so the registry is emptied before the fixture goes.
  // Otherwise the next test would find them registered, and the test that expects disabled buttons
  // would fail.
  void TearDown() override {
    Windows() = {};
    ShellFixture::TearDown();
  }
  // One server on the simulator's port with TestServer's default 4 channels, so panes 0-3 each get
  // a camera. Nothing logs in to the device by itself; a test that needs it presses 901. Empty
  // rights make the operator an administrator.
  void Home(std::vector<devices::UserRight> rights = {}) {
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    home.login_on_start = home.connect_on_start = false;
    home.rights = std::move(rights);
    MakeHome(home);
  }
  // Called before RunClient, so the client finds the launchers when it starts. The map and the
  // sheets are factories whose product goes to the main window; the others do their work inside
  // the call.
  void RegisterAll() {
    auto& w = Windows();
    w.elec_map = [this](app_windows::MainWindowCalls&) { return std::make_unique<RecordingMap>(rec); };
    w.map_editor = [this](app_windows::MainWindowCalls&) { rec.calls.push_back("editor"); };
    w.local_settings = [this](app_windows::MainWindowCalls&) { rec.calls.push_back("local"); };
    w.log_view = [this](app_windows::MainWindowCalls&) { rec.calls.push_back("log"); };
    w.remote_files = [this](app_windows::MainWindowCalls&, app_windows::Node* server) {
      rec.calls.push_back("remote");
      rec.remote_server = server ? devices::FieldText(server->record.name, 18) : u"";
    };
    w.settings_sheets = [this](app_windows::MainWindowCalls&) { return std::make_unique<RecordingSheets>(rec); };
    // Stands in for a user who removes a camera: it edits the real store, then returns true to
    // report the change, which makes the main window read the tree again.
    w.group_setup = [this](app_windows::MainWindowCalls& calls, app_windows::Node*) {
      rec.calls.push_back("group");
      // Camera 02 leaves ServerGroup.cfg.
      auto records = client_->Stores().ReadServers().records;
      // The kind is tested as well because a server record keeps its channel count in the same
      // field, so a one-channel server would match on the number alone.
      std::erase_if(records, [](const devices::ServerRecord& r) {
        return r.kind == devices::kKindChannel && r.channel == 1;
      });
      EXPECT_TRUE(client_->Stores().WriteServers(records));
      return true;
    };
  }
  bool Enabled(CVexaImageClientDlg& dlg, int id) { return dlg.Button(id)->IsWindowEnabled(); }
  vx::sim::PySimulator sim{"devsim.py"};
  Record rec;
};

// The buttons that need a registered launcher. 958 is left out because it starts a program from
// the folder instead.
constexpr int kLaunchButtons[] = {903, 953, 954, 955, 956, 957};

// The operator here has every right, so rights cannot be what keeps these buttons disabled.
TEST_F(ShellWindows, ButtonsWaitForTheirLaunchersThenRights) {
  ASSERT_TRUE(sim.running());
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    for (int id : kLaunchButtons) EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(Enabled(dlg, 958));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const auto trace = TraceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "main.map_window absent"), trace.end());
}

// With every launcher registered, rights make the difference: 953 and 954 follow the map right and
// 957 the log right, while 955 and 956 stay off. 903 also needs a logged-in device, and there is
// none here.
TEST_F(ShellWindows, RegisteredLaunchersFollowRights) {
  ASSERT_TRUE(sim.running());
  RegisterAll();
  // The map and log review rights only.
  Home({devices::UserRight::kSetUpMaps, devices::UserRight::kReviewLog});
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    const std::pair<int, bool> expected[] = {{903, false}, {953, true}, {954, true}, {955, false},
                                             {956, false}, {957, true}};
    for (const auto& [id, on] : expected) EXPECT_EQ(Enabled(dlg, id), on) << id;
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

TEST_F(ShellWindows, LaunchersGetWhatTheMainWindowOwesThem) {
  ASSERT_TRUE(sim.running());
  RegisterAll();
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    // The scene tree is filled at login.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"map.load"}));
    rec.calls.clear();
    dlg.SendMessage(kBitmapButtonUp, 953, 0);
    dlg.SendMessage(kBitmapButtonUp, 954, 0);
    dlg.SendMessage(kBitmapButtonUp, 956, 0);
    dlg.SendMessage(kBitmapButtonUp, 957, 0);
    // 953 loads the scene tree again before showing the map, and the tree is loaded once more
    // after the editor returns, so the map follows what was edited. 956 and 957 add one call each.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"map.load", "map.show", "editor", "map.load", "local", "log"}));
    rec.calls.clear();
    // Remote files: the server of the selected camera's pane; none for an empty pane.
    dlg.RunRemoteFiles(dlg.Wall().Entry(0).node);
    EXPECT_EQ(rec.remote_server, u"devsim");
    dlg.RunRemoteFiles(nullptr);
    EXPECT_EQ(rec.remote_server, u"");
    // 903 shows the sheet of the pane's device once it is logged in.
    EXPECT_FALSE(Enabled(dlg, 903));
    // The device object exists before any login. This shared pointer is an extra owner, which is
    // why it is reset before the close below.
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    // Set before the sheet is opened, so that the unsaved argument must come out true.
    device->unsaved_parameters.store(1);
    dlg.SendMessage(kBitmapButtonUp, 901, 0);  // Login
    // Login finishes in the background and the button is refreshed separately, so both are
    // awaited.
    ASSERT_TRUE(Until([&] { return device->LoggedIn() && Enabled(dlg, 903); }));
    rec.calls.clear();
    dlg.SendMessage(kBitmapButtonUp, 903, 0);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"sheet.show"}));
    EXPECT_EQ(rec.sheet_device, device.get());
    EXPECT_TRUE(rec.sheet_unsaved);
    // Group setup with a change: the tree is read again and camera 02's pane is emptied.
    ASSERT_TRUE(dlg.Wall().Entry(1).node);
    // Runs the fake group setup, which drops channel 1 from the store. Pane 1 held that camera and
    // loses its node, while pane 0 keeps its own.
    dlg.SendMessage(kBitmapButtonUp, 955, 0);
    EXPECT_FALSE(dlg.Wall().Entry(1).node);
    EXPECT_TRUE(dlg.Wall().Entry(0).node);
    EXPECT_FALSE(dlg.Tree().FindChannelNode(ServerId(0).c_str(), 1));
    rec.calls.clear();
    // Held any longer, this pointer would keep the device alive past the client's own release of
    // it.
    device.reset();
    dlg.close_without_asking = true;
    Close(dlg);
    // The sheets let go of the device before it is deleted.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"sheet.release"}));
  });
}

// The group setup behind 955 is the real window: it opens on the selected pane's server, and
// what its OK wrote reaches the tree and the wall; Cancel changes nothing.
TEST_F(ShellWindows, TheGroupSetupWindowChangesTheTreeTheWallUses) {
  ASSERT_TRUE(sim.running());
  local_groups::RegisterGroupSetup();
  Home();
  std::vector<std::u16string> shown;
  bool ok = false;
  using namespace vx::ui;
  // Plays the user in each dialog that reaches this hook, and its return value is the dialog's
  // result. The first opening is cancelled; once ok is set, the second edits the form and
  // confirms. Other dialogs are cancelled so that they cannot hold up the run.
  play_other_ = [&](CRTDialog& d) -> intptr_t {
    if (d.GetTemplateName() != "IDD_GROUPSET_DLG") return IDCANCEL;
    // Read before the cancel check, so both openings leave an entry in shown.
    shown.push_back(d.GetDlgItemText(1302));  // the server form's name
    if (!ok) return IDCANCEL;
    // The server had 4 channels, so cameras 02 to 04 go and camera 01 stays; the test looks at 01
    // and 02.
    d.SetDlgItemText(1318, u"1");  // one channel: camera 02 goes
    d.SendMessage(WM_COMMAND, MAKEWPARAM(1181, BN_CLICKED), 0);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return IDOK;
  };
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(Enabled(dlg, 955));
    ASSERT_TRUE(dlg.Wall().Entry(1).node);
    // The message returns only after the dialog has ended, so the wall can be checked on the next
    // line.
    dlg.SendMessage(kBitmapButtonUp, 955, 0);
    EXPECT_TRUE(dlg.Wall().Entry(1).node) << "Cancel keeps the tree";
    ok = true;
    dlg.SendMessage(kBitmapButtonUp, 955, 0);
    EXPECT_FALSE(dlg.Wall().Entry(1).node);
    EXPECT_TRUE(dlg.Wall().Entry(0).node);
    EXPECT_FALSE(dlg.Tree().FindChannelNode(ServerId(0).c_str(), 1));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  // Two entries prove that the window opened both times, each time on the selected pane's server.
  EXPECT_EQ((std::vector<std::u16string>{u"devsim", u"devsim"}), shown);
}

// Each window the wall opens stands centred over the main window (kept inside the screen's work
// area), the map editor maximised over it.
TEST_F(ShellWindows, EveryWindowOpensCentredOverTheWallAndTheMapEditorMaximised) {
  ASSERT_TRUE(sim.running());
  local_settings::RegisterLocalSettings();
  local_logs::RegisterLogView();
  local_files::RegisterRemoteFiles();
  local_groups::RegisterGroupSetup();
  elec_map::RegisterElecMap();
  Home();
  struct Place {
    QRect frame;
    bool maximised = false;
  };
  std::map<std::string, Place> placed;
  // Takes the geometry while the dialog is up, then cancels it so that the next window can open.
  // Results are keyed by template name and checked after the client has closed.
  play_other_ = [&](vx::ui::CRTDialog& d) -> intptr_t {
    QWidget* frame = d.FrameWidget();
    placed[d.GetTemplateName()] = {frame->frameGeometry(), frame->isMaximized()};
    return vx::ui::IDCANCEL;
  };
  QRect main;
  RunClient([&](CVexaImageClientDlg& dlg) {
    // The node is awaited too, because RunRemoteFiles below is given it.
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn() && dlg.Wall().Entry(0).node; }));
    main = dlg.FrameWidget()->frameGeometry();
    for (int button : {954, 955, 956, 957}) dlg.SendMessage(kBitmapButtonUp, button, 0);
    dlg.RunRemoteFiles(dlg.Wall().Entry(0).node);
    dlg.SendMessage(vx::ui::WM_SYSCOMMAND, 16, 0);  // About
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  for (const char* name : {"IDD_GROUPSET_DLG", "IDD_LOCALSET_DLG", "IDD_LOGVIEW_DLG", "IDD_REMOTEPLAY_DLG",
                           "IDD_ABOUTBOX"}) {
    // Checked first because placed[name] would insert an empty Place for a window that never
    // opened.
    ASSERT_TRUE(placed.count(name)) << name << " did not open";
    const QRect f = placed[name].frame;
    // A main window at left 100, 1000 wide, puts a 400 wide dialog at 100 + 300 = 400.
    // QRect::right() is left + width - 1, hence the + 1. The max keeps clamp's upper bound from
    // falling below its lower one: a 1200 wide dialog on a 1024 wide area starting at 0 would give
    // -176, so it stays at 0.
    const QPoint centred(std::clamp(main.left() + (main.width() - f.width()) / 2, work.left(),
                                    std::max(work.left(), work.right() + 1 - f.width())),
                         std::clamp(main.top() + (main.height() - f.height()) / 2, work.top(),
                                    std::max(work.top(), work.bottom() + 1 - f.height())));
    EXPECT_EQ(f.topLeft(), centred) << name << " " << f.width() << " x " << f.height();
  }
  ASSERT_TRUE(placed.count("IDD_ELECMAP_DLG")) << "the map editor did not open";
  EXPECT_TRUE(placed["IDD_ELECMAP_DLG"].maximised);
}

// 958 starts the program folder's player without arguments; without one nothing happens.
TEST_F(ShellWindows, LocalPlayStartsThePlayerWithoutArguments) {
  ASSERT_TRUE(sim.running());
  Home();
  const std::string out = folder_ + "player_args.txt";
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(Enabled(dlg, 958));
    // Pressed with no player in the folder, to show that the client carries on.
    dlg.SendMessage(kBitmapButtonUp, 958, 0);  // no player there
    {
      // The inner block closes the stream before the script is started, so its text is fully
      // written and the file is no longer open for writing.
      std::ofstream stub(folder_ + "VexaPlayer");
      // The script writes the argument count, a colon and the arguments, so a single argument a
      // would give 1:a. It writes to a .part file and renames it, so once the final name exists
      // its content is complete.
      stub << "#!/bin/sh\necho \"$#:$*\" > '" << out << ".part' && mv '" << out << ".part' '" << out << "'\n";
    }
    // A file made by ofstream has no execute permission, and the player could not be started
    // without it.
    std::filesystem::permissions(folder_ + "VexaPlayer", std::filesystem::perms::owner_all);
    dlg.SendMessage(kBitmapButtonUp, 958, 0);
    EXPECT_TRUE(Until([&] { return std::filesystem::exists(out); }, 20000));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(ReadFile("player_args.txt"), "0:\n");
}

}  // namespace
}  // namespace shell::testing
