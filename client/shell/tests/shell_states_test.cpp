// The device tree's states as the wall changes them (closing, deleting, logging out, reloading)
// and the operator's capture and record rights on every road to those commands.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <set>

#include "client_base/ini_file.h"
#include "h264_feeder.h"
#include "net_testing.h"
#include "popup_menu.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "stream_clips.h"
#include "vx/record_disks.h"
#include "vx/ui/dialog.h"

namespace shell::testing {
namespace {

using vx::ui::kBitmapButtonUp;

class ShellStates : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(devices::testing::ClipFolder() + "/stream.h264", 40, 1000)));
    std::filesystem::create_directories(folder_ + "disk_D");
    std::ofstream(folder_ + vx::kRecordDiskMapFile) << "[Disks]\nD=" << folder_ << "disk_D\n";
    vx::SetRecordDriveSpaceHookForTesting([](char, const std::string&, vx::u64& f, vx::u64& t) {
      f = t = vx::u64(100000) << 20;
      return true;
    });
    vx::ui::CDialog::SetMessageBoxHook([this](const std::u16string& text, const std::u16string&, vx::ui::UINT) {
      boxes.push_back(text);
      return vx::ui::IDOK;
    });
  }
  void TearDown() override {
    vx::ui::SetPopupMenuHook(nullptr);
    vx::ui::CDialog::SetMessageBoxHook(nullptr);
    vx::SetRecordDriveSpaceHookForTesting({});
    ShellFixture::TearDown();
  }
  void Home(std::vector<devices::UserRight> rights = {}, bool connect = true, bool show_snapshot = false) {
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    home.rights = std::move(rights);
    home.connect_on_start = connect;
    MakeHome(home);
    vx::ui::CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteString("DISKSET", "SelDisks", "D");
    ini.WriteInt("GENERAL", "ShowSnapshot", show_snapshot);
  }
  static bool AllOpen(CVexaImageClientDlg& dlg) {
    for (int i = 0; i < 4; ++i)
      if (!dlg.Wall().Entry(i).open) return false;
    return true;
  }
  // The tree's state of a node shown in pane i (camera) or of its server.
  static int CameraState(CVexaImageClientDlg& dlg, int pane) { return dlg.Tree().NodeState(dlg.Wall().Entry(pane).node->item); }
  static int ServerState(CVexaImageClientDlg& dlg) {
    return dlg.Tree().NodeState(dlg.Tree().ServerNodeOf(dlg.Wall().Entry(0).node)->item);
  }
  // The posted states come within the next turns of the loop; a stale one never does.
  static bool Soon(const std::function<bool()>& done) { return Until(done, 15000); }
  std::vector<std::string> Files() { return shell::testing::FilesUnder(folder_ + "disk_D"); }

  std::vector<std::u16string> boxes;
  vx::sim::PySimulator sim{"devsim.py"};
};

// Disconnect Image, Delete preview window, Page control's Disconnect Image and Logout server each
// leave the tree showing what the device does now.
TEST_F(ShellStates, TheTreeFollowsClosesDeletionsAndLogout) {
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return AllOpen(dlg); }));
    ASSERT_TRUE(Soon([&] {
      for (int i = 0; i < 4; ++i)
        if (CameraState(dlg, i) != 1) return false;
      return ServerState(dlg) == 1;
    }));
    dlg.OnChannelCommand(32784, 0);  // Disconnect Image
    EXPECT_TRUE(Soon([&] { return CameraState(dlg, 0) == 0; }));
    Node* deleted = dlg.Wall().Entry(1).node;
    dlg.OnChannelCommand(32841, 1);  // Delete preview window
    EXPECT_FALSE(dlg.Wall().Entry(1).Assigned());
    EXPECT_TRUE(Soon([&] { return dlg.Tree().NodeState(deleted->item) == 0; }));
    EXPECT_EQ(CameraState(dlg, 2), 1);
    dlg.OnChannelCommand(32844, 0);  // Page control: Disconnect Image
    EXPECT_TRUE(Soon([&] { return CameraState(dlg, 2) == 0 && CameraState(dlg, 3) == 0; }));
    EXPECT_EQ(ServerState(dlg), 1);
    dlg.OnChannelCommand(32843, 0);  // Page control: Connect Image
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(2).open && dlg.Wall().Entry(3).open; }));
    ASSERT_TRUE(Soon([&] { return CameraState(dlg, 0) == 1 && CameraState(dlg, 3) == 1; }));
    dlg.SendMessage(kBitmapButtonUp, 902, 0);  // Logout server
    EXPECT_TRUE(Soon([&] { return ServerState(dlg) == 0 && CameraState(dlg, 0) == 0 && CameraState(dlg, 3) == 0; }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A reload by the group setup keeps what a kept device's cameras do: open, and recording by
// hand; a renamed server's device takes the new name.
TEST_F(ShellStates, AReloadKeepsOpenAndRecordingStatesAndTheNewName) {
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return AllOpen(dlg); }));
    auto device = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    dlg.StartManualRecord(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(Until([&] { return Recording(*device, 0) && device->RecordReasons(0).manual; }));
    ASSERT_TRUE(Soon([&] { return CameraState(dlg, 0) == 2 && CameraState(dlg, 1) == 1; }));
    auto records = dlg.Stores().ReadServers().records;
    for (auto& r : records)
      if (r.kind == devices::kKindServer) devices::SetFieldText(r.name, 18, u"Renamed");
    ASSERT_TRUE(dlg.Stores().WriteServers(records));
    dlg.ReloadDeviceTree();
    ASSERT_EQ(dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node), device) << "the same server keeps its device";
    // At once, before any device reports again.
    EXPECT_EQ(CameraState(dlg, 0), 2);
    EXPECT_EQ(CameraState(dlg, 1), 1);
    EXPECT_EQ(CameraState(dlg, 3), 1);
    EXPECT_EQ(ServerState(dlg), 1);
    EXPECT_EQ(device->Name(), u"Renamed");
    dlg.StopManualRecord(dlg.Wall().Entry(0).node);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A device's snapshot for a pane without a stream (WM_USER+103 from the device) is drawn into
// that pane and kept; the wall's other panes show theirs.
TEST_F(ShellStates, ASnapshotIsDrawnIntoAClosedPane) {
  QImage red(64, 48, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  const std::string jpeg = folder_ + "red.jpg";
  ASSERT_TRUE(red.save(QString::fromStdString(jpeg), "JPEG", 95));
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","snapshot_jpeg":")" + jpeg + R"("})"));
  Home({}, false, true);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] {
      for (int i = 0; i < 4; ++i)
        if (!dlg.Wall().Pane(i).VideoArea().HasKeptPicture()) return false;
      return true;
    }));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(dlg.Wall().Entry(i).open) << i;
    QWidget* area = dlg.Wall().Pane(2).VideoArea().GetWidget();
    const QImage shot = GrabWindow(area, "snapshot_pane");
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(centre.red(), 220);
    EXPECT_LT(centre.green(), 40);
    EXPECT_LT(centre.blue(), 40);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The frame of every shown pane is RGB(128, 128, 255), the selected pane's RGB(255, 0, 0).
TEST_F(ShellStates, PaneFramesShowTheSelectedPaneInRed) {
  Home({}, false);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    auto frame_at = [&](int pane, bool top) {
      const QImage shot = GrabWindow(dlg.GetWidget(), "pane_frames");
      const QRect r = dlg.Wall().Pane(pane).GetWidget()->geometry();
      const int x = r.center().x();
      // The 2-pixel line just outside the pane's edge.
      const int y = top ? r.top() - 1 : r.bottom() + 1;
      return shot.pixel(x, y) & 0xFFFFFF;
    };
    constexpr QRgb kRed = 0xFF0000, kBlue = 0x8080FF;
    EXPECT_EQ(dlg.Wall().Selected(), 0);
    EXPECT_EQ(frame_at(0, true), kRed);
    EXPECT_EQ(frame_at(1, true), kBlue);
    EXPECT_EQ(frame_at(3, false), kBlue);
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(3)), 0);
    EXPECT_EQ(dlg.Wall().Selected(), 3);
    EXPECT_EQ(frame_at(0, true), kBlue);
    EXPECT_EQ(frame_at(3, false), kRed);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Only the skin's title area drags the window: the hit test answers the caption there alone.
TEST_F(ShellStates, OnlyTheTitleAreaDragsTheWindow) {
  Home({}, false);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    const vx::ui::CRect title = dlg.TitleArea();
    ASSERT_FALSE(title.IsRectEmpty());
    vx::ui::CRect wall = dlg.Wall().Rect(), client;
    dlg.GetClientRect(&client);
    auto hit = [&](int x, int y) {
      vx::ui::CPoint at(x, y);
      dlg.ClientToScreen(&at);
      return dlg.SendMessage(vx::ui::WM_NCHITTEST, 0, vx::ui::MAKELPARAM(at.x, at.y));
    };
    EXPECT_EQ(hit(title.CenterPoint().x, title.CenterPoint().y), vx::ui::HTCAPTION);
    EXPECT_EQ(hit(title.left, title.top), vx::ui::HTCAPTION);
    const std::pair<int, int> elsewhere[] = {
        {title.right + 1, title.CenterPoint().y}, {title.CenterPoint().x, title.bottom + 1},
        {client.right - 5, 3}, {wall.left + 1, wall.top + 1}, {client.right - 2, client.bottom - 2}};
    for (const auto& [x, y] : elsewhere) EXPECT_EQ(hit(x, y), vx::ui::HTCLIENT) << x << "," << y;
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// An operator without the capture (9) or the record right (10): the button, the channel menu's
// items and the page commands are off, and each road to the command is refused with one message.
constexpr devices::UserRight kCapture = devices::UserRight::kSnapshot,
                              kRecord = devices::UserRight::kStartRecording;
struct MissingRight {
  devices::UserRight right;
  int button, other_button;
  std::set<vx::u32> grayed;     // the pane menu's items of that right
  std::vector<int> commands;    // channel and page commands of that right
};

class ShellRights : public ShellStates, public ::testing::WithParamInterface<MissingRight> {};

TEST_P(ShellRights, AnOperatorWithoutTheRightCannotReachTheCommand) {
  const MissingRight& p = GetParam();
  std::vector<devices::UserRight> rights;
  for (int r = 0; r < devices::kRightCount; ++r)
    if (devices::RightAt(r) != p.right) rights.push_back(devices::RightAt(r));
  Home(rights);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return AllOpen(dlg); }));
    auto device = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    dlg.UpdateButtonsForPane(dlg.Wall().Selected());
    EXPECT_FALSE(dlg.Button(p.button)->IsWindowEnabled());
    EXPECT_TRUE(dlg.Button(p.other_button)->IsWindowEnabled());
    // The pane menu: the right's items grayed; the other right's stay.
    std::set<vx::u32> enabled, listed;
    vx::ui::SetPopupMenuHook([&](QMenu& menu) -> vx::u32 {
      std::function<void(QMenu&)> walk = [&](QMenu& m) {
        for (QAction* a : m.actions()) {
          if (a->menu()) walk(*a->menu());
          else if (!a->isSeparator()) {
            listed.insert(a->data().toUInt());
            if (a->isEnabled()) enabled.insert(a->data().toUInt());
          }
        }
      };
      walk(menu);
      return 0;
    });
    dlg.SendMessage(vx::ui::kPaneRClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(0)), 0);
    for (vx::u32 id : p.grayed) {
      EXPECT_TRUE(listed.count(id)) << id;
      EXPECT_FALSE(enabled.count(id)) << id;
    }
    EXPECT_TRUE(enabled.count(p.right == kCapture ? 32785u : 32787u));
    // Each road: the button, the pane's menu, the page command (all panes: still one message),
    // the tree's menu.
    dlg.SendMessage(kBitmapButtonUp, vx::ui::WPARAM(p.button), 0);
    EXPECT_EQ(boxes.size(), 1u);
    for (int command : p.commands) {
      SCOPED_TRACE(command);
      const std::size_t before = boxes.size();
      dlg.SendMessage(vx::ui::WM_COMMAND, vx::ui::WPARAM(command), 0);
      EXPECT_EQ(boxes.size(), before + 1);
      if (command < 32843) {
        dlg.OnTreeCommand(command, dlg.Wall().Entry(0).node);
        EXPECT_EQ(boxes.size(), before + 2);
      }
    }
    for (const std::u16string& text : boxes) EXPECT_EQ(text, u"You have no right to do this!");
    // The commands themselves refuse, silently, whoever calls them.
    const std::size_t said = boxes.size();
    if (p.right == kCapture) {
      EXPECT_EQ(dlg.CaptureSnapshot(0), -1);
    } else {
      dlg.StartManualRecord(dlg.Wall().Entry(1).node);
      for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(Recording(*device, ch) || device->RecordReasons(ch).manual) << ch;
    }
    EXPECT_EQ(boxes.size(), said);
    dlg.close_without_asking = true;
    Close(dlg);
  });
  // No snapshot and no recording was written.
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CaptureAndRecord, ShellRights,
                         ::testing::Values(MissingRight{kCapture, 906, 907, {32787, 32847}, {32787, 32847}},
                                           MissingRight{kRecord, 907, 906, {32785, 32845, 32846}, {32785, 32786, 32845, 32846}}),
                         [](const auto& info) { return info.param.right == kCapture ? "Capture" : "Record"; });

}  // namespace
}  // namespace shell::testing
