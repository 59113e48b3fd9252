// The wall: each layout's panes where the grid puts them, each showing its channel's picture
// (against ffmpeg's decode scaled to the pane), a moving channel that moves, and the saved
// assignment read and written as whole records.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "image_psnr.h"
#include "command_output.h"
#include "h264_feeder.h"
#include "settings/window_setting.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "simple_controls.h"
#include "skin_buttons.h"
#include "client_base/ini_file.h"
#include "client_base/skin_files.h"
#include "still_clips.h"
#include "stream_clips.h"

namespace shell::testing {
namespace {

using devices::testing::Reference;
using devices::testing::StillClip;

struct Rect {
  int x, y, w, h;
};

// The grid as the layout rule gives it, typed here from the rule: k = the side of the square
// count (else 6), cells of (W - 2(k+1)) / k by (H - 2(k+1)) / k, 2-pixel gaps, v + 0.5 cut.
std::vector<Rect> Grid(int left, int top, int width, int height, int count) {
  int k = 6;
  for (int s = 1; s <= 5; ++s)
    if (s * s == count) k = s;
  const double w = (width - 2.0 * (k + 1)) / k, h = (height - 2.0 * (k + 1)) / k;
  std::vector<Rect> out;
  for (int i = 0; i < k * k; ++i) {
    const int c = i % k, r = i / k;
    out.push_back({left + 2 + int(c * w + 2 * c + 0.5), top + 2 + int(r * h + 2 * r + 0.5), int(w + 0.5),
                   int(h + 0.5)});
  }
  return out;
}

class ShellWall : public ShellFixture {
 protected:
  void StartDevices(const std::vector<std::pair<int, std::string>>& devices) {
    TestHome home;
    int n = 0;
    for (const auto& [channels, clip] : devices) {
      sims.push_back(std::make_unique<vx::sim::PySimulator>("devsim.py"));
      auto& sim = *sims.back();
      ASSERT_TRUE(sim.running());
      ASSERT_TRUE(sim.Steer(R"({"cmd":"set","channels":)" + std::to_string(channels) + "}"));
      // Five pictures a second: each layout waits for two new ones in every pane, and 36
      // panes at a faster pace only cost the decoding, which proves nothing more here.
      ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 200, 100000)));
      TestServer s;
      s.name = "dev" + std::to_string(++n);
      s.port = sim.Port();
      s.channels = channels;
      home.servers.push_back(s);
      clips.push_back(clip);
    }
    home.image_count = image_count;
    home.panes_filled = 36;
    MakeHome(home);
  }
  // Waits until every shown pane is open, then until each has had two new pictures. Pictures
  // reach a pane's presenter straight from the device, its opening by way of two posted
  // messages: on a loaded machine the pictures come first, and the pane shows them once open.
  bool WaitForPictures(CVexaImageClientDlg& dlg, int panes) {
    if (!Until([&] {
          for (int i = 0; i < panes; ++i)
            if (!dlg.Wall().Entry(i).open) return false;
          return true;
        }))
      return false;
    std::vector<int> base;
    for (int i = 0; i < panes; ++i) base.push_back(dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount());
    return Until([&] {
      for (int i = 0; i < panes; ++i)
        if (dlg.Wall().Pane(i).VideoArea().presenter()->PresentCount() < base[std::size_t(i)] + 2) return false;
      return true;
    });  // the fixture's hang guard: 36 panes decode slowly under ThreadSanitizer on a loaded machine
  }
  // The clip a pane shows: panes are filled server by server, channel by channel.
  std::string ClipOfPane(int i) {
    int at = 0;
    for (std::size_t s = 0; s < clips.size(); ++s) {
      const int channels = s < 2 ? 16 : 4;
      if (i < at + channels) return clips[s];
      at += channels;
    }
    return {};
  }
  void CheckLayout(CVexaImageClientDlg& dlg, int count) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(WaitForPictures(dlg, count));
    QApplication::processEvents();
    const QImage grab = dlg.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const vx::ui::SkinLayout& l = vx::ui::GlobalSkinLayout();  // scale 1 on the 1024 x 768 screen
    const auto grid = Grid(l.imageleft, l.imagetop, l.imageright - l.imageleft, l.imagebottom - l.imagetop, count);
    ASSERT_EQ(int(grid.size()), count);
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const Rect& r = grid[std::size_t(i)];
      const QRect pane = dlg.Wall().Pane(i).GetWidget()->geometry();
      EXPECT_EQ(pane, QRect(r.x, r.y, r.w, r.h));
      const int area_h = r.h - dlg.Wall().Pane(i).PaneBar()->Height();
      const QImage shown = grab.copy(r.x, r.y, r.w, area_h);
      EXPECT_GT(vx::ui::testing::Psnr(shown, Reference(ClipOfPane(i), r.w, area_h), 3), 24.0);
    }
  }
  std::vector<std::unique_ptr<vx::sim::PySimulator>> sims;
  std::vector<std::string> clips;
  int image_count = 7;
};

TEST_F(ShellWall, EveryLayoutShowsEachChannelInItsPlace) {
  StartDevices({{16, StillClip("smptebars")}, {16, StillClip("rgbtestsrc")}, {4, StillClip("pal75bars")}});
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_EQ(dlg.Wall().Count(), 36);  // ImageCount 7 lays out 36 panes
    CheckLayout(dlg, 36);
    for (int count : {1, 4, 9, 16, 25, 36}) {
      dlg.SetLayout(count, true);
      CheckLayout(dlg, count);
      for (int i = count; i < 36; ++i) EXPECT_FALSE(dlg.Wall().Pane(i).IsWindowVisible());
    }
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()).ReadInt("DISPLAY", "ImageCount", 0), 36);
}

TEST_F(ShellWall, AMovingChannelChangesBetweenGrabs) {
  image_count = 4;
  StartDevices({{4, devices::testing::ClipFolder() + "/stream.h264"}});
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(WaitForPictures(dlg, 4));
    const QRect area = dlg.Wall().Pane(0).VideoArea().GetWidget()->geometry().translated(dlg.Wall().Pane(0).GetWidget()->pos());
    const QImage first = dlg.GetWidget()->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(WaitForPictures(dlg, 1));
    ASSERT_TRUE(WaitForPictures(dlg, 1));
    const QImage second = dlg.GetWidget()->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(vx::ui::testing::Psnr(first, second, 0), 40.0);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Whole records only: a short file fills the panes it holds; a pane naming a channel the tree
// does not have (or an unknown server) stays empty; closing writes all 36 records.
TEST_F(ShellWall, TheSavedAssignmentIsReadAsWholeRecordsAndWrittenWhole) {
  TestHome home;
  TestServer s;
  s.port = 1;  // never reached: nothing connects at start
  home.servers = {s};
  home.login_on_start = home.connect_on_start = false;
  MakeHome(home);
  std::string bytes;
  auto record = [&](const std::string& id, vx::u32 channel) {
    bytes += id;
    for (int b = 0; b < 4; ++b) bytes.push_back(char(channel >> (8 * b) & 0xFF));
  };
  record(ServerId(0), 2);
  record(ServerId(0), 9);                              // no such channel
  record("U0000000000000000000000000000009", 0);       // no such server
  record(ServerId(0), 3);
  bytes += std::string(20, 'x');                        // a cut-off fifth record
  std::ofstream(folder_ + settings::kWindowSettingFile, std::ios::binary | std::ios::trunc) << bytes;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_TRUE(dlg.Wall().Entry(0).Assigned());
    EXPECT_EQ(dlg.Wall().Entry(0).channel, 2);
    EXPECT_FALSE(dlg.Wall().Entry(1).Assigned());
    EXPECT_FALSE(dlg.Wall().Entry(2).Assigned());
    EXPECT_TRUE(dlg.Wall().Entry(3).Assigned());
    EXPECT_FALSE(dlg.Wall().Entry(4).Assigned());
    EXPECT_EQ(dlg.GetPaneCaption(0), u"devsim - Camera 03");
    EXPECT_EQ(dlg.GetPaneCaption(1), u"Not Assigned");
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const std::string saved = ReadFile(settings::kWindowSettingFile);
  ASSERT_EQ(saved.size(), 1296u);
  const settings::WindowSetting w = settings::ParseWindowSetting(saved);
  EXPECT_EQ(std::string(w.panes[0].server_id, 32), ServerId(0));
  EXPECT_EQ(w.panes[3].channel, 3u);
  EXPECT_TRUE(settings::IsEmptyPane(w.panes[1]) && settings::IsEmptyPane(w.panes[2]));
}

}  // namespace
}  // namespace shell::testing

namespace shell::testing {
namespace {

// Selection, single-pane view and the buttons by pane, without a device.
TEST_F(ShellWall, SelectionSinglePaneViewAndButtonsByPane) {
  TestHome home;
  TestServer s;
  s.port = 1;
  home.servers = {s};
  home.login_on_start = home.connect_on_start = false;
  home.image_count = 36;
  home.panes_filled = 2;
  MakeHome(home);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(12)), 0);
    EXPECT_EQ(dlg.Wall().Selected(), 12);
    dlg.SetLayout(9, false);
    EXPECT_EQ(dlg.Wall().Selected(), 0);  // pane 12 is not shown with 9 panes
    // A hidden pane cannot be selected.
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(20)), 0);
    EXPECT_EQ(dlg.Wall().Selected(), 0);
    // Single-pane view: the selected pane alone, 2 pixels inside the wall; a click elsewhere
    // changes nothing; the double-click returns to the grid.
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(1)), 0);
    dlg.SendMessage(vx::ui::kPaneDblClk, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(1)), 0);
    const vx::ui::CRect wall = dlg.Wall().Rect();
    EXPECT_EQ(dlg.Wall().Pane(1).GetWidget()->geometry(), QRect(wall.left + 2, wall.top + 2, wall.Width() - 4, wall.Height() - 4));
    for (int i = 0; i < 36; ++i)
      if (i != 1) { EXPECT_FALSE(dlg.Wall().Pane(i).IsWindowVisible()) << i; }
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(0)), 0);
    EXPECT_EQ(dlg.Wall().Selected(), 1);
    dlg.SendMessage(vx::ui::kPaneDblClk, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(1)), 0);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(dlg.Wall().Pane(i).IsWindowVisible()) << i;
    // Buttons by pane: an assigned pane without a device may log in and connect; an empty one
    // may do neither; buttons of later work stay disabled.
    EXPECT_TRUE(dlg.Button(904)->IsWindowEnabled());
    EXPECT_FALSE(dlg.Button(905)->IsWindowEnabled());
    EXPECT_TRUE(dlg.Button(901)->IsWindowEnabled());
    EXPECT_FALSE(dlg.Button(902)->IsWindowEnabled());
    EXPECT_FALSE(dlg.Button(906)->IsWindowEnabled());
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(5)), 0);
    for (int id : {901, 902, 904, 905}) EXPECT_FALSE(dlg.Button(id)->IsWindowEnabled()) << id;
    for (int id : {701, 706}) EXPECT_TRUE(dlg.Button(id)->IsWindowEnabled()) << id;
    // Pane bars off: the video area fills the pane; on again: the bar is back below it.
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 802, 0);
    EXPECT_FALSE(dlg.Wall().Pane(0).PaneBar());
    EXPECT_EQ(dlg.Wall().Pane(0).VideoArea().GetWidget()->size(), dlg.Wall().Pane(0).GetWidget()->size());
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 802, 0);
    ASSERT_TRUE(dlg.Wall().Pane(0).PaneBar());
    EXPECT_EQ(dlg.Wall().Pane(0).VideoArea().GetWidget()->height(),
              dlg.Wall().Pane(0).GetWidget()->height() - dlg.Wall().Pane(0).PaneBar()->Height());
    // Each button's tip is its language text.
    const auto& tools = dlg.Tips()->Tools();
    ASSERT_TRUE(tools.count(dlg.Button(701)->GetSafeHwnd()));
    EXPECT_EQ(tools.at(dlg.Button(701)->GetSafeHwnd()).text, u"One screen");
    EXPECT_EQ(tools.at(dlg.Button(904)->GetSafeHwnd()).text, u"Connect Image");
    EXPECT_EQ(tools.at(dlg.Button(601)->GetSafeHwnd()).text, u"Close");
    const auto& bar_tips = dlg.Wall().Pane(0).PaneBar()->Tips()->Tools();
    EXPECT_EQ(bar_tips.at(dlg.Wall().Pane(0).PaneBar()->FlipButton()->GetSafeHwnd()).text, u"Flip");
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

}  // namespace
}  // namespace shell::testing
