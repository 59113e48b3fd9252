/*
 * Checks the BMP builder from three sides: header fields against fixed numbers, pixels against the
 * output of ConvertYuvToRgb24 as ImageMagick reads them back, and the saved file against the form
 * built in memory. Snapshot is the shared way in: it sizes a buffer with BmpSnapshotSize, lets
 * BuildBmpSnapshot fill it and hands the bytes to the tests. The ImageMagick and saving tests
 * write to one fixture directory under different file names, so they do not disturb each other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "oracle_tool.h"
#include "convert/colour_convert.h"
#include "jpeg/bmp_snapshot.h"
#include "test_pictures.h"
#include "vx/bytes.h"
#include "vx/file.h"

namespace vx {
namespace {

using testing::YuvPicture;

std::vector<u8> Snapshot(const YuvPicture& p, bool flip) {
  // The size argument goes in as the capacity and comes back as the bytes used. Starting from
  // exactly what BmpSnapshotSize promises proves both that this much is enough and that no less is
  // used.
  std::vector<u8> out(BmpSnapshotSize(p.width, p.height));
  int size = static_cast<int>(out.size());
  EXPECT_EQ(0, BuildBmpSnapshot(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.y_pitch,
                                p.uv_pitch, flip, out.data(), &size));
  EXPECT_EQ(out.size(), static_cast<std::size_t>(size));
  return out;
}

// The converter's RGB24 rows, top row first, as R, G, B (the order ImageMagick's rgb: gives).
std::vector<u8> ConverterRgb(const YuvPicture& p, bool flip) {
  std::vector<u8> bgr(static_cast<std::size_t>(p.width) * p.height * 3);
  ConvertYuvToRgb24(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.y_pitch, p.uv_pitch,
                    bgr.data(), p.width * 3, flip);
  // The rows are width x 3 bytes with no padding, so stepping by three stays on pixel boundaries
  // through the whole buffer; swapping bytes 0 and 2 turns B, G, R into R, G, B.
  for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  return bgr;
}

TEST(BmpSnapshot, HeaderFields) {
  YuvPicture p(352, 288);
  const std::vector<u8> b = Snapshot(p, false);
  ASSERT_EQ(304182u, b.size());  // 352 x 288 x 3 + 54
  EXPECT_EQ('B', b[0]);
  EXPECT_EQ('M', b[1]);
  struct Field {
    std::size_t at;
    u32 value;
  };
  // Little-endian 32-bit fields by byte offset. The pixels start at 54 = 14 + 40, after both
  // headers, and take 352 x 3 x 288 = 304128 bytes. The two 16-bit fields at 26 and 28 are put
  // together by hand below.
  for (Field f : {Field{2, 304182}, Field{6, 0}, Field{10, 54}, Field{14, 40}, Field{18, 352},
                  Field{22, 288}, Field{30, 0}, Field{34, 304128}, Field{38, 0}, Field{42, 0},
                  Field{46, 0}, Field{50, 0}}) {
    EXPECT_EQ(f.value, Le32(b.data() + f.at)) << "offset " << f.at;
  }
  EXPECT_EQ(1, b[26] | b[27] << 8);
  EXPECT_EQ(24, b[28] | b[29] << 8);
}

// ImageMagick reads our files as 24-bit pictures of the right size whose pixels are exactly the
// converter's RGB24 output, shown as the display shows them; rows that need padding included.
TEST(BmpSnapshot, ImageMagickReadsTheConvertersPixels) {
  VX_NEED_ORACLE(std::system("test -x /usr/bin/identify && test -x /usr/bin/convert") == 0,
                 "no ImageMagick");
  const std::string dir = testing::FixtureDir("bmp_fixtures");
  struct Case {
    int w, h;
    bool flip;
  };
  // BMP rows end on a multiple of four bytes: 352 pixels take 1056 and need no padding, 35 take
  // 105 and are padded to 108, 2 take 6 and are padded to 8.
  for (Case c : {Case{352, 288, false}, Case{352, 288, true}, Case{35, 21, false}, Case{2, 2, true}}) {
    YuvPicture p(c.w, c.h, 3, 1);
    const std::vector<u8> b = Snapshot(p, c.flip);
    const std::string file = dir + "/snap_" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             (c.flip ? "_flip" : "") + ".bmp";
    ASSERT_TRUE(testing::WriteBytes(file, b.data(), b.size()));
    // Three 8-bit channels without alpha, stored as direct colour: 24 bits a pixel.
    std::string info =
        testing::Capture("/usr/bin/identify -format '%m %w %h %z %[channels] %r' '" + file + "'");
    while (!info.empty() && info.back() == ' ') info.pop_back();
    EXPECT_EQ("BMP3 " + std::to_string(c.w) + " " + std::to_string(c.h) + " 8 srgb DirectClass sRGB",
              info) << file;
    const std::string rgb = testing::Capture("/usr/bin/convert '" + file + "' -depth 8 rgb:-");
    EXPECT_EQ(ConverterRgb(p, c.flip), std::vector<u8>(rgb.begin(), rgb.end())) << file;
  }
}

TEST(BmpSnapshot, TooSmallOrBadArgumentsWriteNothing) {
  YuvPicture p(64, 48);
  const int need = static_cast<int>(BmpSnapshotSize(64, 48));
  std::vector<u8> out(static_cast<std::size_t>(need), 0x77);
  int size = need - 1;
  EXPECT_EQ(-1, BuildBmpSnapshot(p.y.data(), p.u.data(), p.v.data(), 64, 48, p.y_pitch, p.uv_pitch,
                                 false, out.data(), &size));
  EXPECT_EQ(0, size);
  // The failed call left 0 in size. Without this reset the next call would fail for lack of room,
  // not for the null plane it is meant to test.
  size = need;
  EXPECT_EQ(-1, BuildBmpSnapshot(nullptr, p.u.data(), p.v.data(), 64, 48, p.y_pitch, p.uv_pitch,
                                 false, out.data(), &size));
  size = need;
  EXPECT_EQ(-1, BuildBmpSnapshot(p.y.data(), p.u.data(), p.v.data(), 0, 48, p.y_pitch, p.uv_pitch,
                                 false, out.data(), &size));
  for (u8 b : out) ASSERT_EQ(0x77, b);
  // 40000 x 40000 x 3 is 4,800,000,000, above the 4,294,967,295 a 32-bit field can hold, so the
  // answer must be 0 and not a wrapped size.
  EXPECT_EQ(0u, BmpSnapshotSize(40000, 40000));  // past 32-bit sizes
}

TEST(BmpSnapshot, SavedFileEqualsTheMemoryForm) {
  YuvPicture p(36, 20);
  const std::string path = testing::FixtureDir("bmp_fixtures") + "/saved.bmp";
  // A file left by an earlier run would otherwise satisfy the read below even if nothing had been
  // saved.
  RemoveFile(path);
  ASSERT_EQ(0, SaveBmpSnapshot(path, p.y.data(), p.u.data(), p.v.data(), 36, 20, p.y_pitch,
                               p.uv_pitch, false));
  std::string file;
  ASSERT_TRUE(ReadWholeFile(path, file));
  const std::vector<u8> b = Snapshot(p, false);
  EXPECT_EQ(b, std::vector<u8>(file.begin(), file.end()));
  // Nothing here creates the directory saved.bmp.missing, so the file cannot be opened and the
  // failure must come back as -1.
  EXPECT_EQ(-1, SaveBmpSnapshot(path + ".missing/dir/x.bmp", p.y.data(), p.u.data(), p.v.data(), 36, 20,
                                p.y_pitch, p.uv_pitch, false));
}

}  // namespace
}  // namespace vx
