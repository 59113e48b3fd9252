// The weekly schedule grid: cells by mouse, the 21 schedule words, the paint.
#include "schedule_grid.h"

#include <gtest/gtest.h>

#include "recording_parent.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

// A 600 x 160 control gives rows of 20 pixels, the first being the header. InitLayout runs after
// Create because it needs the client rectangle.
class ScheduleGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(grid.Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 160), &parent, 100));
    grid.InitLayout();
  }
  // Sends the press alone, so the drag stays open for Move until Release is called.
  void Press(int cell, UINT keys = MK_LBUTTON) { Press(grid.CellRect(cell).CenterPoint(), keys); }
  void Press(CPoint p, UINT keys = MK_LBUTTON) {
    grid.SendMessage(WM_LBUTTONDOWN, keys, MAKELPARAM(p.x, p.y));
  }
  void Move(int cell) {
    const CPoint p = grid.CellRect(cell).CenterPoint();
    grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  }
  // The position can be 0, 0 because OnLButtonUp does not use it.
  void Release() { grid.SendMessage(WM_LBUTTONUP, 0, 0); }
  static int Cell(int day, int quarter) { return day * 96 + quarter; }
  std::vector<u32> Words() {
    // Filled with a nonzero pattern, so a word that GetSchedule failed to write would not pass for
    // an empty one.
    std::vector<u32> w(21, 0xDEADBEEF);
    grid.GetSchedule(w.data());
    return w;
  }
  RecordingParent parent{640, 200};
  CScheduleGrid grid;
};

TEST_F(ScheduleGridTest, MondayToFridayOfficeHoursGiveTheWords) {
  // Quarter 32 is 08:00, and quarter 71 ends at 18:00. Word 1 of a day holds quarters 32 to 63 and
  // is full; word 2 starts at 64, so its low eight bits give 0xFF.
  Press(Cell(1, 32));
  Move(Cell(3, 50));
  Move(Cell(5, 71));
  Release();
  const std::vector<u32> w = Words();
  for (int d = 0; d < 7; ++d) {
    const bool weekday = d >= 1 && d <= 5;
    EXPECT_EQ(0u, w[d * 3]) << d;
    EXPECT_EQ(weekday ? 0xFFFFFFFFu : 0u, w[d * 3 + 1]) << d;
    EXPECT_EQ(weekday ? 0xFFu : 0u, w[d * 3 + 2]) << d;
  }
  EXPECT_FALSE(grid.Dragging());
  CRect clip;
  GetClipCursor(&clip);
  EXPECT_EQ(CRect(0, 0, 1 << 15, 1 << 15), clip);
}

TEST_F(ScheduleGridTest, DragBackShrinksAndCtrlExtendsFromTheAnchor) {
  Press(Cell(2, 10));
  Move(Cell(4, 20));
  // Going back from day 4 to day 2 has to clear day 3 again, which the snapshot provides.
  Move(Cell(2, 12));
  Release();
  EXPECT_TRUE(grid.IsSelected(Cell(2, 12)));
  EXPECT_FALSE(grid.IsSelected(Cell(3, 10)));
  Press(Cell(3, 14), MK_LBUTTON | MK_CONTROL);  // fills from the anchor (2, 10) with its state
  Release();
  for (int d = 2; d <= 3; ++d)
    for (int q = 10; q <= 14; ++q) EXPECT_TRUE(grid.IsSelected(Cell(d, q))) << d << " " << q;
}

TEST_F(ScheduleGridTest, SecondClickClearsAndHeaderClicksDoNothing) {
  Press(Cell(0, 0));
  Release();
  EXPECT_TRUE(grid.IsSelected(0));
  Press(Cell(0, 0));
  Release();
  EXPECT_FALSE(grid.IsSelected(0));
  // The header row and the label column lie outside the grid rectangle, so the handler returns
  // before it touches a flag or the anchor.
  const int anchor = grid.AnchorCell();
  Press(CPoint(grid.GridRect().left + 5, 2));  // the header row
  Press(CPoint(1, 80));                        // the label column
  EXPECT_FALSE(grid.Dragging());
  EXPECT_EQ(anchor, grid.AnchorCell());
  EXPECT_EQ(std::vector<u32>(21, 0), Words());
}

TEST_F(ScheduleGridTest, IndexesAreClampedAndAScheduleRoundTrips) {
  // The last pixel of the grid lies on the clamped last cell.
  Press(CPoint(grid.GridRect().right - 1, grid.GridRect().bottom - 1));
  // The move handler accepts a point exactly on the right and bottom edge. It computes day 7,
  // beyond the last one, and the clamp brings the index back to 671.
  grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grid.GridRect().right, grid.GridRect().bottom));
  Release();
  EXPECT_TRUE(grid.IsSelected(671));
  std::vector<u32> in(21);
  // An odd factor gives 21 different words, so swapped words would be noticed.
  for (int i = 0; i < 21; ++i) in[i] = 0x9E3779B9u * u32(i + 1);
  grid.SetSchedule(in.data());
  EXPECT_EQ(in, Words());
  // Without InitLayout the grid rectangle is empty, and the press must be refused before anything
  // is divided by a zero cell size.
  CScheduleGrid unset;
  ASSERT_TRUE(unset.Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 160), &parent, 101));
  EXPECT_TRUE(unset.CellRect(0).IsRectEmpty());
  unset.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 80));
  EXPECT_FALSE(unset.Dragging());
}

TEST_F(ScheduleGridTest, PaintsBlueCellsOverTheLines) {
  std::vector<u32> words(21, 0);
  words[3] = 1u << 5;  // Monday quarter 5
  grid.SetSchedule(words.data());
  const QImage image = grid.GetWidget()->grab().toImage();
  const CRect cell = grid.CellRect(Cell(1, 5)), free = grid.CellRect(Cell(1, 6));
  // Drops the alpha byte, so the colours compare as plain RGB.
  auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
  // A cell's left pixel is where its quarter line runs; blue here shows that the fill is painted
  // after the lines.
  EXPECT_EQ(0x0000FFu, at(cell.left, cell.CenterPoint().y));
  EXPECT_EQ(0xFFFFFFu, at(free.CenterPoint().x, free.CenterPoint().y));
  EXPECT_EQ(0xFF00FFu, at(free.left, free.CenterPoint().y));        // a quarter line
  const CRect hour = grid.CellRect(Cell(1, 8));
  EXPECT_EQ(0x000000u, at(hour.left - 1, hour.CenterPoint().y));    // an hour line
  EXPECT_EQ(0x000000u, at(free.CenterPoint().x, free.top - 1));     // a day line
  EXPECT_EQ(0x000000u, at(0, 40));
}

}  // namespace
}  // namespace vx::ui
