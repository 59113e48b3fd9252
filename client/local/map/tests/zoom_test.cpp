/*
 * Checks the zoom and scroll arithmetic of the picture view and the placing of icons, using
 * numbers only and no window. A view gets its client size and picture first; then clicks, bands
 * and scrolling change its zoom, step and offset together. Steps 0 to 7 are the fixed zooms from
 * 25 % to 200 %, and a dragged band can set a free zoom between or beyond them. The icon functions
 * convert between picture and view coordinates.
 */
#include <gtest/gtest.h>

#include "elec_map/zoom.h"

namespace elec_map {
namespace {

// Two opposite corners of a dragged band in view pixels, in whichever order the drag made them.
struct Band {
  int x0, y0, x1, y1;
};

// The picture starts at step 3, which is 100 %; the click cases below rely on this when they
// expect 125 % at step 4.
ZoomView View(int w, int h, int client_w = 800, int client_h = 600) {
  ZoomView v;
  v.SetClient(client_w, client_h);
  v.LoadPicture(w, h);
  return v;
}

TEST(ZoomView, ClickStepsUpToTheLastStepThenStops) {
  ZoomView v = View(1600, 1200);
  ASSERT_TRUE(v.SetZoomStep(6));
  EXPECT_TRUE(v.ZoomInBand(10, 10, 15, 12));  // smaller than 20 both ways: a click
  EXPECT_EQ(v.step(), 7);
  EXPECT_DOUBLE_EQ(v.zoom(), 2.0);
  EXPECT_FALSE(v.ZoomInBand(10, 10, 15, 12));
  EXPECT_EQ(v.step(), 7);
  EXPECT_EQ(v.scaled_width(), 3200);
}

TEST(ZoomView, FreeZoomKeepsTheBandCornerAndFindsItsStep) {
  // A 200 x 100 band in an 800 x 600 view: the smaller of 4 and 6.
  ZoomView v = View(1600, 1200);
  // The corners are sorted first, so the band starts at 100, 50. Zoomed by 4, that corner lies at
  // 400, 200, which becomes the scroll offset.
  EXPECT_TRUE(v.ZoomInBand(300, 150, 100, 50));  // dragged up and left
  EXPECT_DOUBLE_EQ(v.zoom(), 4.0);
  EXPECT_TRUE(v.free_zoom());
  // Step 8 means beyond the last fixed step. A click therefore has nowhere to go, and zooming out
  // lands on step 7.
  EXPECT_EQ(v.step(), 8);
  EXPECT_EQ(v.scroll_x(), 400);
  EXPECT_EQ(v.scroll_y(), 200);
  EXPECT_FALSE(v.ZoomInBand(0, 0, 5, 5));  // past the steps: nothing
  EXPECT_TRUE(v.ZoomOut());
  EXPECT_DOUBLE_EQ(v.zoom(), 2.0);
  EXPECT_FALSE(v.free_zoom());

  // 137.5 % lies in step 5; out gives 125 %, in gives 175 %.
  for (auto [after, expected] : {std::pair{0, 1.25}, std::pair{1, 1.75}}) {
    ZoomView w = View(1600, 1200, 1100, 825);
    ASSERT_TRUE(w.ZoomInBand(0, 0, 800, 600));  // 1100 / 800 = 825 / 600 = 1.375
    EXPECT_NEAR(w.zoom(), 1.375, 1e-9);
    EXPECT_EQ(w.step(), 5);
    if (after == 0) w.ZoomOut();
    else w.ZoomInBand(1, 1, 2, 2);
    EXPECT_DOUBLE_EQ(w.zoom(), expected);
  }
}

// A band without width or height would mean dividing by zero, so it counts as a click and gives
// 125 %. A band of 21 would ask for 600 / 21, about 28, and is held at 16. With a picture 6000
// wide, 32767 / 6000, about 5.46, is reached before 16.
TEST(ZoomView, BandsThatCannotBeZoomedIntoAreClicksAndFreeZoomHasLimits) {
  const struct {
    const char* what;
    int picture_w, picture_h;
    Band band;
    double zoom;
    int step;
  } cases[] = {
      {"zero width", 1600, 1200, {100, 100, 100, 400}, 1.25, 4},
      {"zero height", 1600, 1200, {100, 100, 500, 100}, 1.25, 4},
      {"a point", 1600, 1200, {100, 100, 100, 100}, 1.25, 4},
      {"tiny band stops at 16", 1600, 1200, {0, 0, 21, 21}, 16.0, 8},
      {"scaled side stops at 32767", 6000, 100, {0, 0, 40, 30}, 32767.0 / 6000, 8},
  };
  for (const auto& c : cases) {
    ZoomView v = View(c.picture_w, c.picture_h);
    EXPECT_TRUE(v.ZoomInBand(c.band.x0, c.band.y0, c.band.x1, c.band.y1)) << c.what;
    EXPECT_DOUBLE_EQ(v.zoom(), c.zoom) << c.what;
    EXPECT_EQ(v.step(), c.step) << c.what;
    EXPECT_LE(v.scaled_width(), kMaxScaledSide) << c.what;
    EXPECT_LE(v.scaled_height(), kMaxScaledSide) << c.what;
  }
}

TEST(ZoomView, ScrollFollowsTheZoomAndStaysInThePicture) {
  ZoomView v = View(1600, 1200);
  // At 100 % the offset can reach 1600 - 800 = 800 across and 600 down. Doubling the zoom doubles
  // the offset, so 400, 300 becomes 800, 600.
  v.ScrollTo(400, 300);
  EXPECT_EQ(v.scroll_x(), 400);
  ASSERT_TRUE(v.SetZoomStep(7));  // x 2
  EXPECT_EQ(v.scroll_x(), 800);
  EXPECT_EQ(v.scroll_y(), 600);
  ASSERT_TRUE(v.SetZoomStep(0));  // 400 x 300 fits: back to the origin
  EXPECT_TRUE(v.Fits());
  EXPECT_EQ(v.scroll_x(), 0);
  v.ScrollBy(50, 50);
  EXPECT_EQ(v.scroll_x(), 0);
  ASSERT_TRUE(v.SetZoomStep(3));
  v.ScrollBy(5000, -20);
  EXPECT_EQ(v.scroll_x(), 800);
  EXPECT_EQ(v.scroll_y(), 0);
  // Step 8 is reached only through a band; it cannot be set directly.
  EXPECT_FALSE(v.SetZoomStep(8));
  EXPECT_FALSE(v.SetZoomStep(-1));
}

TEST(IconGeometry, PlacesDropsAndFitsIcons) {
  // The half side is size / 2 + 1: 9 for size 16 and 1 for size 0.
  EXPECT_EQ(IconRect(9, 9, 16), (Rect{0, 0, 18, 18}));
  EXPECT_EQ(IconRect(9, 9, 0), (Rect{8, 8, 10, 10}));
  // The left edge 91 times 1.75 is 159.25, less the scroll of 30 is 129.25, cut to 129.
  EXPECT_EQ(PlaceIcon(IconRect(100, 50, 16), 1.75, 30, 0), (Rect{129, 71, 160, 103}));
  // At 200 % scrolled right by 100, a centre at 300 is x 200 of the picture.
  EXPECT_EQ(DropCoordinate(300, 100, 2.0), 200);
  EXPECT_EQ(DropCoordinate(301, 0, 0.75), 401);

  const struct {
    int x, y, w, h;
    bool moved;
    int to_x, to_y;
  } cases[] = {
      {900, 100, 800, 600, true, 791, 100},
      {100, 600, 800, 600, true, 100, 591},
      {791, 591, 800, 600, false, 791, 591},
      {900, 900, 0, 0, false, 900, 900},  // no picture loaded: nothing moves
  };
  // FitIconInto changes x and y in place. With a half side of 9 the centre may go up to 800 - 9 =
  // 791 and 600 - 9 = 591, and a centre exactly there counts as not moved.
  for (const auto& c : cases) {
    int x = c.x, y = c.y;
    EXPECT_EQ(FitIconInto(x, y, 16, c.w, c.h), c.moved) << c.x << "," << c.y;
    EXPECT_EQ(x, c.to_x);
    EXPECT_EQ(y, c.to_y);
  }
}

}  // namespace
}  // namespace elec_map
