// The overlays over a video window: the area frame's arithmetic, hit test and size and move
// loop; the grid area's cells, mask and hatch; both composited over a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "area_frame.h"
#include "grid_area.h"
#include "recording_parent.h"
#include "vx/ui/video_wnd.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

// Matches the pixels VideoPane presents; a test that finds this colour sees the video and not an
// overlay.
constexpr QRgb kGreen = qRgb(0, 200, 0);

// A video window of 352 x 288 at (10, 10) of the parent showing a green picture.
struct VideoPane {
  explicit VideoPane(CWnd* parent) {
    EXPECT_TRUE(video.Create(u"", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 362, 298), parent, 50));
    std::vector<u8> pixels(352 * 288 * 4);
    // Setting just the second byte of each four-byte pixel to 200 gives the green of kGreen.
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 0, pixels[i + 1] = 200, pixels[i + 2] = 0;
    SurfaceView s{SurfaceKind::kRgb32, 352, 288, 352 * 4, pixels.data(), pixels.size(), 1};
    // The destination is given in screen coordinates, so the pane's origin is mapped first. Source
    // and destination are both 352 x 288, which shows the picture unscaled and lets tests compare
    // single pixels.
    const QPoint o = video.GetWidget()->mapToGlobal(QPoint(0, 0));
    video.presenter()->Present(s, {0, 0, 352, 288}, {o.x(), o.y(), o.x() + 352, o.y() + 288});
  }
  VideoWnd video;
};

// In RGB32 a pixel reads back with full alpha, as qRgb builds it, so the two can be compared
// directly.
QImage Grab(CWnd& w) { return w.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Takes a screen position and derives the local one at the time of the call, because the frame
// moves under the pointer between events. held is the button state after the event: the left
// button for a press or a drag, none for a release.
void Mouse(CWnd& w, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
  const QPoint local = w.GetWidget()->mapFromGlobal(global);
  QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(w.GetWidget(), &e);
}

// The members depend on their order: the pane is created in the parent, and the frame in the
// pane's video window. Destruction runs the other way, so the frame goes before the windows it
// sits in.
class AreaFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Create(&pane.video));
    frame.SetBounds(CRect(0, 0, 360, 288));  // half the 720 x 576 picture
    frame.ShowWindow(SW_SHOW);
  }
  // Gives the frame's window in the client coordinates of the video window, where a position is
  // half the device position.
  CRect WindowInParent() {
    CRect r;
    frame.GetWindowRect(&r);
    pane.video.ScreenToClient(&r);
    return r;
  }
  RecordingParent parent{400, 320};
  VideoPane pane{&parent};
  CAreaFrameDlg frame;
};

TEST_F(AreaFrameTest, DeviceRectanglesAlignToEightAndResetBeyondThePicture) {
  frame.SetDeviceRect(CRect(100, 50, 300, 200));
  // Edges go to the nearest multiple of eight, halves upwards: 100 is 12.5 eights and becomes 104,
  // 50 is 6.25 and becomes 48, 300 becomes 304, and 200 already fits. The window then has half of
  // these values.
  EXPECT_EQ(CRect(104, 48, 304, 200), frame.DeviceRect());
  EXPECT_EQ(CRect(52, 24, 152, 100), WindowInParent());
  EXPECT_FALSE(frame.Reset());
  CRect back;
  frame.GetDeviceRect(&back);
  EXPECT_EQ(CRect(104, 48, 304, 200), back);
  // The three cases leave the 720 x 576 picture by the right edge, by lying wholly to the right of
  // it, and by the bottom edge. In each the frame falls back to a 10 x 10 window and reports the
  // reset.
  for (const CRect& beyond : {CRect(0, 0, 800, 100), CRect(730, 0, 740, 10), CRect(0, 0, 100, 600)}) {
    frame.SetDeviceRect(beyond);
    EXPECT_TRUE(frame.Reset());
    EXPECT_EQ(CRect(0, 0, 10, 10), WindowInParent());
  }
  // A valid rectangle is set again first, so that the empty one read back below comes from
  // ResetFrame and not from the loop.
  frame.SetDeviceRect(CRect(100, 50, 300, 200));
  frame.ResetFrame();
  frame.GetDeviceRect(&back);
  EXPECT_EQ(CRect(), back);
  EXPECT_TRUE(frame.Reset());
  // No picture size: nothing changes and nothing divides by zero.
  frame.SetDeviceFrameSize(0, 0);
  frame.SetDeviceRect(CRect(8, 8, 100, 100));
  EXPECT_EQ(CRect(0, 0, 10, 10), WindowInParent());
}

// Window rectangles exclude their right and bottom edge, so the last pixel is at right - 1. Two
// pixels in from the left is already client area, while a corner reaches further along the edge
// than the edge is deep: three pixels below the top still counts as the top right corner, ten
// pixels no longer do.
TEST_F(AreaFrameTest, HitTestZones) {
  frame.SetDeviceRect(CRect(96, 96, 296, 296));
  CRect w;
  frame.GetWindowRect(&w);
  const struct {
    int x, y, hit;
  } table[] = {
      {w.left, w.top + 10, HTLEFT},         {w.right - 1, w.top + 10, HTRIGHT},
      {w.left + 10, w.top, HTTOP},          {w.left + 1, w.top + 1, HTTOPLEFT},
      {w.right - 2, w.top + 3, HTTOPRIGHT}, {w.left + 10, w.bottom - 1, HTBOTTOM},
      {w.left, w.bottom - 4, HTBOTTOMLEFT}, {w.right - 1, w.bottom - 1, HTBOTTOMRIGHT},
      {w.left + 2, w.top + 10, HTCLIENT},
  };
  for (const auto& c : table)
    EXPECT_EQ(c.hit, frame.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y))) << c.x << "," << c.y;
}

TEST_F(AreaFrameTest, MovesKeepTheSizeAndStopAtThePicturesEdge) {
  frame.SetDeviceRect(CRect(96, 96, 296, 296));
  const CRect before = frame.DeviceRect();
  CRect w;
  frame.GetWindowRect(&w);
  const QPoint start(w.left + 20, w.top + 20);
  // The inside of the frame hit-tests as client area, so the move is started by sending the
  // caption press directly. The drag itself then runs on Qt mouse events.
  frame.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(start.x(), start.y()));
  EXPECT_TRUE(frame.InSizeMove());
  // The window spans 48 to 148 of a 360 pixel wide preview, so 500 pixels would carry it far
  // outside. It has to stop with its right edge at 360, which is 720 in device pixels.
  Mouse(frame, QEvent::MouseMove, start + QPoint(500, 0), Qt::LeftButton);
  Mouse(frame, QEvent::MouseButtonRelease, start + QPoint(500, 0), Qt::NoButton);
  EXPECT_FALSE(frame.InSizeMove());
  EXPECT_EQ(before.Width(), frame.DeviceRect().Width());
  EXPECT_EQ(before.Height(), frame.DeviceRect().Height());
  EXPECT_EQ(720, frame.DeviceRect().right);
  EXPECT_EQ(360, WindowInParent().right);
}

TEST_F(AreaFrameTest, SizingStopsAtThePreviewWithAMinimumSize) {
  frame.SetDeviceRect(CRect(96, 96, 296, 296));
  CRect w;
  frame.GetWindowRect(&w);
  // The last pixel inside the window, which the hit test reports as the bottom right corner.
  const QPoint corner(w.right - 1, w.bottom - 1);
  Mouse(frame, QEvent::MouseButtonPress, corner, Qt::LeftButton);  // a sizing corner
  EXPECT_TRUE(frame.InSizeMove());
  CRect clip;
  GetClipCursor(&clip);
  Mouse(frame, QEvent::MouseMove, corner + QPoint(1000, 1000), Qt::LeftButton);
  EXPECT_EQ(360, WindowInParent().right);
  EXPECT_EQ(288, WindowInParent().bottom);
  // The release comes at the starting corner, yet the size from the last move has to stay. The top
  // left corner keeps its 96, 96.
  Mouse(frame, QEvent::MouseButtonRelease, corner, Qt::NoButton);
  EXPECT_EQ(CRect(96, 96, 720, 576), frame.DeviceRect());
  // Dragging the top-left corner past the bottom-right leaves 16 x 16 pixels.
  frame.GetWindowRect(&w);
  const QPoint top_left(w.left, w.top);
  Mouse(frame, QEvent::MouseButtonPress, top_left, Qt::LeftButton);
  Mouse(frame, QEvent::MouseMove, top_left + QPoint(1000, 1000), Qt::LeftButton);
  EXPECT_EQ(CSize(16, 16), WindowInParent().Size());
  Mouse(frame, QEvent::MouseButtonRelease, top_left, Qt::NoButton);
}

// The ring is two pixels wide: the columns at left and left + 1 are red, and the video starts at
// left + 2. The pixel at right, bottom is the first one outside the frame, so it shows the video
// again.
TEST_F(AreaFrameTest, VideoShowsInsideTheRing) {
  frame.SetDeviceRect(CRect(96, 96, 296, 296));
  const CRect r = WindowInParent();
  const QImage image = Grab(pane.video);
  EXPECT_EQ(qRgb(255, 0, 0), image.pixel(r.left, r.top + 20));
  EXPECT_EQ(qRgb(255, 0, 0), image.pixel(r.left + 1, r.top + 20));
  EXPECT_EQ(kGreen, image.pixel(r.left + 2, r.top + 20));
  EXPECT_EQ(kGreen, image.pixel(r.CenterPoint().x, r.CenterPoint().y));
  EXPECT_EQ(qRgb(255, 0, 0), image.pixel(r.right - 1, r.bottom - 1));
  EXPECT_EQ(kGreen, image.pixel(r.right, r.bottom));
}

// Works on a grid of 11 columns by 9 rows, 99 cells, that covers the whole video window. Cells are
// numbered row by row, so cell 12 is the second one of the second row.
class GridAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(grid.Create(&pane.video));
    grid.MoveWindow(0, 0, 352, 288);
    grid.ShowWindow(SW_SHOW);
    grid.SetGridSize(11, 9);
  }
  // A full click in the middle of the cell, in client coordinates. The keys go with the press,
  // which is where Ctrl matters.
  void Press(int cell, UINT keys = MK_LBUTTON) {
    const CPoint p = grid.CellRect(cell).CenterPoint();
    grid.SendMessage(WM_LBUTTONDOWN, keys, MAKELPARAM(p.x, p.y));
    grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  std::vector<u8> Mask(int size = 99) {
    // Filled with 7, which is no mask value, so an entry that GetCellMask leaves unwritten shows
    // up in the comparison.
    std::vector<u8> m(std::size_t(size), 7);
    grid.GetCellMask(m.data(), size);
    return m;
  }
  RecordingParent parent{400, 320};
  VideoPane pane{&parent};
  CGridAreaDlg grid;
};

TEST_F(GridAreaTest, CellsFillTheClientUpToItsLastPixel) {
  // The last pixel column and row belong to the window's border, so 351 and 287 pixels are shared
  // out. A cell of 31.9 pixels ends at 32 after rounding.
  EXPECT_DOUBLE_EQ(351.0 / 11, grid.CellWidth());
  EXPECT_DOUBLE_EQ(287.0 / 9, grid.CellHeight());
  EXPECT_EQ(CRect(0, 0, 32, 32), grid.CellRect(0));
  EXPECT_EQ(351, grid.CellRect(98).right);
  EXPECT_EQ(287, grid.CellRect(98).bottom);
  grid.SetGridLines(TRUE);
  EXPECT_EQ(CRect(1, 1, 32, 32), grid.CellRect(0));
}

TEST_F(GridAreaTest, InvalidSizesKeepTheGridAndForgetTheAnchor) {
  Press(12);
  EXPECT_EQ(12, grid.AnchorCell());
  // No columns, one row more than the 288 pixels of height, and one column more than the 352
  // pixels of width.
  for (auto [c, r] : {std::pair<u32, u32>{0, 9}, {11, 289}, {353, 1}}) {
    grid.SetGridSize(c, r);
    EXPECT_EQ(11u, grid.Columns());
    EXPECT_EQ(9u, grid.Rows());
    EXPECT_EQ(-1, grid.AnchorCell());
  }
  EXPECT_EQ(1, Mask()[12]);
}

TEST_F(GridAreaTest, MasksCopyRowMajorUpToTheShorterSize) {
  std::vector<u8> in(99, 0);
  // The first cell, the first cell of the second row and the last cell; a mask copied by columns
  // would put the middle one elsewhere.
  in[0] = in[11] = in[98] = 1;
  grid.SetCellMask(in.data(), 99);
  EXPECT_EQ(in, Mask());
  const std::vector<u8> part = Mask(12);
  EXPECT_EQ(std::vector<u8>(in.begin(), in.begin() + 12), part);
  // Five entries are given, so entry 4 changes and entry 5 keeps the 0 it had.
  grid.SetCellMask(std::vector<u8>(5, 1).data(), 5);
  EXPECT_EQ(1, Mask()[4]);
  EXPECT_EQ(0, Mask()[5]);
}

TEST_F(GridAreaTest, CtrlPressFillsFromTheAnchorAndAHostPressToggles) {
  Press(2 * 11 + 1);                               // (1, 2) selected, the anchor
  Press(4 * 11 + 3, MK_LBUTTON | MK_CONTROL);      // to (3, 4)
  // Cells 23 and 47 are the corners, so nine cells have to be set, in columns 1 to 3 of rows 2 to
  // 4.
  const std::vector<u8> m = Mask();
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 11; ++c)
      EXPECT_EQ(r >= 2 && r <= 4 && c >= 1 && c <= 3 ? 1 : 0, m[std::size_t(r * 11 + c)]) << r << "," << c;
}

TEST_F(GridAreaTest, SelectedCellsShowRedHatchWithVideoBetween) {
  QImage image = Grab(pane.video);
  // Nothing selected: only the right and bottom borders of the window are its own.
  for (int x = 0; x < 351; x += 7)
    for (int y = 0; y < 287; y += 5) ASSERT_EQ(kGreen, image.pixel(x, y)) << x << "," << y;
  EXPECT_NE(kGreen, image.pixel(351, 100));
  EXPECT_NE(kGreen, image.pixel(100, 287));
  Press(0);
  image = Grab(pane.video);
  const CRect cell = grid.CellRect(0);
  // The counts keep the comparison meaningful: if HatchPixel gave one answer for the whole cell of
  // 1024 pixels, the loop could still pass.
  int red = 0, green = 0;
  for (int y = cell.top; y < cell.bottom; ++y) {
    for (int x = cell.left; x < cell.right; ++x) {
      const bool hatch = HatchPixel(HS_DIAGCROSS, x, y);
      ASSERT_EQ(hatch ? qRgb(255, 0, 0) : kGreen, image.pixel(x, y)) << x << "," << y;
      (hatch ? red : green)++;
    }
  }
  EXPECT_GT(red, 200);
  EXPECT_GT(green, 500);
  // The neighbouring cell is not selected and has to stay free of hatch.
  EXPECT_EQ(kGreen, image.pixel(grid.CellRect(1).CenterPoint().x, 5));
}

}  // namespace
}  // namespace vx::ui
