// The wall at work: snapshot files, full screen, moves between panes, sound, volume and talk,
// the commands over every pane, cycle pages and preset cycles, all against devsim.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "client_base/ini_file.h"
#include "command_output.h"
#include "devices/store_records.h"
#include "control_dlg.h"
#include "left_dlg.h"
#include "net_testing.h"
#include "oracle_tool.h"
#include "popup_menu.h"
#include "settings/window_setting.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "skin_loaders.h"
#include "still_clips.h"
#include "stream_clips.h"
#include "vx/record_disks.h"
#include "vx/ui/dialog.h"

namespace shell::testing {
namespace {

using devices::testing::StillClip;

using vx::ui::kBitmapButtonUp;
using vx_oracle::HaveTool;

class ShellCommands : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    std::filesystem::create_directories(folder_ + "disk_D");
    std::ofstream(folder_ + vx::kRecordDiskMapFile) << "[Disks]\nD=" << folder_ << "disk_D\n";
    vx::SetRecordDriveSpaceHookForTesting([this](char, const std::string&, vx::u64& f, vx::u64& t) {
      f = vx::u64(free_mb.load()) << 20;
      t = 1ull << 40;
      return true;
    });
  }
  void TearDown() override {
    vx::SetRecordDriveSpaceHookForTesting({});
    vx::ui::testing::UseTestTimerClock(false);
    vx::ui::CDialog::SetMessageBoxHook(nullptr);
    ShellFixture::TearDown();
  }
  void Home(const std::string& clip, int panes_filled = 4, bool show_snapshot = false,
            const std::string& stream_extra = "") {
    ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 40, 100000, stream_extra)));
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    home.panes_filled = panes_filled;
    MakeHome(home);
    vx::ui::CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteString("DISKSET", "SelDisks", "D");
    ini.WriteInt("GENERAL", "ShowSnapshot", show_snapshot);
  }
  void Set(const char* key, int value) {
    vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()).WriteInt("GENERAL", key, value);
  }
  std::vector<int> StreamRequests() {
    std::vector<int> channels;
    for (const auto& line : sim.LogWith({"stream_request"})) channels.push_back(int(vx::sim::JsonInt(line, "channel")));
    return channels;
  }
  std::string Snapshot(CVexaImageClientDlg& dlg) {
    std::vector<std::string> before = Pictures();
    EXPECT_EQ(dlg.CaptureSnapshot(dlg.Wall().Selected()), 0);
    std::vector<std::string> after = Pictures();
    for (const auto& p : after)
      if (std::find(before.begin(), before.end(), p) == before.end()) return p;
    return {};
  }
  std::vector<std::string> Pictures() { return shell::testing::FilesUnder(folder_ + "disk_D"); }
  // Processes events while the test clock moves by ms.
  static void Advance(int ms) {
    vx::ui::testing::AdvanceTimers(vx::ui::UINT(ms));
    QApplication::processEvents();
  }

  std::atomic<long> free_mb{100000};
  vx::sim::PySimulator sim{"devsim.py"};
};

// ffmpeg's decode of the clip's first frame as PNG; with full_range the planes are taken as
// they are (the JPEG snapshot codes the stream's planes straight, as JFIF reads them).
std::string FirstFrame(const std::string& clip, const std::string& png, bool full_range) {
  const std::string vf = full_range ? " -vf scale=in_range=full:out_range=full" : "";
  EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + clip + "' -frames 1" + vf + " '" + png + "'").c_str()), 0);
  return png;
}

double ComparePsnr(const std::string& a, const std::string& b) {
  const std::string out = vx::testing::CommandOutput("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1");
  return std::atof(out.c_str());
}

// 906: the selected pane's picture as a JPEG of the snapshot folder; no room for the folder:
// string 330 in a message box and no file.
TEST_F(ShellCommands, ASnapshotFileIsThePanesPicture) {
  VX_NEED_ORACLE(HaveTool("identify") && HaveTool("compare") && HaveTool("ffmpeg"), "ImageMagick and ffmpeg");
  const std::string clip = StillClip("smptebars");
  Home(clip, 1);
  std::vector<std::u16string> boxes;
  vx::ui::CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, vx::ui::UINT) {
    boxes.push_back(text);
    return vx::ui::IDOK;
  });
  std::string jpeg;
  std::size_t files = 0;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount() > 2; }));
    jpeg = Snapshot(dlg);
    dlg.SendMessage(kBitmapButtonUp, 906, 0);  // the button: one more file
    files = Pictures().size();
    free_mb = 5;  // no room left for a snapshot folder
    EXPECT_EQ(dlg.CaptureSnapshot(0), -1);
    EXPECT_EQ(Pictures().size(), files);
    free_mb = 100000;
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(boxes, std::vector<std::u16string>{u"Create directory fail!"});
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(std::filesystem::path(jpeg).extension(), ".jpg");
  EXPECT_EQ(std::filesystem::path(jpeg).parent_path().filename(), "snapshot");
  EXPECT_EQ(vx::testing::CommandOutputIfOk("identify -format '%m %wx%h' '" + jpeg + "'"), "JPEG 352x288");
  EXPECT_GE(ComparePsnr(jpeg, FirstFrame(clip, folder_ + "ref.png", true)), 30.0);
}

// SnapshotType 0: a 24-bit BMP, whole for a 1280 x 720 stream (larger than the 32-bit layout's
// fixed buffer, in which it failed). A still without testsrc's running counter: whichever frame
// the snapshot takes, it is the reference's picture.
TEST_F(ShellCommands, ABmpSnapshotOfALargePictureIsWhole) {
  VX_NEED_ORACLE(HaveTool("identify") && HaveTool("compare") && HaveTool("ffmpeg"), "ImageMagick and ffmpeg");
  const std::string clip = StillClip("smptebars", 1280, 720);
  Home(clip, 1, false, R"(,"width":1280,"height":720)");
  Set("SnapshotType", 0);
  std::string bmp;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount() > 2; }));
    bmp = Snapshot(dlg);
    dlg.close_without_asking = true;
    Close(dlg);
  });
  ASSERT_FALSE(bmp.empty());
  EXPECT_EQ(std::filesystem::path(bmp).extension(), ".bmp");
  EXPECT_EQ(vx::testing::CommandOutputIfOk("identify -format '%m %wx%h' '" + bmp + "'"), "BMP3 1280x720");
  EXPECT_EQ(std::filesystem::file_size(bmp), 1280u * 720 * 3 + 54);
  // The pane's picture (the BMP converts the colours as the display does: the wall's bound).
  EXPECT_GE(ComparePsnr(bmp, FirstFrame(clip, folder_ + "ref.png", false)), 24.0);
}

// Full screen: the panes take the whole screen at the grid's places, above the left panel and
// the buttons; Esc and the menu command bring the wall back.
TEST_F(ShellCommands, FullScreenCoversTheScreenWithThePanes) {
  Home(StillClip("smptebars"));
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(3).open; }));
    const QRect normal = dlg.Wall().Pane(0).GetWidget()->geometry();
    dlg.SendMessage(kBitmapButtonUp, 801, 0);
    EXPECT_TRUE(dlg.Wall().FullScreen());
    vx::ui::CRect client;
    dlg.GetClientRect(&client);
    const auto grid = WallPaneRects(0, 0, client.Width(), client.Height(), 4);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const PaneRect& r = grid[std::size_t(i)];
      EXPECT_EQ(dlg.Wall().Pane(i).GetWidget()->geometry(), QRect(r.x, r.y, r.width, r.height));
    }
    // What shows where the left panel sits is pane 0's picture, not the panel.
    const int base = dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount();
    ASSERT_TRUE(Until([&] { return dlg.Wall().Pane(0).VideoArea().presenter()->PresentCount() > base + 1; }));
    QApplication::processEvents();
    const QImage grab = dlg.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vx::ui::CRect left;
    dlg.LeftPanel()->GetWindowRect(&left);
    dlg.ScreenToClient(&left);
    const QPoint probe(left.left + 20, left.top + 20);
    ASSERT_TRUE(dlg.Wall().Pane(0).GetWidget()->geometry().contains(probe));
    const QImage pane = dlg.Wall().Pane(0).GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grab.pixel(probe), pane.pixel(probe - dlg.Wall().Pane(0).GetWidget()->geometry().topLeft()));
    // Esc through the main window, then the menu command twice.
    vx::ui::MSG esc{};
    esc.message = vx::ui::WM_KEYDOWN;
    esc.wParam = 27;
    EXPECT_TRUE(dlg.PreTranslateMessage(&esc));
    EXPECT_FALSE(dlg.Wall().FullScreen());
    EXPECT_EQ(dlg.Wall().Pane(0).GetWidget()->geometry(), normal);
    dlg.SendMessage(vx::ui::WM_COMMAND, 32776, 0);
    EXPECT_TRUE(dlg.Wall().FullScreen());
    dlg.SendMessage(vx::ui::WM_USER + 2020, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(0)), 0);
    EXPECT_FALSE(dlg.Wall().FullScreen());
    EXPECT_EQ(dlg.Wall().Pane(0).GetWidget()->geometry(), normal);
    EXPECT_TRUE(dlg.Wall().Entry(0).open);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A live channel dragged from pane 3 onto pane 5 shows there without a new link; pane 3 is
// empty; a drop on its own pane changes nothing; talk and the preset cycle go with it.
TEST_F(ShellCommands, AMovedChannelTakesItsStreamTalkAndPresetCycle) {
  Home(vx::sim::ClipDir() + "/stream.h264");
  std::ofstream(folder_ + kPresetCycleFile)
      << "[" << ServerId(0) << ":04]\r\nPresetCount=1\r\nPreset001=2\r\nStaySecond001=30\r\n";
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(3).open; }));
    dlg.SendMessage(kBitmapButtonUp, 706, 0);  // 36 panes: pane 5 is shown
    Node* node = dlg.Wall().Entry(3).node;
    const std::size_t links = StreamRequests().size();
    dlg.MovePaneAssignment(node, 3);
    EXPECT_TRUE(dlg.Wall().Entry(3).open);
    dlg.ToggleTalk(3);
    ASSERT_FALSE(sim.WaitForLog({"talk_request"}, 1, 10000).empty());
    ASSERT_TRUE(Until([&] { return dlg.TalkingPane() == 3; }));
    dlg.StartPanePresetCycle(3);
    ASSERT_EQ(dlg.Presets().List(3).size(), 1u);
    vx::ui::CRect pane;
    dlg.Wall().Pane(5).GetWindowRect(&pane);
    dlg.ScreenToClient(&pane);
    dlg.DropNodeOnPane(pane.CenterPoint(), dlg.DeviceTreeCtrl()->GetItemData(dlg.Tree().ItemOfNode(node)));
    EXPECT_FALSE(dlg.Wall().Entry(3).Assigned());
    EXPECT_FALSE(dlg.Wall().Entry(3).talk);
    ASSERT_TRUE(dlg.Wall().Entry(5).open);
    EXPECT_EQ(dlg.Wall().Entry(5).channel, 3);
    EXPECT_TRUE(dlg.Wall().Entry(5).talk);
    EXPECT_EQ(dlg.TalkingPane(), 5);
    EXPECT_TRUE(dlg.Presets().Running(5));
    EXPECT_EQ(dlg.Presets().Timer(5), 1105u);
    EXPECT_EQ(dlg.Presets().List(5).size(), 1u);
    EXPECT_TRUE(dlg.Presets().List(3).empty());
    const int base = dlg.Wall().Pane(5).VideoArea().presenter()->PresentCount();
    ASSERT_TRUE(Until([&] { return dlg.Wall().Pane(5).VideoArea().presenter()->PresentCount() > base + 2; }));
    EXPECT_EQ(StreamRequests().size(), links);  // the same link
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Sound follows the selected pane; a volume above 100 is ignored; a second talk ends the first
// at its device before it opens its own.
TEST_F(ShellCommands, SoundVolumeAndOneTalkAtATime) {
  Home(vx::sim::ClipDir() + "/stream.h264");
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(1).open; }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    auto volume = [&](int channel) {
      int v = -1;
      auto& ch = device->Channel(channel);
      vx::MutexGuard guard(ch.display_lock);
      if (auto p = ch.player.load()) VEXAPLAYER_GetVolume(p, &v);
      return v;
    };
    dlg.SendMessage(kBitmapButtonUp, 908, 0);
    EXPECT_FALSE(dlg.SoundOff());
    EXPECT_TRUE(dlg.Wall().Entry(0).sound);
    EXPECT_EQ(dlg.GetPaneState(0, 2), 1);
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(1)), 1);
    EXPECT_FALSE(dlg.Wall().Entry(0).sound);
    EXPECT_TRUE(dlg.Wall().Entry(1).sound);
    dlg.ApplyVolume(40);
    EXPECT_EQ(volume(1), 4000);
    dlg.ApplyVolume(150);
    EXPECT_EQ(volume(1), 4000);
    dlg.SendMessage(kBitmapButtonUp, 908, 0);
    EXPECT_FALSE(dlg.Wall().Entry(1).sound);
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(0)), 1);
    EXPECT_FALSE(dlg.Wall().Entry(0).sound);  // sound off: selection moves none

    dlg.SendMessage(kBitmapButtonUp, 909, 0);
    ASSERT_FALSE(sim.WaitForLog({"talk_request"}, 1, 10000).empty());
    EXPECT_EQ(dlg.TalkingPane(), 0);
    dlg.ToggleTalk(1);
    EXPECT_EQ(dlg.TalkingPane(), 1);
    EXPECT_FALSE(dlg.Wall().Entry(0).talk);
    ASSERT_EQ(sim.WaitForLog({"talk_request"}, 2, 10000).size(), 2u);
    // The first talk's connection is closed by the client (two connections' threads at the
    // device log in no fixed order, so only the close itself is checked).
    ASSERT_FALSE(sim.WaitForLog({"talk_closed", "\"conn\":1"}, 1, 10000).empty());
    EXPECT_TRUE(sim.LogWith({"talk_closed", "\"conn\":2"}).empty());
    dlg.ToggleTalk(1);
    EXPECT_EQ(dlg.TalkingPane(), -1);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Disconnecting every pane closes every link; ApplyBufferCount reaches every open player; with
// connecting every pane, every assigned pane is live again.
TEST_F(ShellCommands, DisconnectAllAndTheBufferCount) {
  Home(vx::sim::ClipDir() + "/stream.h264");
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(3).open; }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    dlg.ApplyBufferCount(7);
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      int queued = 0, minimum = 0, maximum = 0;
      auto& ch = device->Channel(c);
      vx::MutexGuard guard(ch.display_lock);
      ASSERT_EQ(VEXAPLAYER_GetBuffer(ch.player.load(), &queued, &minimum, &maximum), 0);
      EXPECT_EQ(minimum, 7);
    }
    dlg.Live().DisconnectAll();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(dlg.Wall().Entry(i).open);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(device->IsChannelOpen(c), 0);
    dlg.Live().ConnectAll();
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(1).open && dlg.Wall().Entry(2).open && dlg.Wall().Entry(3).open; }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

devices::CyclePage Page(const char16_t* name, vx::u32 panes, vx::u32 dwell, std::vector<int> channels) {
  devices::CyclePage p{};
  p.one = 1;
  p.encoding = 1;
  for (int i = 0; name[i] && i < 63; ++i) p.name[i] = name[i];
  p.pane_count = panes;
  p.dwell_seconds = dwell;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const std::string id = ServerId(0);
    std::memcpy(p.panes[i].server_id, id.data(), 32);
    p.panes[i].channel = vx::u32(channels[i]);
  }
  return p;
}

// Three pages of 10 s (one with dwell 0, one of 9 panes) cycle 1, 2, 3, 1 on the test clock;
// stopping restores the own assignment live and the stored layout; WindowSetting.cfg keeps the
// pre-cycle assignment, also when the client closes while cycling.
TEST_F(ShellCommands, CyclingShowsEachPageForItsDwellAndStopRestoresTheWall) {
  Home(vx::sim::ClipDir() + "/stream.h264", 1);
  vx::ui::testing::UseTestTimerClock(true);
  RunClient([&](CVexaImageClientDlg& dlg) {
    Advance(10);  // the login timer (10 ms at least)
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    ASSERT_TRUE(dlg.Stores().WriteCyclePages({Page(u"one", 1, 10, {1}), Page(u"two", 9, 10, {2}), Page(u"three", 1, 0, {3})}));
    EXPECT_EQ(dlg.LoadCycleSets(), 1);
    EXPECT_TRUE(dlg.Button(951)->IsWindowEnabled());
    EXPECT_EQ(StreamRequests(), std::vector<int>{0});
    dlg.SendMessage(kBitmapButtonUp, 951, 0);
    EXPECT_TRUE(dlg.Cycles().Cycling());
    EXPECT_EQ(dlg.Cycles().PageName(), u"one");
    EXPECT_EQ(dlg.LeftPanel()->ValueText(1355), u"one");
    EXPECT_EQ(dlg.Wall().Count(), 1);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    Advance(9999);
    EXPECT_EQ(dlg.Cycles().Index(), 0);
    Advance(1);
    EXPECT_EQ(dlg.Cycles().Index(), 1);
    EXPECT_EQ(dlg.Wall().Count(), 9);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    Advance(10000);
    EXPECT_EQ(dlg.Cycles().Index(), 2);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    Advance(9999);  // dwell 0 stays 10 s
    EXPECT_EQ(dlg.Cycles().Index(), 2);
    Advance(1);
    EXPECT_EQ(dlg.Cycles().Index(), 0);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    EXPECT_EQ(StreamRequests(), (std::vector<int>{0, 1, 2, 3, 1}));
    dlg.SendMessage(kBitmapButtonUp, 951, 0);
    EXPECT_FALSE(dlg.Cycles().Cycling());
    EXPECT_EQ(dlg.Cycles().Index(), -1);
    EXPECT_EQ(dlg.Wall().Count(), 4);
    EXPECT_EQ(dlg.LeftPanel()->ValueText(1355), u"None");
    EXPECT_EQ(dlg.Wall().Entry(0).channel, 0);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    EXPECT_EQ(StreamRequests().back(), 0);
    // Closed while cycling: the file keeps the assignment from before.
    dlg.SendMessage(kBitmapButtonUp, 951, 0);
    EXPECT_EQ(dlg.Wall().Entry(0).channel, 1);
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const auto saved = settings::ReadWindowSetting(folder_ + settings::kWindowSettingFile);
  EXPECT_EQ(std::string(saved.panes[0].server_id, 32), ServerId(0));
  EXPECT_EQ(saved.panes[0].channel, 0u);
}

// Pages by hand: the next page from the own assignment shows snapshots and opens no link; the
// previous page from the first returns to the own assignment with every pane closed.
TEST_F(ShellCommands, PagesByHandShowSnapshotsOnly) {
  Home(vx::sim::ClipDir() + "/stream.h264", 1, true);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    ASSERT_TRUE(dlg.Stores().WriteCyclePages({Page(u"one", 4, 10, {1, 2}), Page(u"two", 4, 10, {3})}));
    dlg.LoadCycleSets();
    dlg.Cycles().UpdateButtons();
    EXPECT_FALSE(dlg.Button(950)->IsWindowEnabled());
    EXPECT_TRUE(dlg.Button(952)->IsWindowEnabled());
    const std::size_t links = StreamRequests().size();
    const std::size_t snapshots = sim.LogWith({"param_get", "\"type\":65781"}).size();
    dlg.SendMessage(kBitmapButtonUp, 952, 0);
    EXPECT_EQ(dlg.Cycles().Index(), 0);
    EXPECT_EQ(dlg.Wall().Entry(0).channel, 1);
    EXPECT_EQ(dlg.Wall().Entry(1).channel, 2);
    EXPECT_TRUE(dlg.Button(950)->IsWindowEnabled());
    ASSERT_GE(sim.WaitForLog({"param_get", "\"type\":65781"}, snapshots + 2, 10000).size(), snapshots + 2);
    EXPECT_FALSE(dlg.Wall().Entry(0).open);
    EXPECT_EQ(StreamRequests().size(), links);
    dlg.SendMessage(kBitmapButtonUp, 950, 0);
    EXPECT_EQ(dlg.Cycles().Index(), -1);
    EXPECT_EQ(dlg.Wall().Entry(0).channel, 0);
    for (int i = 0; i < kPanes; ++i) EXPECT_FALSE(dlg.Wall().Entry(i).open);
    EXPECT_EQ(StreamRequests().size(), links);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Presets 1 (5 s) and 4 (10 s): PTZ 31 with 1, then 4 at 5 s, then 1 at 15 s; a preset cycle on
// a closed stream sends nothing and stays marked running.
TEST_F(ShellCommands, APresetCycleVisitsEachPresetForItsStay) {
  Home(vx::sim::ClipDir() + "/stream.h264", 2);
  std::ofstream(folder_ + kPresetCycleFile)
      << "[" << ServerId(0) << ":01]\r\nPresetCount=2\r\nPreset001=1\r\nStaySecond001=5\r\n"
      << "Preset002=4\r\nStaySecond002=10\r\n[" << ServerId(0) << ":02]\r\nPresetCount=1\r\n"
      << "Preset001=3\r\nStaySecond001=5\r\n";
  vx::ui::testing::UseTestTimerClock(true);
  auto presets = [&] {
    std::vector<std::string> out;
    for (const auto& line : sim.LogWith({"param_set", "\"type\":65826"})) out.push_back(vx::sim::JsonString(line, "data"));
    return out;
  };
  const std::string one = "1f00000001000000", four = "1f00000004000000";
  RunClient([&](CVexaImageClientDlg& dlg) {
    Advance(10);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(1).open; }));
    dlg.Live().Close(1);
    dlg.StartPanePresetCycle(1);
    EXPECT_TRUE(dlg.Presets().Running(1));
    EXPECT_EQ(dlg.Presets().Timer(1), 0u);
    dlg.StartPanePresetCycle(0);
    ASSERT_EQ(dlg.Presets().List(0).size(), 2u);
    EXPECT_EQ(dlg.Presets().Timer(0), 1100u);
    ASSERT_EQ(sim.WaitForLog({"param_set", "\"type\":65826"}, 1, 10000).size(), 1u);
    Advance(4999);
    EXPECT_EQ(presets(), std::vector<std::string>{one});
    Advance(1);
    ASSERT_EQ(sim.WaitForLog({"param_set", "\"type\":65826"}, 2, 10000).size(), 2u);
    Advance(9999);
    EXPECT_EQ(presets().size(), 2u);
    Advance(1);
    ASSERT_EQ(sim.WaitForLog({"param_set", "\"type\":65826"}, 3, 10000).size(), 3u);
    EXPECT_EQ(presets(), (std::vector<std::string>{one, four, one}));
    EXPECT_EQ(vx::sim::JsonInt(sim.LogWith({"param_set", "\"type\":65826"})[0], "channel"), 0);
    dlg.Presets().Stop(0);
    Advance(20000);
    EXPECT_EQ(presets().size(), 3u);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Chooses a command from the pane's channel menu.
void ChoosePaneCommand(CVexaImageClientDlg& dlg, int pane, vx::u32 command) {
  vx::ui::SetPopupMenuHook([command](QMenu&) { return command; });
  dlg.SendMessage(vx::ui::kPaneRClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(pane)), 0);
  vx::ui::SetPopupMenuHook(nullptr);
}

bool Manual(CVexaImageClientDlg& dlg, int channel) {
  auto device = dlg.Tree().DeviceOf(dlg.Tree().FindChannelNode(ServerId(0).c_str(), channel));
  if (!device) return false;
  auto& ch = device->Channel(channel);
  vx::MutexGuard guard(ch.display_lock);
  return ch.current.manual || ch.pending.manual;
}

// Capture, Start and Stop Record, Delete preview window from a pane's menu and over the page:
// the page's capture writes one file per open pane and skips the closed one.
TEST_F(ShellCommands, ChannelMenuCommandsActOnThePaneAndOnThePage) {
  Home(StillClip("smptebars"), 3);
  RunClient([&](CVexaImageClientDlg& dlg) {
    auto presented = [&](int i) { return dlg.Wall().Entry(i).open && dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount() > 2; };
    ASSERT_TRUE(Until([&] { return presented(0) && presented(1) && presented(2); }));
    dlg.Live().Close(2);
    ChoosePaneCommand(dlg, 1, 32787);
    EXPECT_EQ(Pictures().size(), 1u);
    dlg.SendMessage(vx::ui::WM_COMMAND, 32847, 0);  // Page control: Capture
    EXPECT_EQ(Pictures().size(), 3u);
    ChoosePaneCommand(dlg, 0, 32785);
    EXPECT_TRUE(Manual(dlg, 0));
    EXPECT_FALSE(Manual(dlg, 1));
    ChoosePaneCommand(dlg, 0, 32786);
    EXPECT_FALSE(Manual(dlg, 0));
    dlg.SendMessage(vx::ui::WM_COMMAND, 32845, 0);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(Manual(dlg, c)) << c;
    dlg.SendMessage(vx::ui::WM_COMMAND, 32846, 0);
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(Manual(dlg, c)) << c;
    ChoosePaneCommand(dlg, 1, 32841);
    EXPECT_FALSE(dlg.Wall().Entry(1).node);
    EXPECT_FALSE(dlg.Wall().Entry(1).open);
    EXPECT_TRUE(dlg.Wall().Entry(0).node);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Kept as designed: the menu of a pane that shows a camera stops a running cycle; an empty
// pane's menu leaves it running.
TEST_F(ShellCommands, APanesMenuStopsARunningCycle) {
  Home(StillClip("smptebars"), 1);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    ASSERT_TRUE(dlg.Stores().WriteCyclePages({Page(u"one", 4, 10, {1})}));
    dlg.LoadCycleSets();
    dlg.Cycles().Start();
    ASSERT_TRUE(dlg.Cycles().Cycling());
    ChoosePaneCommand(dlg, 3, 0);
    EXPECT_TRUE(dlg.Cycles().Cycling());
    ChoosePaneCommand(dlg, 0, 0);
    EXPECT_FALSE(dlg.Cycles().Cycling());
    EXPECT_EQ(dlg.Wall().Entry(0).channel, 0);  // the operator's own assignment is back
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// 941 starts and stops the selected pane's preset cycle, its check following; 940 opens the
// preset list of the pane's channel; neither does anything for an empty pane.
TEST_F(ShellCommands, PresetCycleButtonsActOnTheSelectedPane) {
  Home(StillClip("smptebars"), 1);
  std::ofstream(folder_ + kPresetCycleFile)
      << "[" << ServerId(0) << ":01]\r\nPresetCount=1\r\nPreset001=6\r\nStaySecond001=5\r\n";
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(1)), 1);
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 940, 0);
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 941, 1);
    EXPECT_TRUE(other_dialogs_.empty());
    EXPECT_FALSE(dlg.Presets().Running(1));
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(0)), 1);
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 941, 1);
    EXPECT_TRUE(dlg.Presets().Running(0));
    EXPECT_TRUE(dlg.Control().SelectedPresetCycleRunning());
    EXPECT_TRUE(dlg.ControlPage().Button(941)->GetCheck());
    ASSERT_EQ(sim.WaitForLog({"param_set", "\"type\":65826"}, 1, 10000).size(), 1u);
    EXPECT_EQ(vx::sim::JsonString(sim.LogWith({"param_set", "\"type\":65826"})[0], "data"), "1f00000006000000");
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 941, 0);
    EXPECT_FALSE(dlg.Presets().Running(0));
    EXPECT_FALSE(dlg.ControlPage().Button(941)->GetCheck());
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 940, 0);
    EXPECT_EQ(other_dialogs_, std::vector<std::string>{"IDD_PRESETCYCLE_DLG"});
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

}  // namespace
}  // namespace shell::testing
