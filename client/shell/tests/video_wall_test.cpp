// The wall's windows without the main window: the panes' places for each layout, one pane over
// the wall, full screen, a page's layout, the bars taken off and given back, and which pane a
// point or a window is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <vector>

#include "recording_parent.h"
#include "shell_fixture.h"
#include "video_wall.h"

namespace shell::testing {
namespace {

using vx::ui::CPoint;
using vx::ui::CRect;

class Answers final : public vx::ui::testing::RecordingParent, public vx::ui::PaneOwner {
 public:
  Answers() : RecordingParent(1024, 768) {}
  std::u16string PaneCaption(vx::ui::CVideoPaneDlg&) override { return u"Gate - Door"; }
  int SetPaneState(vx::ui::CVideoPaneDlg&, int, int) override { return 0; }
};

class VideoWallTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    VideoWall::Calls calls;
    calls.rect = [](bool full_screen) { return full_screen ? CRect(0, 0, 1024, 768) : CRect(100, 50, 900, 650); };
    calls.follow_up = [this](int value) { follow_ups.push_back(value); };
    wall = std::make_unique<VideoWall>(std::move(calls));
    wall->Create(&window, &window);
    QApplication::processEvents();
  }
  void TearDown() override {
    wall.reset();
    ShellFixture::TearDown();
  }
  CRect Place(int pane) {
    const QRect r = wall->Pane(pane).GetWidget()->geometry();
    return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
  }
  bool Shown(int pane) { return wall->Pane(pane).IsWindowVisible() != 0; }
  // The grid of k x k cells of the rectangle, 2-pixel gaps, halves rounded up.
  static CRect Cell(const CRect& r, int k, int i) {
    const double w = (r.Width() - 2.0 * (k + 1)) / k, h = (r.Height() - 2.0 * (k + 1)) / k;
    const int c = i % k, row = i / k;
    const int x = r.left + 2 + int(c * w + 2 * c + 0.5), y = r.top + 2 + int(row * h + 2 * row + 0.5);
    return CRect(x, y, x + int(w + 0.5), y + int(h + 0.5));
  }

  Answers window;
  std::vector<int> follow_ups;
  std::unique_ptr<VideoWall> wall;
};

TEST_F(VideoWallTest, EachLayoutPlacesItsPanesInTheGridAndHidesTheRest) {
  const struct {
    int count, side;
  } cases[] = {{1, 1}, {4, 2}, {9, 3}, {16, 4}, {25, 5}, {36, 6}, {7, 6}, {0, 6}};
  const CRect rect(100, 50, 900, 650);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    wall->SetCount(c.count);
    EXPECT_EQ(wall->Count(), c.side * c.side);
    for (int i = 0; i < kPanes; ++i) {
      EXPECT_EQ(Shown(i), i < c.side * c.side) << i;
      if (i < c.side * c.side) {
        EXPECT_EQ(Place(i), Cell(rect, c.side, i)) << i;
      }
    }
  }
  EXPECT_TRUE(follow_ups.empty());
}

TEST_F(VideoWallTest, OnePaneFillsTheWallAndTheGridComesBackWithItsFollowUp) {
  wall->SetCount(9);
  ASSERT_TRUE(wall->Table().Select(4));
  wall->ToggleSinglePane(7);
  for (int i = 0; i < kPanes; ++i) EXPECT_EQ(Shown(i), i == 4) << i;
  EXPECT_EQ(Place(4), CRect(102, 52, 898, 648));
  EXPECT_TRUE(follow_ups.empty());  // no follow-up for the one pane
  wall->ToggleSinglePane(7);
  EXPECT_EQ(follow_ups, std::vector<int>{7});
  for (int i = 0; i < kPanes; ++i) EXPECT_EQ(Shown(i), i < 9) << i;
  // A selected pane past the layout gives way to the first.
  ASSERT_TRUE(wall->Table().Select(20));
  wall->SetCount(4);
  EXPECT_EQ(wall->Selected(), 0);
}

TEST_F(VideoWallTest, FullScreenLaysThePanesOverTheScreenAndBack) {
  wall->SetCount(4);
  wall->SetFullScreen(true);
  EXPECT_TRUE(wall->FullScreen());
  EXPECT_EQ(wall->Rect(), CRect(0, 0, 1024, 768));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Place(i), Cell(CRect(0, 0, 1024, 768), 2, i)) << i;
  wall->SetFullScreen(false);
  EXPECT_EQ(wall->Rect(), CRect(100, 50, 900, 650));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Place(i), Cell(CRect(100, 50, 900, 650), 2, i)) << i;
}

TEST_F(VideoWallTest, APagesLayoutEndsOnePaneViewAndCountsPastTheRangeAreThirtySix) {
  const struct {
    int page, count;
  } cases[] = {{4, 4}, {0, 36}, {37, 36}, {16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    wall->ToggleSinglePane(0);
    ASSERT_TRUE(wall->Table().SinglePane());
    wall->ShowLayout(c.page);
    EXPECT_FALSE(wall->Table().SinglePane());
    EXPECT_EQ(wall->Count(), c.count);
    EXPECT_TRUE(Shown(c.count - 1));
  }
}

TEST_F(VideoWallTest, TheBarsComeOffAndBack) {
  std::vector<vx::ui::CPaneBarDlg*> bars;
  for (int i = 0; i < kPanes; ++i) bars.push_back(wall->Pane(i).PaneBar());
  ASSERT_NE(bars[0], nullptr);
  wall->ToggleBars();
  EXPECT_FALSE(wall->BarsShown());
  for (int i = 0; i < kPanes; ++i) {
    EXPECT_EQ(wall->Pane(i).PaneBar(), nullptr) << i;
    EXPECT_FALSE(bars[std::size_t(i)]->IsWindowVisible()) << i;
  }
  wall->ToggleBars();
  for (int i = 0; i < kPanes; ++i) EXPECT_EQ(wall->Pane(i).PaneBar(), bars[std::size_t(i)]) << i;
}

TEST_F(VideoWallTest, APointOrAWindowNamesItsShownPane) {
  wall->SetCount(4);
  const CRect third = Cell(CRect(100, 50, 900, 650), 2, 3);
  EXPECT_EQ(wall->PaneAt(CPoint(third.left + 10, third.top + 10)), 3);
  EXPECT_EQ(wall->PaneAt(CPoint(101, 51)), -1);  // the gap around the cells
  EXPECT_EQ(wall->PaneAt(CPoint(20, 20)), -1);    // beside the wall
  EXPECT_EQ(wall->IndexOf(reinterpret_cast<vx::ui::WPARAM>(&wall->Pane(35))), 35);
  EXPECT_EQ(wall->IndexOf(reinterpret_cast<vx::ui::WPARAM>(&window)), -1);
  // A hidden pane holds no point: where pane 0 was, the one pane over the wall is found.
  ASSERT_TRUE(wall->Table().Select(3));
  wall->ToggleSinglePane(0);
  EXPECT_EQ(wall->PaneAt(CPoint(102 + 5, 52 + 5)), 3);
}

}  // namespace
}  // namespace shell::testing
