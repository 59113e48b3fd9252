// The device context's pixel rules, on memory DCs.
#include <gtest/gtest.h>

#include "command_output.h"
#include "temp_folder.h"
#include "vx/ui/gdi.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

// Draws on bitmaps selected into memory DCs and reads single pixels back, so edge rules, raster
// operations, clips and stretch rounding are checked exactly. Canvas pairs a bitmap with a DC and
// paints a known fill, which lets a test tell an untouched pixel from a drawn one. The bitmap is
// selected before the fill because the fill lands on whatever the DC holds. Tests that copy
// between DCs build a second DC over a source bitmap whose pixels are set through a QImage.
struct Canvas {
  CBitmap bitmap;
  CDC dc;
  explicit Canvas(int w = 12, int h = 12, COLORREF fill = RGB(1, 2, 3)) {
    bitmap.CreateCompatibleBitmap(nullptr, w, h);
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    dc.FillSolidRect(CRect(0, 0, w, h), fill);
  }
  COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }
};

// Must equal Canvas's default fill, since the tests read it as "not drawn". A canvas made with
// another fill needs its own expected colour.
constexpr COLORREF kBg = RGB(1, 2, 3);
constexpr COLORREF kRed = RGB(255, 0, 0);

// Each primitive, then pixels that must and must not have changed.
struct PixelCase {
  const char* name;
  std::function<void(CDC&)> draw;
  // Each entry is x, y and the colour expected there after draw has run.
  std::vector<std::tuple<int, int, COLORREF>> pixels;
};

TEST(Gdi, PrimitivesKeepTheirEdges) {
  // The edge colours are read from the system at run time, so the edge cases hold under whatever
  // colours it reports.
  const COLORREF light = GetSysColor(COLOR_3DLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW),
                 hi = GetSysColor(COLOR_3DHILIGHT), shadow = GetSysColor(COLOR_3DSHADOW),
                 face = GetSysColor(COLOR_BTNFACE);
  const std::vector<PixelCase> cases = {
      {"fill excludes right and bottom", [](CDC& dc) { dc.FillSolidRect(CRect(2, 2, 5, 4), kRed); },
       {{2, 2, kRed}, {4, 3, kRed}, {5, 3, kBg}, {4, 4, kBg}, {1, 2, kBg}}},
      {"LineTo leaves out its end point",
       [](CDC& dc) {
         CPen pen(PS_SOLID, 1, kRed);
         dc.SelectObject(&pen);
         dc.MoveTo(1, 1);
         dc.LineTo(6, 1);
         // Starts at (6,1), where the first line stopped. That is why (6,1) ends up red although
         // the first line left it out, while (6,5), the end of this one, stays background.
         dc.LineTo(6, 5);
         // The pen is a local of the lambda and the DC outlives it, so it is deselected before it
         // goes out of scope.
         dc.SelectObject(static_cast<CPen*>(nullptr));
       },
       {{1, 1, kRed}, {5, 1, kRed}, {6, 1, kRed}, {6, 4, kRed}, {6, 5, kBg}, {0, 1, kBg}}},
      {"diagonal LineTo",
       [](CDC& dc) {
         CPen pen(PS_SOLID, 1, kRed);
         dc.SelectObject(&pen);
         dc.MoveTo(0, 0);
         dc.LineTo(4, 4);
         dc.SelectObject(static_cast<CPen*>(nullptr));
       },
       {{0, 0, kRed}, {3, 3, kRed}, {4, 4, kBg}, {1, 0, kBg}}},
      {"Draw3dRect: top and left one short, right and bottom whole",
       [](CDC& dc) { dc.Draw3dRect(CRect(1, 1, 6, 5), RGB(0, 255, 0), RGB(0, 0, 255)); },
       {{1, 1, RGB(0, 255, 0)}, {4, 1, RGB(0, 255, 0)}, {5, 1, RGB(0, 0, 255)},
        {1, 3, RGB(0, 255, 0)}, {1, 4, RGB(0, 0, 255)}, {5, 4, RGB(0, 0, 255)}, {2, 2, kBg},
        {6, 1, kBg}}},
      {"raised edge: outer light/dark, inner highlight/shadow, middle face",
       [](CDC& dc) {
         CRect r(0, 0, 8, 8);
         // BF_ADJUST shrinks the rectangle past the two one-pixel rings, from (0,0,8,8) to
         // (2,2,6,6).
         dc.DrawEdge(&r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
         EXPECT_EQ(CRect(2, 2, 6, 6), r);
       },
       {{0, 3, light}, {3, 0, light}, {7, 3, dark}, {3, 7, dark}, {1, 3, hi}, {3, 1, hi},
        {6, 3, shadow}, {3, 6, shadow}, {3, 3, face}, {7, 0, dark}, {0, 7, dark}}},
      {"sunken edge: outer shadow/highlight, inner dark/light",
       [](CDC& dc) {
         CRect r(0, 0, 8, 8);
         // Without BF_MIDDLE the inside is not filled, so (3,3) keeps the background.
         dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT);
       },
       {{0, 3, shadow}, {3, 0, shadow}, {7, 3, hi}, {3, 7, hi}, {1, 3, dark}, {3, 1, dark},
        {6, 3, light}, {3, 6, light}, {3, 3, kBg}}},
      {"edge on two sides only",
       [](CDC& dc) {
         CRect r(0, 0, 8, 8);
         // One ring on two sides touches just column 7 and row 7.
         dc.DrawEdge(&r, BDR_RAISEDOUTER, BF_RIGHT | BF_BOTTOM);
       },
       {{0, 3, kBg}, {3, 0, kBg}, {7, 3, dark}, {3, 7, dark}}},
      {"hatch brush, opaque background",
       [](CDC& dc) {
         CBrush hatch(HS_CROSS, kRed);
         dc.SetBkColor(RGB(0, 0, 255));
         dc.SetBkMode(OPAQUE);
         // The cross repeats every 8 pixels, with lines on row 0 and column 0 of each tile, so
         // (8,3) is red again. The gaps, such as (3,3), take the opaque background colour.
         dc.FillRect(CRect(0, 0, 10, 10), &hatch);
       },
       {{0, 0, kRed}, {3, 0, kRed}, {0, 5, kRed}, {8, 3, kRed}, {3, 3, RGB(0, 0, 255)},
        {10, 10, kBg}}},
      {"hatch brush, transparent background",
       [](CDC& dc) {
         CBrush hatch(HS_FDIAGONAL, kRed);
         dc.SetBkMode(TRANSPARENT);
         // The diagonal runs where x and y are equal modulo 8: (9,1) is red because 9 mod 8 is 1.
         // The gaps keep what was there before.
         dc.FillRect(CRect(0, 0, 10, 10), &hatch);
       },
       {{0, 0, kRed}, {5, 5, kRed}, {9, 1, kRed}, {1, 0, kBg}, {0, 1, kBg}}},
      {"Rectangle: pen outline, brush inside",
       [](CDC& dc) {
         CPen pen(PS_SOLID, 1, kRed);
         CBrush brush(RGB(0, 0, 255));
         dc.SelectObject(&pen);
         dc.SelectObject(&brush);
         // The right and bottom bounds are exclusive, so the outline runs from 1 to 4 and (5,5) is
         // untouched.
         dc.Rectangle(CRect(1, 1, 5, 5));
         dc.SelectObject(static_cast<CPen*>(nullptr));
         dc.SelectObject(static_cast<CBrush*>(nullptr));
       },
       {{1, 1, kRed}, {4, 4, kRed}, {2, 2, RGB(0, 0, 255)}, {5, 5, kBg}}},
  };
  for (const auto& c : cases) {
    // Names the case in failures raised inside draw as well, such as the rectangle check in the
    // raised edge.
    SCOPED_TRACE(c.name);
    Canvas canvas;
    c.draw(canvas.dc);
    for (const auto& [x, y, colour] : c.pixels)
      EXPECT_EQ(colour, canvas.At(x, y)) << "at " << x << "," << y;
  }
}

// A source whose pixel (x, y) is RGB(x, y, 7).
void ColumnCoded(CBitmap& bitmap, int w, int h) {
  // Coordinates are stored in colour channels, so width and height must not exceed 256.
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x, y, 7));
  bitmap.Attach(image);
}

TEST(Gdi, BlitsStretchByNearestNeighbourAndCombine) {
  CBitmap source;
  ColumnCoded(source, 4, 3);
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&source);

  Canvas c(12, 12);
  // Scales by 2 across and 3 down: destination (5,7) shows source (2,2).
  ASSERT_TRUE(c.dc.StretchBlt(0, 0, 8, 9, &src, 0, 0, 4, 3, SRCCOPY));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(RGB(x / 2, y / 3, 7), c.At(x, y)) << x << "," << y;
  EXPECT_EQ(kBg, c.At(8, 0));
  // Shrinking takes the source pixel under each destination pixel's centre.
  Canvas s(4, 4);
  // The centre of destination column 0 falls at 0.5 * 4 / 2 = 1 and that of column 1 at 3. The
  // single row's centre is 1.5, which is source row 1.
  s.dc.StretchBlt(0, 0, 2, 1, &src, 0, 0, 4, 3, SRCCOPY);
  EXPECT_EQ(RGB(1, 1, 7), s.At(0, 0));
  EXPECT_EQ(RGB(3, 1, 7), s.At(1, 0));

  Canvas x(4, 3, RGB(0xF0, 0x0F, 0xFF));
  x.dc.BitBlt(0, 0, 4, 3, &src, 0, 0, SRCINVERT);
  EXPECT_EQ(RGB(0xF0 ^ 2, 0x0F ^ 1, 0xFF ^ 7), x.At(2, 1));
  // Works on the result of the XOR, not on the first fill. At (3,2) red is 0xF3 & 3 = 3, green
  // 0x0D & 2 = 0 and blue 0xF8 & 7 = 0.
  x.dc.BitBlt(0, 0, 4, 3, &src, 0, 0, SRCAND);
  EXPECT_EQ(RGB((0xF0 ^ 3) & 3, (0x0F ^ 2) & 2, (0xFF ^ 7) & 7), x.At(3, 2));
}

TEST(Gdi, TransparentBltLeavesTheKeyOut) {
  CBitmap source;
  QImage image(3, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 255));
  image.setPixel(1, 0, qRgb(9, 9, 9));
  image.setPixel(2, 0, qRgb(255, 0, 255));
  source.Attach(image);
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&source);
  Canvas c(6, 2);
  // Doubles in both directions, so the one pixel that is not the key covers columns 2 and 3 on
  // both rows. Columns 0, 1, 4 and 5 keep the canvas fill.
  ASSERT_TRUE(c.dc.TransparentBlt(0, 0, 6, 2, &src, 0, 0, 3, 1, RGB(255, 0, 255)));
  EXPECT_EQ(kBg, c.At(0, 0));
  EXPECT_EQ(kBg, c.At(1, 1));
  EXPECT_EQ(RGB(9, 9, 9), c.At(2, 0));
  EXPECT_EQ(RGB(9, 9, 9), c.At(3, 1));
  EXPECT_EQ(kBg, c.At(5, 0));
}

TEST(Gdi, MonochromeMaskFollowsTheBackgroundColour) {
  CBitmap source;
  QImage image(2, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 255));
  image.setPixel(1, 0, qRgb(1, 1, 1));
  source.Attach(image);
  CDC src;
  src.CreateCompatibleDC(nullptr);
  src.SelectObject(&source);
  // The source DC's background colour decides which pixels become 1 in the mask, so it has to be
  // set before the copy.
  src.SetBkColor(RGB(255, 0, 255));
  CBitmap mask;
  mask.CreateBitmap(2, 1, 1, 1);
  CDC m;
  m.CreateCompatibleDC(nullptr);
  m.SelectObject(&mask);
  m.BitBlt(0, 0, 2, 1, &src, 0, 0, SRCCOPY);
  EXPECT_EQ(RGB(255, 255, 255), m.GetPixel(0, 0));  // the key
  EXPECT_EQ(RGB(0, 0, 0), m.GetPixel(1, 0));
  // Into colour: 1 bits take the destination's background colour, 0 bits its text colour.
  Canvas c(2, 1);
  c.dc.SetBkColor(RGB(10, 20, 30));
  c.dc.SetTextColor(RGB(40, 50, 60));
  c.dc.BitBlt(0, 0, 2, 1, &m, 0, 0, SRCCOPY);
  EXPECT_EQ(RGB(10, 20, 30), c.At(0, 0));
  EXPECT_EQ(RGB(40, 50, 60), c.At(1, 0));
}

TEST(Gdi, Regions) {
  CRgn round;
  ASSERT_TRUE(round.CreateRoundRectRgn(0, 0, 20, 10, 5, 5));
  CRect box;
  EXPECT_EQ(COMPLEXREGION, round.GetRgnBox(&box));
  EXPECT_EQ(CRect(0, 0, 19, 9), box);  // one short on the right and bottom
  EXPECT_FALSE(round.PtInRegion(0, 0));
  EXPECT_TRUE(round.PtInRegion(10, 0));
  EXPECT_TRUE(round.PtInRegion(0, 4));
  CRgn rect, both;
  // A bar over rows 7 to 9 fills both rounded bottom corners and reaches column 19, which the
  // rounded region lacks. The top corners stay cut off.
  rect.CreateRectRgn(0, 7, 20, 10);
  EXPECT_EQ(COMPLEXREGION, both.CombineRgn(&round, &rect, RGN_OR));
  EXPECT_TRUE(both.PtInRegion(19, 9));
  EXPECT_TRUE(both.PtInRegion(0, 9));
  EXPECT_FALSE(both.PtInRegion(0, 0));
}

TEST(Gdi, DrawTextMeasuresAndPlaces) {
  Canvas c(200, 40, RGB(255, 255, 255));
  CRect measured(10, 5, 10, 5);
  // DT_CALCRECT draws nothing. It grows the empty rectangle from its left edge to fit the text;
  // the size checks are loose because fonts differ.
  c.dc.DrawText(u"Hello", &measured, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(10, measured.left);
  EXPECT_GT(measured.Width(), 15);
  EXPECT_GE(measured.Height(), 10);
  c.dc.SetBkMode(TRANSPARENT);
  CRect r(0, 0, 200, 40);
  c.dc.DrawText(u"Hello", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Ink only near the middle.
  int left = 200, right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x)
      if (c.At(x, y) != RGB(255, 255, 255)) left = std::min(left, x), right = std::max(right, x);
  // With no ink at all, right would still be -1, so this catches a blank canvas before the middle
  // is computed.
  ASSERT_GE(right, 0);
  EXPECT_NEAR((left + right) / 2, 100, 3);
}


// A rubber band: a dotted black outline, hollow inside, mixed not-XOR, drawn once to show and
// once more to erase.
TEST(Gdi, NotXorDottedRectangleDrawnTwiceRestoresEveryPixel) {
  Canvas c(40, 30);
  // Gives neighbouring pixels different colours, so a misplaced or missed pixel shows. The largest
  // values are 39 * 6 = 234, 29 * 8 = 232 and at most 63 * 4 = 252, all within a channel.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) c.dc.SetPixel(x, y, RGB(x * 6, y * 8, (x ^ y) * 4));
  // A deep copy, so the drawing that follows cannot change the snapshot.
  const QImage before = c.bitmap.image().copy();
  CPen dotted(PS_DOT, 1, RGB(0, 0, 0));
  c.dc.SelectObject(&dotted);
  // A filled rectangle would be mixed into the picture as well; the null brush leaves the inside
  // alone.
  c.dc.SelectObject(CBrush::NullBrush());
  EXPECT_EQ(c.dc.SetROP2(R2_NOTXORPEN), R2_COPYPEN);
  const CRect band(3, 4, 30, 25);
  c.dc.Rectangle(band);
  const QImage shown = c.bitmap.image().copy();
  // Not-XOR with a black pen gives ~(0 ^ d), the inverse of the pixel, and a second pass inverts
  // it back. The mask leaves the alpha byte out of the comparison.
  const auto inverted = [&](int x, int y) { return (shown.pixel(x, y) & 0xFFFFFF) == (~before.pixel(x, y) & 0xFFFFFF); };
  const auto same = [&](int x, int y) { return shown.pixel(x, y) == before.pixel(x, y); };
  // Dots of three along the top from the corner; each corner pixel is drawn once.
  EXPECT_TRUE(inverted(3, 4) && inverted(5, 4));
  // From the corner at 3 the pattern is columns 3 to 5 drawn, 6 to 8 skipped, then drawn again
  // from 9.
  EXPECT_TRUE(same(6, 4) && same(8, 4) && inverted(9, 4));
  EXPECT_TRUE(same(10, 10));  // hollow
  EXPECT_TRUE(same(2, 4) && same(30, 4));
  // Erasing needs the same rectangle, pen and mix as the first pass, so the mode and pen are put
  // back afterwards.
  c.dc.Rectangle(band);
  c.dc.SetROP2(R2_COPYPEN);
  c.dc.SelectObject(static_cast<CPen*>(nullptr));

  // Compared byte for byte as files, by cmp.
  vx::testing::TempFolder folder("vxgdi");
  ASSERT_TRUE(before.save(QString::fromStdString(folder.File("before.bmp")), "BMP"));
  ASSERT_TRUE(c.bitmap.image().save(QString::fromStdString(folder.File("after.bmp")), "BMP"));
  // cmp succeeds only on identical files, and just then does echo print the expected word.
  EXPECT_EQ(vx::testing::CommandValue("cmp '" + folder.File("before.bmp") + "' '" +
                                      folder.File("after.bmp") + "' && echo same"),
            "same");
  EXPECT_EQ(c.dc.SetROP2(12345), 0);  // other mixes are refused
  EXPECT_EQ(c.dc.GetROP2(), R2_COPYPEN);
}

TEST(Gdi, ClipBoxOfAMemoryDcIsItsBitmapWithinTheClip) {
  Canvas c(40, 30);
  CRect box;
  EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
  EXPECT_EQ(box, CRect(0, 0, 40, 30));
  // The clip reaches beyond the bitmap, so the box is cut to (30,20)-(40,30).
  c.dc.IntersectClipRect(CRect(30, 20, 60, 60));
  EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
  EXPECT_EQ(box, CRect(30, 20, 40, 30));
  // Clips accumulate: this one does not meet the previous one, so nothing remains and the box is
  // empty.
  c.dc.IntersectClipRect(CRect(0, 0, 5, 5));
  EXPECT_EQ(c.dc.GetClipBox(&box), NULLREGION);
  EXPECT_EQ(box, CRect());
}

// A stretch far larger than its bitmap, one of exactly twice the size (starting on either copy
// of a source pixel, ending on either), or an unscaled copy, lands the same pixels as the rule
// gives each one, inside a clip of one rectangle and of two.
TEST(Gdi, LargeStretchesComputeOnlyWhatLands) {
  QImage source(60, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) source.setPixel(x, y, qRgb(x * 4, y * 6, 7));
  const struct {
    int x, y, w, h;
  } cases[] = {{-2990, -1990, 6000, 4000}, {-11990, -7990, 12000, 8000}, {5, 3, 30, 20},
               {-7, -3, 45, 30}, {-7, -3, 60, 40}, {4, 2, 60, 40}, {-7, -3, 120, 80},
               {-8, -4, 120, 80}, {3, 1, 120, 80}, {-2, 0, 120, 80}};
  for (const bool two : {false, true})
    for (const auto& c : cases) {
      Canvas canvas(20, 16);
      CRgn clip, right;
      clip.CreateRectRgn(2, 1, 18, 15);
      if (two) {
        // Replaces the single rectangle. The two parts leave columns 9 to 11 uncovered, where the
        // canvas fill must survive.
        clip.CreateRectRgn(2, 1, 9, 15);
        right.CreateRectRgn(12, 1, 18, 15);
        clip.CombineRgn(&clip, &right, RGN_OR);
      }
      canvas.dc.SelectClipRgn(&clip);
      auto inside = [&](int i, int j) { return clip.PtInRegion(i, j); };
      ASSERT_TRUE(canvas.dc.StretchImage(c.x, c.y, c.w, c.h, source, 0, 0, 60, 40, SRCCOPY));
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 20; ++i) {
          const int di = i - c.x, dj = j - c.y;
          COLORREF want = kBg;
          if (inside(i, j) && di >= 0 && di < c.w && dj >= 0 && dj < c.h) {
            // Doubling both sides keeps the pixel centre in whole numbers. For width 6000 at x =
            // -2990, column 2 is 2992 pixels in, and 5985 * 60 / 12000 truncates to source column
            // 29.
            const QRgb p = source.pixel(int((2LL * di + 1) * 60 / (2LL * c.w)), int((2LL * dj + 1) * 40 / (2LL * c.h)));
            want = RGB(qRed(p), qGreen(p), qBlue(p));
          }
          ASSERT_EQ(canvas.At(i, j), want) << c.w << (two ? " two" : " one") << " at " << i << "," << j;
        }
    }
}

// A copy within one bitmap onto an overlapping place reads the source as it was.
TEST(Gdi, OverlappingCopyWithinOneBitmapReadsTheSourceFirst) {
  Canvas c(16, 4);
  for (int i = 0; i < 16; ++i) c.dc.FillSolidRect(i, 0, 1, 4, RGB(i * 10, 0, 0));
  // Copying left to right in place would fail here: column 6 would read column 3 after it had been
  // overwritten with 0, instead of its former 30.
  ASSERT_TRUE(c.dc.BitBlt(3, 0, 13, 4, &c.dc, 0, 0, SRCCOPY));
  for (int i = 3; i < 16; ++i) ASSERT_EQ(c.At(i, 2), RGB((i - 3) * 10, 0, 0)) << i;
}

}  // namespace
}  // namespace vx::ui
