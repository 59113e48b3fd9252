// The picture loader against ImageMagick, and the transparent copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "image_compare.h"
#include "rt_picture.h"

namespace vx::ui {
namespace {

// One folder per process (tests run in parallel processes), removed at exit.
std::string Dir() {
  const char* bin = std::getenv("VX_BINARY_DIR");
  // The process id keeps parallel runs from deleting each other's files. Without VX_BINARY_DIR the
  // folder lies under /tmp.
  const auto dir = std::filesystem::path(bin ? bin : "/tmp") / ("client/ui/skin/picture_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Built on the first call only, so the folder is removed once, when the program's statics are
  // destroyed.
  static const struct Cleanup {
    std::filesystem::path path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{dir};
  return dir.string();
}

using testing::Shell;

QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A DC on a bitmap filled with (1, 2, 200), a colour the test pictures do not use, so untouched
// pixels can be told apart. The bitmap is declared first and so outlives the DC that has it
// selected.
struct Target {
  CBitmap bitmap;
  CDC dc;
  Target(int w, int h) {
    bitmap.CreateCompatibleBitmap(nullptr, w, h);
    bitmap.image().fill(0xFF0102C8u);
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
  }
};

TEST(RtPicture, RendersTheWholePictureAndItsRightHalf) {
  const std::string d = Dir();
  // A column-coded 24 x 16 picture as a BMP file made by ImageMagick.
  QImage coded(24, 16, QImage::Format_RGB32);
  // Each pixel has its own colour, up to (230, 150, 99), so a shift by a single row or column
  // fails the comparison.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) coded.setPixel(x, y, qRgb(x * 10, y * 10, 99));
  ASSERT_TRUE(coded.save(QString::fromStdString(d + "/coded.png")));
  // -sample picks pixels without blending, which allows an exact comparison, and the ! forces 48 x
  // 32 although the half has other proportions. +repage drops the offset that the crop leaves
  // behind.
  ASSERT_EQ(0, Shell("cd '" + d + "' && convert coded.png BMP3:coded.bmp && "
                   "convert coded.png -sample 48x32! -depth 8 whole.png && "
                   "convert coded.png -crop 12x16+12+0 +repage -sample 48x32! -depth 8 half.png"));
  CRTPicture picture;
  int w = 0, h = 0;
  ASSERT_EQ(1, picture.Load(d + "/coded.bmp", &w, &h));
  EXPECT_EQ(24, w);
  EXPECT_EQ(16, h);
  long hw = 0, hh = 0;
  picture.GetHimetricSize(&hw, &hh);
  // 2540 hundredths of a millimetre make an inch, so 24 pixels at 96 per inch are 635.
  EXPECT_EQ(24 * 2540 / 96, hw);
  // Target pixel (30, 5) shows source pixel (15, 2) of the whole picture, stretched twofold, but
  // (19, 2) of the right half, whose 12 columns are stretched fourfold from column 12.
  for (const auto& [name, sx, sw] : {std::tuple{"whole.png", 0, 24}, std::tuple{"half.png", 12, 12}}) {
    SCOPED_TRACE(name);
    Target t(48, 32);
    ASSERT_EQ(1, picture.Render(&t.dc, 0, 0, 48, 32, sx, 0, sw, 16));
    const QImage ref(QString::fromStdString(d + "/" + name));
    // A reference that could not be read has size 0 x 0 and stops the test here, before its pixels
    // are asked for.
    ASSERT_EQ(QSize(48, 32), ref.size());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        ASSERT_EQ(ref.pixel(x, y) | 0xFF000000u, t.bitmap.image().pixel(x, y)) << x << "," << y;
  }
  picture.Release();
  Target t(4, 4);
  EXPECT_EQ(0, picture.Render(&t.dc, 0, 0, 4, 4, 0, 0, 4, 4));
}

TEST(RtPicture, FormatsAreNamedNeverGuessed) {
  const std::string d = Dir();
  ASSERT_EQ(0, Shell("cd '" + d + "' && convert -size 33x17 gradient:red-blue -depth 8 pic.ppm && "
                   "cjpeg -quality 90 pic.ppm > pic.jpg && convert pic.ppm BMP3:pic.bmp"));
  // ImageMagick's policy stops below the cap, so the wide file is written here.
  {
    // One pixel past the limit of 16384. BMP rows are padded to 4 bytes: 16385 * 3 = 49155 becomes
    // 49156.
    const int w = 16385, stride = (w * 3 + 3) & ~3;
    QByteArray b(54 + stride, '\0');
    // BMP header numbers are little-endian, lowest byte first.
    auto put32 = [&](int at, quint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i)); };
    b[0] = 'B', b[1] = 'M';
    put32(2, quint32(b.size()));
    // The pixels start after the 14-byte file header and the 40-byte info header, 54 bytes in all.
    // Fields not written stay 0, which means no compression.
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    put32(22, 1);
    b[26] = 1, b[28] = 24;
    // The file is closed at the end of this block, so its bytes are on disk before Load reads
    // them.
    QFile f(QString::fromStdString(d + "/wide.bmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
  }
  const QByteArray jpeg = ReadAll(d + "/pic.jpg"), bmp = ReadAll(d + "/pic.bmp");
  CRTPicture p;
  int w = 0, h = 0;
  EXPECT_EQ(1, p.LoadFromMemory(jpeg.data(), std::size_t(jpeg.size()), PictureFormat::kJpeg, &w, &h));
  EXPECT_EQ(33, w);
  EXPECT_EQ(17, h);
  // Good data under the wrong name must fail in both directions: the format argument decides, not
  // the content.
  EXPECT_EQ(0, p.LoadFromMemory(bmp.data(), std::size_t(bmp.size()), PictureFormat::kJpeg, &w, &h));
  EXPECT_EQ(0, p.LoadFromMemory(jpeg.data(), std::size_t(jpeg.size()), PictureFormat::kBmp, &w, &h));
  EXPECT_EQ(1, p.LoadFromMemory(bmp.data(), std::size_t(bmp.size()), PictureFormat::kBmp, &w, &h));
  EXPECT_EQ(0, p.LoadFromMemory(jpeg.data(), 100, PictureFormat::kJpeg, &w, &h));  // cut short
  // Files: JPEG and BMP by their first bytes; a side over 16384, a folder and a PPM give 0.
  EXPECT_EQ(1, p.Load(d + "/pic.jpg", &w, &h));
  EXPECT_EQ(1, p.Load(d + "/pic.bmp", &w, &h));
  EXPECT_EQ(0, p.Load(d + "/wide.bmp", &w, &h));
  EXPECT_EQ(0, p.Load(d, &w, &h));
  // The BMP loaded a few lines above is gone: a failed Load does not leave the earlier picture in
  // place.
  EXPECT_FALSE(p.IsLoaded());
  EXPECT_EQ(0, p.Load(d + "/pic.ppm", &w, &h));
  // Both size outputs may be null.
  EXPECT_EQ(0, p.Load(d + "/missing.jpg", nullptr, nullptr));
}

TEST(RtPicture, TransparentCopy) {
  auto source_of = [](std::initializer_list<QRgb> pixels) {
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (QRgb p : pixels) image.setPixel(x++, 0, p);
    return image;
  };
  struct Case {
    const char* name;
    QImage source;
    // Holds the three copied pixels only; the untouched ones at either side are checked
    // separately.
    std::vector<QRgb> expected;  // destination row after the copy
  };
  const QRgb key = qRgb(255, 0, 255), dest = 0xFF0102C8u;
  // In the first case (250, 1, 250) is close to the key but must be copied, so only an exact match
  // counts as transparent.
  const std::vector<Case> cases = {
      {"no key pixel: the source unchanged", source_of({qRgb(1, 2, 3), qRgb(250, 1, 250), qRgb(0, 0, 0)}),
       {qRgb(1, 2, 3), qRgb(250, 1, 250), qRgb(0, 0, 0)}},
      {"all key: the destination unchanged", source_of({key, key, key}), {dest, dest, dest}},
      {"mixed", source_of({key, qRgb(255, 255, 255), key}), {dest, qRgb(255, 255, 255), dest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBitmap src_bitmap;
    src_bitmap.Attach(c.source);
    CDC src;
    src.CreateCompatibleDC(nullptr);
    src.SelectObject(&src_bitmap);
    Target t(5, 1);
    // The three pixels land at x = 1 to 3 of the five-pixel row, so pixels 0 and 4 must keep the
    // fill and show that nothing is written outside.
    DrawTransparentBitmap(&t.dc, &src, 3, 1, RGB(255, 0, 255), 1, 0);
    EXPECT_EQ(dest, t.bitmap.image().pixel(0, 0));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.expected[std::size_t(x)], t.bitmap.image().pixel(x + 1, 0)) << x;
    EXPECT_EQ(dest, t.bitmap.image().pixel(4, 0));
    EXPECT_EQ(RGB(255, 0, 255), src.GetBkColor());
  }
}

}  // namespace
}  // namespace vx::ui
