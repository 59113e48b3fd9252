// The drawing modes and the strip against pictures composed independently with ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "image_compare.h"
#include "skin_draw.h"

namespace vx::ui {
namespace {

using testing::CompareAE;
using testing::Shell;

// Coded blue is at most 8 and magenta's is 255, so a canvas pixel can't be taken for a drawn one.
// Canvas() spells the same colour for ImageMagick, and the two must stay equal or untouched pixels
// would differ.
constexpr QRgb kCanvas = 0xFF0102C8u;  // rgb(1, 2, 200): no coded pixel has that blue

// Column-coded: pixel (x, y) of cell c is R = x, G = y, B = c, where cells are the 3 x 3 parts
// of the bitmap; magenta at the given points.
QImage ColumnCoded(int w, int h, std::vector<QPoint> magenta = {}) {
  // In a 9 x 9 bitmap, pixel (4, 7) lies in column cell 1 and row cell 2, so its blue is 1 * 3 + 2
  // = 5. With a width of 10 a cell is 3 wide and x = 9 would give cell 3, hence the cap at 2; the
  // lower bound of 1 avoids dividing by zero under 3 pixels.
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(x, y, std::min(x / std::max(w / 3, 1), 2) * 3 + std::min(y / std::max(h / 3, 1), 2)));
  // Set last, so that magenta replaces the code; the points must lie inside the image.
  for (QPoint p : magenta) image.setPixel(p, qRgb(255, 0, 255));
  return image;
}

// Scratch directory that lives as long as the object. Pass it by reference, because the destructor
// of a copy would delete the directory while the original still uses it.
struct Folder {
  std::filesystem::path dir;
  Folder() {
    const char* bin = std::getenv("VX_BINARY_DIR");
    // The process id keeps test processes running at the same time out of each other's files.
    dir = std::filesystem::path(bin ? bin : "/tmp") / ("client/ui/skin/draw_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  ~Folder() { std::filesystem::remove_all(dir); }
  // The paths are put between single quotes in shell commands, so neither the directory nor a name
  // may contain one.
  std::string operator()(const std::string& name) const { return (dir / name).string(); }
};

// The reference repeats the geometry by hand: its piece must be as large as the drawn area and
// placed at the rectangle's left and top, so change both together.
struct ModeCase {
  const char* name;
  int mode;
  int bw, bh;  // bitmap
  CRect rect;  // on a canvas of kCanvasW x kCanvasH
  // ImageMagick commands making ref.png from src.png (canvas.png is the empty canvas).
  std::function<std::string(const Folder&)> reference;
};

constexpr int kCanvasW = 64, kCanvasH = 48;

// Only builds the command. It has to be run before any command from Place(), which reads
// canvas.png.
std::string Canvas(const Folder& f) {
  return "convert -size " + std::to_string(kCanvasW) + "x" + std::to_string(kCanvasH) +
         " xc:'rgb(1,2,200)' -depth 8 '" + f("canvas.png") + "'";
}

// Places the piece made by `make` (writing piece.png) on the canvas at (x, y).
std::string Place(const Folder& f, const std::string& make, int x, int y) {
  // The && passes on a failure of `make`; otherwise a piece left by the previous case could be
  // composed without notice.
  return make + " && convert '" + f("canvas.png") + "' '" + f("piece.png") + "' -geometry +" +
         std::to_string(x) + "+" + std::to_string(y) + " -composite -depth 8 '" + f("ref.png") + "'";
}

std::string S(int v) { return std::to_string(v); }

TEST(SkinDraw, ModesMatchImageMagick) {
  const std::vector<ModeCase> cases = {
      {"0 tiled, cut at the edges", 0, 9, 12, CRect(3, 2, 3 + 25, 2 + 30),
       [](const Folder& f) { return Place(f, "convert -size 25x30 tile:'" + f("src.png") + "' '" + f("piece.png") + "'", 3, 2); }},
      {"1 downwards at twice the width, rest from the top rows", 1, 10, 9, CRect(1, 1, 21, 1 + 22),
       [](const Folder& f) {
         // The target is 20 x 22: two copies of 9 rows fill 18, and the last 4 come from the top
         // of the bitmap. -sample repeats pixels without blending, which keeps the codes exact,
         // and the ! forces the size whatever the proportions.
         const std::string src = "'" + f("src.png") + "'";
         return Place(f, "convert " + src + " -sample 20x9! " + src + " -sample 20x9! \\( " + src +
                             " -crop 10x4+0+0 +repage -sample 20x4! \\) -append '" + f("piece.png") + "'", 1, 1);
       }},
      {"2 rightwards at twice the height, rest from the left columns", 2, 9, 10, CRect(2, 3, 2 + 22, 23),
       [](const Folder& f) {
         // The same sideways: two copies of 9 columns fill 18 of the 22, and the left 4 columns
         // fill the rest.
         const std::string src = "'" + f("src.png") + "'";
         return Place(f, "convert " + src + " -sample 9x20! " + src + " -sample 9x20! \\( " + src +
                             " -crop 4x10+0+0 +repage -sample 4x20! \\) +append '" + f("piece.png") + "'", 2, 3);
       }},
      {"3 stretched three times", 3, 12, 10, CRect(4, 5, 4 + 36, 5 + 30),
       [](const Folder& f) { return Place(f, "convert '" + f("src.png") + "' -sample 36x30! '" + f("piece.png") + "'", 4, 5); }},
      {"4 nine cells of a 9 x 9 bitmap", 4, 9, 9, CRect(2, 2, 2 + 18, 2 + 15),
       [](const Folder& f) {
         const std::string src = "'" + f("src.png") + "'";
         // Without +repage the crop would keep its offset in the source picture, which would
         // disturb the later tiling and appending.
         auto cell = [&](int col, int row) { return src + " -crop 3x3+" + S(col * 3) + "+" + S(row * 3) + " +repage"; };
         // Rows: top (corner, edge tiled, corner), middle rows, bottom; each row appended.
         auto row = [&](int r, int h) {
           // Each cell is kept in an mpr: register and tiled from there. The widths 3 + 12 + 3
           // make 18, so the middle cell repeats four times; at a height of 9 each cell also
           // repeats three times downwards.
           return "\\( \\( " + cell(0, r) + " -write mpr:l +delete \\) -size 3x" + S(h) + " tile:mpr:l "
                  "\\( " + cell(1, r) + " -write mpr:m +delete \\) -size 12x" + S(h) + " tile:mpr:m "
                  "\\( " + cell(2, r) + " -write mpr:r +delete \\) -size 3x" + S(h) + " tile:mpr:r +append \\)";
         };
         // The heights 3 + 9 + 3 make the 15 rows of the rectangle.
         return Place(f, "convert " + row(0, 3) + " " + row(1, 9) + " " + row(2, 3) + " -append '" + f("piece.png") + "'", 2, 2);
       }},
      {"5 own size", 5, 10, 11, CRect(7, 6, 60, 40),
       [](const Folder& f) { return Place(f, "cp '" + f("src.png") + "' '" + f("piece.png") + "'", 7, 6); }},
      {"6 middle third repeated, twice the height", 6, 9, 10, CRect(1, 2, 1 + 12, 22),
       [](const Folder& f) {
         // Columns 3 to 5 are the middle third; doubled in height, they repeat four times to fill
         // 12 columns.
         return Place(f, "convert '" + f("src.png") + "' -crop 3x10+3+0 +repage -sample 3x20! -write mpr:m +delete -size 12x20 tile:mpr:m '" + f("piece.png") + "'", 1, 2);
       }},
      {"7 three parts, twice the height", 7, 9, 10, CRect(3, 1, 3 + 15, 21),
       [](const Folder& f) {
         // The outer thirds appear once each, and the middle one three times: 3 + 9 + 3 = 15
         // columns.
         const std::string src = "'" + f("src.png") + "'";
         return Place(f, "convert \\( " + src + " -crop 3x10+0+0 +repage -sample 3x20! \\) \\( " + src +
                             " -crop 3x10+3+0 +repage -sample 3x20! -write mpr:m +delete -size 9x20 tile:mpr:m \\) \\( " +
                             src + " -crop 3x10+6+0 +repage -sample 3x20! \\) +append '" + f("piece.png") + "'", 3, 1);
       }},
  };
  const Folder f;
  ASSERT_EQ(0, Shell(Canvas(f)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage source = ColumnCoded(c.bw, c.bh);
    // Both sides start from the same pixels: ImageMagick reads this lossless PNG, and the bitmap
    // below takes the image itself.
    ASSERT_TRUE(source.save(QString::fromStdString(f("src.png"))));
    ASSERT_EQ(0, Shell(c.reference(f)));
    CBitmap bitmap, target;
    bitmap.Attach(source);
    target.CreateCompatibleBitmap(nullptr, kCanvasW, kCanvasH);
    target.image().fill(kCanvas);
    {
      CDC dc;
      dc.CreateCompatibleDC(nullptr);
      dc.SelectObject(&target);
      ASSERT_TRUE(DrawSkinBitmap(&dc, c.rect, &bitmap, c.mode));
      // Takes the target out of the DC before its image is saved. The cast picks the bitmap
      // overload, as SelectObject takes fonts too.
      dc.SelectObject(static_cast<CBitmap*>(nullptr));
    }
    ASSERT_TRUE(target.image().save(QString::fromStdString(f("ours.png"))));
    EXPECT_EQ(0, CompareAE(f("ours.png"), f("ref.png")));
  }
}

TEST(SkinDraw, StripKeepsTheEndsAndStretchesTheWholeMiddle) {
  const Folder f;
  ASSERT_EQ(0, Shell(Canvas(f)));
  // A 30-pixel bitmap: its middle is 20 columns, so a fixed 56 would read past it.
  const QImage source = ColumnCoded(30, 10, {{0, 0}, {12, 4}, {29, 9}});
  ASSERT_TRUE(source.save(QString::fromStdString(f("src.png"))));
  const std::string src = "'" + f("src.png") + "'";
  // The ends keep 5 columns each and the middle 20 become 40, giving 50 columns, then the height
  // doubles. There is a magenta point in each of the three parts; the one at (12, 4) leaves canvas
  // showing at columns 23 and 24, rows 11 and 12.
  ASSERT_EQ(0, Shell("convert \\( " + src + " -crop 5x10+0+0 +repage \\) \\( " + src +
                   " -crop 20x10+5+0 +repage -sample 40x10! \\) \\( " + src +
                   " -crop 5x10+25+0 +repage \\) +append -sample 50x20! -transparent magenta '" +
                   f("piece.png") + "' && convert '" + f("canvas.png") + "' '" + f("piece.png") +
                   "' -geometry +4+3 -composite -depth 8 '" + f("ref.png") + "'"));
  CBitmap bitmap, target;
  bitmap.Attach(source);
  target.CreateCompatibleBitmap(nullptr, kCanvasW, kCanvasH);
  target.image().fill(kCanvas);
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    ASSERT_TRUE(DrawSkinStrip(&dc, CRect(4, 3, 54, 23), &bitmap));
  }
  ASSERT_TRUE(target.image().save(QString::fromStdString(f("ours.png"))));
  EXPECT_EQ(0, CompareAE(f("ours.png"), f("ref.png")));
  // The bitmap at its own width is drawn unchanged.
  target.image().fill(kCanvas);
  // At 30 x 10 the middle stays 20 columns wide, so each pixel keeps its place: (12, 3) is copied,
  // while the magenta at (12, 4) leaves the canvas.
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  ASSERT_TRUE(DrawSkinStrip(&dc, CRect(0, 0, 30, 10), &bitmap));
  EXPECT_EQ(source.pixel(12, 3), target.image().pixel(12, 3));
  EXPECT_EQ(kCanvas, target.image().pixel(12, 4));
}

TEST(SkinDraw, BitmapsUnderNinePixelsAreRefused) {
  CBitmap target;
  target.CreateCompatibleBitmap(nullptr, 20, 20);
  target.image().fill(kCanvas);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  // Each size is too small in one direction only, so width and height are both shown to be
  // checked.
  for (QSize size : {QSize(8, 9), QSize(9, 8)}) {
    CBitmap small;
    small.Attach(ColumnCoded(size.width(), size.height()));
    EXPECT_FALSE(DrawSkinBitmap(&dc, CRect(0, 0, 20, 20), &small, 3));
    EXPECT_FALSE(DrawSkinStrip(&dc, CRect(0, 0, 20, 20), &small));
  }
  EXPECT_FALSE(DrawSkinBitmap(&dc, CRect(0, 0, 20, 20), nullptr, 3));
  // This point lies inside every rectangle passed above, so a refused call that still painted
  // would show here.
  EXPECT_EQ(kCanvas, target.image().pixel(5, 5));
}

TEST(SkinDraw, VerticalTextOneCharacterPerLine) {
  CBitmap target;
  target.CreateCompatibleBitmap(nullptr, 40, 80);
  target.image().fill(0xFFFFFFFFu);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  // With an opaque background the text cells could be filled, and the search below counts anything
  // not white as ink.
  dc.SetBkMode(TRANSPARENT);
  LOGFONT lf;
  lf.lfHeight = -12;
  lf.lfEscapement = 900;  // ignored: the characters stand upright
  lf.lfFaceName = u"MS Sans Serif";
  // A narrow letter between two wide ones tells centring apart from a shared left edge.
  DrawVerticalText(&dc, CRect(0, 0, 40, 80), u"WIW", 3, 0, lf);
  // Ink rows form three bands, one per character, each centred across the rectangle.
  CFont font;
  // The line height is measured with the same LOGFONT, so the expected bands follow whichever font
  // is really found.
  font.CreateFontIndirect(lf);
  CFont* old = dc.SelectObject(&font);
  const int line = dc.GetTextExtent(u"W").cy;
  dc.SelectObject(old);
  for (int i = 0; i < 3; ++i) {
    // An empty range to start with: right stays -1 if the band has no ink, which the assertion
    // below catches.
    int left = 40, right = -1;
    for (int y = i * line; y < (i + 1) * line; ++y)
      for (int x = 0; x < 40; ++x)
        if (target.image().pixel(x, y) != 0xFFFFFFFFu) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0) << "character " << i;
    // Half of the width of 40 is 20; the tolerance leaves room for rounding and uneven space
    // beside a glyph.
    EXPECT_NEAR((left + right) / 2.0, 20, 2.5) << "character " << i;
  }
  for (int y = 3 * line; y < 80; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(0xFFFFFFFFu, target.image().pixel(x, y));
}

}  // namespace
}  // namespace vx::ui
