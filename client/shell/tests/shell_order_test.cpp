// The order of start-up and closing, the login paths that decide it, and what a device sees
// before the operator logged in.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <cstdlib>
#include <functional>

#include "devices/stores.h"
#include "elec_map/register.h"
#include "exit_dlg.h"
#include "net_testing.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "h264_feeder.h"
#include "client_base/ini_file.h"
#include "stream_clips.h"

namespace shell::testing {
namespace {

// Start-up as the main window does it: the dialog base, the window's own dressing, the wall,
// the settings loaders (those of later work absent), the left panel, timers, locks and the
// hidden windows, pane 0 selected; then, once the login timer fires, the logged-in state.
const std::vector<std::string> kStartUp = {
    "main.dialog_base", "main.icons", "main.style", "main.system_menu", "main.skin_bitmaps",
    "main.background", "main.volume_slider", "main.image_count", "main.skin_buttons",
    "main.panes", "main.settings.trans", "main.settings.vault", "main.settings.mapset",
    "main.settings.general_logininfo", "main.log_purge", "main.log_index",
    "main.settings.disk_record", "main.settings.alarm", "main.left_panel",
    "main.timers", "main.full_screen", "main.locks", "main.trans_set",
    "main.alarm_window", "main.schedule_rec", "main.email_set",
    "main.clock_timer", "main.map_window", "main.exit_dialog",
    "main.settings_sheets absent", "main.cycle_set", "main.select_pane0"};
const std::vector<std::string> kLogin = {
    "login.buttons", "login.user", "log.100", "threads.start", "tree.fill",
    "wall.restore", "connect_on_start"};
const std::vector<std::string> kFirstLoginTail = {"maps.scene_tree", "login.done"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ShellOrder : public ShellFixture {
 protected:
  std::pair<int, int> closing_progress{-1, -1};
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(
        sim.Steer(vx::sim::StreamOrder(devices::testing::ClipFolder() + "/stream.h264", 40, 1000)));
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    MakeHome(home);
    elec_map::RegisterElecMap();
  }
  void TearDown() override {
    app_windows::Windows() = {};
    ShellFixture::TearDown();
  }
  vx::sim::PySimulator sim{"devsim.py"};
};

TEST_F(ShellOrder, AutoLoginStartsTheWallAndClosingStopsInOrder) {
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    ASSERT_TRUE(Until([&] {
      for (int i = 0; i < 4; ++i)
        if (!dlg.Wall().Entry(i).open) return false;
      return true;
    })) << "four panes open";
    // The tree shows the server logged in and its four cameras open.
    Node* camera = dlg.Wall().Entry(0).node;
    ASSERT_TRUE(Until([&] {
      return dlg.Tree().NodeState(dlg.Tree().ServerNodeOf(camera)->item) == 1 &&
             dlg.Tree().NodeState(camera->item) == 1;
    }));
    dlg.Tree().SetNodeState(camera->item, 9);  // no such state: nothing changes
    EXPECT_EQ(dlg.Tree().NodeState(camera->item), 1);
    dlg.close_without_asking = false;
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 0}};
    Close(dlg);
    closing_progress = dlg.closing_progress;
    EXPECT_FALSE(dlg.ExitDialog() && dlg.ExitDialog()->IsWindowVisible());
  });
  EXPECT_EQ(TraceLines(), Join({kStartUp, {"login.check"}, kLogin, kFirstLoginTail,
                                {"close.quit_dialog"}, kClosing, {"close.end"}}));
  EXPECT_EQ(login_dialogs_, 1);  // the quit dialog only
  EXPECT_EQ(ReadFile("WindowSetting.cfg").size(), 1296u);
  // The closing dialog went one step per node: the group, the server and its four cameras.
  EXPECT_EQ(closing_progress, std::make_pair(6, 6));
}

// The closing dialog as it shows while the devices go: centred over the main window, its bar
// already past the nodes without a device. Grabbed as it shows, before the window system
// activates it, so its caption looks alike under every window system.
TEST_F(ShellOrder, AGrabOfTheClosingDialogCentredOverTheWindow) {
  struct OnShow : QObject {
    std::function<void()> shown;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show && shown) shown();
      return false;
    }
  } on_show;
  QImage shot;
  QRect frame, over;
  int position = -1;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn() && dlg.Wall().Entry(0).open; }));
    CExitDlg* exit = dlg.ExitDialog();
    ASSERT_TRUE(exit && exit->IsCreated());
    on_show.shown = [&] {
      QWidget* window = exit->FrameWidget();
      frame = window->frameGeometry();
      over = dlg.FrameWidget()->frameGeometry();
      position = exit->Position();
      shot = GrabWindow(window, "closing_dialog");
    };
    exit->FrameWidget()->installEventFilter(&on_show);
    dlg.close_without_asking = true;
    Close(dlg);  // the closing dialog goes with the window
  });
  ASSERT_FALSE(shot.isNull()) << "the closing dialog showed";
  EXPECT_EQ(position, 5) << "the group and four cameras have no device of their own";
  const QPoint off = frame.center() - over.center();
  EXPECT_LE(std::abs(off.x()), 1) << off.x();
  EXPECT_LE(std::abs(off.y()), 1) << off.y();
}

TEST_F(ShellOrder, ARefusedAutoLoginOpensTheDialogAndItsCancelEndsTheProgram) {
  vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()).WriteString("LOGININFO", "Password", "garbage");
  bool seen_device = true;
  login_tries_ = {{u"operator", u"wrong"}, {u"", u"", u"", -1, -1, true}};
  RunClient([&](CVexaImageClientDlg& dlg) {
    // The dialog ran inside the login timer: the program closes itself.
    ASSERT_TRUE(Until([&] { return !dlg.IsCreated() || dlg.Closing() || login_dialogs_ > 0; }));
    Until([&] { return !dlg.IsCreated(); }, 3000);
    seen_device = !sim.LogWith({"login"}).empty();
    if (dlg.IsCreated()) Close(dlg);
  });
  EXPECT_FALSE(seen_device) << "no device is asked before an operator logged in";
  EXPECT_EQ(login_dialogs_, 1);
  ASSERT_EQ(login_errors_.size(), 1u);
  EXPECT_EQ(login_errors_[0], u"User or password error!");
  EXPECT_EQ(TraceLines(), Join({kStartUp, {"login.check", "login.dialog", "login.cancelled",
                                           "relay.stop", "vault.stop", "panes.clear",
                                           "close.end"}}));
}

TEST_F(ShellOrder, LogoutServerAndAnotherOperatorRestoreTheWallWithThatOperatorsRights) {
  // A second operator who may connect (8) but not log devices in or out (6).
  {
    std::string error;
    devices::ClientStores stores(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    auto users = stores.ReadUsers().records;
    devices::UserRecord viewer{};
    devices::SetFieldText(viewer.user, 18, u"viewer");
    viewer.encoding = 1;
    for (devices::UserRight r : {devices::UserRight::kConnectVideo, devices::UserRight::kAssignWindows})
      devices::GrantRight(viewer.rights, r);
    ASSERT_TRUE(stores.SetPassword(viewer, u"View-2"));
    users.push_back(viewer);
    ASSERT_TRUE(stores.WriteUsers(users));
  }
  bool restored = false, can_login = true, can_connect = false;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn() && dlg.Wall().Entry(0).open; }));
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 1}, {u"viewer", u"View-2"}};
    Close(dlg);
    ASSERT_TRUE(dlg.LoggedIn());
    EXPECT_EQ(dlg.LoggedInUser(), u"viewer");
    restored = dlg.Wall().Entry(0).Assigned() && dlg.Wall().Entry(3).Assigned();
    dlg.Live().Close(0);
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Until([&] { return !device->ConnectThreadRunning(); }));
    dlg.UpdateButtonsForPane(0);
    can_login = dlg.Button(901)->IsWindowEnabled();
    can_connect = dlg.Button(904)->IsWindowEnabled();
    login_tries_ = {{u"viewer", u"View-2", u"", -1, 0}};
    Close(dlg);
  });
  EXPECT_TRUE(restored);
  EXPECT_FALSE(can_login);
  EXPECT_TRUE(can_connect);
  EXPECT_EQ(login_actions_shown_.size(), 3u);
  const auto trace = TraceLines();
  const auto relogin = std::find(trace.begin(), trace.end(), "relogin.dialog");
  ASSERT_NE(relogin, trace.end());
  // A new login runs the logged-in steps again and reloads the scenes, without the first
  // start's services.
  EXPECT_EQ(std::vector<std::string>(relogin + 1, relogin + 2 + long(kLogin.size())),
            Join({kLogin, {"maps.scene_tree"}}));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "maps.scene_tree"), 2);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "relogin.done"), 1);
}

}  // namespace
}  // namespace shell::testing
