/*
 * Checks how bitmaps are read and written. Pictures made by ImageMagick, and DIBs built here byte
 * by byte, are turned into blue, green, red bytes and compared with ImageMagick's own output or
 * with the values of a table. In the other direction a packed DIB gets a file header and
 * ImageMagick has to read the result. The tests that need ImageMagick ask for it first.
 */
#include "vx/bmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_output.h"
#include "oracle_tool.h"
#include "temp_folder.h"
#include "vx/bytes.h"

namespace vx {
namespace {

std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A packed DIB of one pixel: a 40-byte header, the three masks after it for bit fields.
std::vector<u8> OnePixel(u32 bits, u32 compression, u32 r, u32 g, u32 b, u32 value) {
  const u32 masks = compression == kBmpBitFields ? 12 : 0;
  // The pixel has 4 bytes even at 16 bits, since a DIB row is padded to a multiple of 4. It starts
  // at offset 40, or at 52 behind the three masks.
  std::vector<u8> d(40 + masks + 4, 0);
  PutLe32(d.data() + 0, 40), PutLe32(d.data() + 4, 1), PutLe32(d.data() + 8, 1);
  d[12] = 1, d[14] = static_cast<u8>(bits);
  PutLe32(d.data() + 16, compression);
  if (masks) PutLe32(d.data() + 40, r), PutLe32(d.data() + 44, g), PutLe32(d.data() + 48, b);
  PutLe32(d.data() + 40 + masks, value);
  return d;
}

TEST(Bmp, PackedPixelsReadAsImageMagickReadsThem) {
  VX_NEED_ORACLE(std::system("convert -version >/dev/null 2>&1") == 0, "ImageMagick is missing");
  testing::TempFolder folder("bmp");
  struct Case {
    const char* name;
    const char* args;
    u32 bits;
  } cases[] = {
      {"r565", "-define bmp:subtype=RGB565 BMP:", 16},
      {"r555", "-define bmp:subtype=RGB555 BMP:", 16},
      {"a8888", "-alpha on -define bmp:subtype=ARGB8888 BMP:", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(std::string(c.name) + ".bmp");
    // With 67 pixels a 16-bit row is 134 bytes, padded to 136, so a reader that ignored the
    // padding would shift from the second row on.
    ASSERT_EQ(0, std::system(("convert -size 67x9 gradient:red-blue -swirl 90 " + std::string(c.args) +
                              "'" + path + "'").c_str()));
    const std::vector<u8> file = ReadBytes(path);
    DibLayout l;
    ASSERT_EQ(0, ReadBmpFile(file.data(), file.size(), &l));
    EXPECT_EQ(c.bits, l.bit_count);
    std::vector<u8> bgr;
    ASSERT_EQ(0, DibToBgr24(file.data() + 14, file.size() - 14, l, bgr));
    const std::string rgb =
        testing::CommandOutputIfOk("convert '" + path + "' -alpha off -depth 8 rgb:-");
    ASSERT_EQ(bgr.size(), rgb.size());
    int wrong = 0;
    // The two sides hold a pixel in opposite byte order, so byte i is set against i + 2. The casts
    // matter: a plain char above 127 may be negative and would then not equal its u8.
    for (std::size_t i = 0; i < bgr.size(); i += 3)
      wrong += bgr[i] != u8(rgb[i + 2]) || bgr[i + 1] != u8(rgb[i + 1]) || bgr[i + 2] != u8(rgb[i]);
    EXPECT_EQ(0, wrong);
  }
}

TEST(Bmp, EveryMaskIsReadThroughItsOwnBits) {
  constexpr u32 F = kBmpBitFields;
  // Widening to 8 bits: level 16 of a 5-bit field is 10000, which becomes 10000100 (0x84) when its
  // top bits are repeated and 10000000 (0x80) with zero low bits. A field of 10 bits is cut
  // instead: 0x200 gives 0x80 and 3 gives 0.
  constexpr auto kRepeat = DibWidening::kRepeatTopBits, kZero = DibWidening::kZeroLowBits;
  struct Case {
    const char* what;
    u32 bits, compression, r, g, b, value;
    DibWidening widening;
    u8 want_b, want_g, want_r;
  } cases[] = {
      {"5-5-5 without fields", 16, kBmpRgb, 0, 0, 0, 0x7FFF, kRepeat, 0xFF, 0xFF, 0xFF},
      {"5-5-5, zero low bits", 16, kBmpRgb, 0, 0, 0, 0x7FFF, kZero, 0xF8, 0xF8, 0xF8},
      {"5-5-5 mid levels", 16, kBmpRgb, 0, 0, 0, (16 << 10) | (1 << 5) | 15, kRepeat, 0x7B, 0x08, 0x84},
      {"5-6-5", 16, F, 0xF800, 0x07E0, 0x001F, 0xFFFF, kRepeat, 0xFF, 0xFF, 0xFF},
      {"5-6-5, zero low bits", 16, F, 0xF800, 0x07E0, 0x001F, 0xFFFF, kZero, 0xF8, 0xFC, 0xF8},
      {"4-4-4", 16, F, 0x0F00, 0x00F0, 0x000F, 0x0F84, kRepeat, 0x44, 0x88, 0xFF},
      {"4-4-4, zero low bits", 16, F, 0x0F00, 0x00F0, 0x000F, 0x0F84, kZero, 0x40, 0x80, 0xF0},
      {"1-5-5-5 with the masks of 5-5-5", 16, F, 0x7C00, 0x03E0, 0x001F, 0x8000 | (31 << 10), kRepeat, 0, 0, 0xFF},
      {"no green mask", 16, F, 0xF800, 0, 0x001F, 0xFFFF, kRepeat, 0xFF, 0, 0xFF},
      {"32 without fields", 32, kBmpRgb, 0, 0, 0, 0xAA112233, kRepeat, 0x33, 0x22, 0x11},
      {"32 red, green, blue, alpha", 32, F, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x112233AA, kZero, 0x33, 0x22, 0x11},
      {"10-10-10 keeps the top 8", 32, F, 0x3FF00000, 0x000FFC00, 0x000003FF, (0x3FFu << 20) | (0x200 << 10) | 3, kRepeat, 0x00, 0x80, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> dib = OnePixel(c.bits, c.compression, c.r, c.g, c.b, c.value);
    DibLayout l;
    ASSERT_EQ(0, ReadDibLayout(dib.data(), dib.size(), &l));
    std::vector<u8> bgr;
    ASSERT_EQ(0, DibToBgr24(dib.data(), dib.size(), l, bgr, c.widening));
    EXPECT_EQ(c.want_b, bgr[0]);
    EXPECT_EQ(c.want_g, bgr[1]);
    EXPECT_EQ(c.want_r, bgr[2]);
  }
}

// A resource's DIB becomes a file another reader takes: its pixels start past a short colour
// table (colours used 2 of 256) or the masks of bit fields; a cut DIB gives nothing.
TEST(Bmp, APackedDibGetsItsFileHeaderBack) {
  VX_NEED_ORACLE(std::system("convert -version >/dev/null 2>&1") == 0, "ImageMagick is missing");
  testing::TempFolder folder("bmp_dib");
  std::vector<u8> eight(40 + 8 + 4, 0);
  PutLe32(eight.data() + 0, 40), PutLe32(eight.data() + 4, 2), PutLe32(eight.data() + 8, 1);
  eight[12] = 1, eight[14] = 8;
  // Colours used: a 0 here would mean the full 256, and the pixels would be looked for 1024 bytes
  // past the header instead of 8.
  PutLe32(eight.data() + 32, 2);
  PutLe32(eight.data() + 40, 0x000000FF), PutLe32(eight.data() + 44, 0x0000FF00);  // blue, green
  // The two pixels name the second colour and then the first, so green comes before blue in the
  // expected bytes.
  eight[48] = 1, eight[49] = 0;
  struct Case {
    const char* what;
    std::vector<u8> dib;
    std::string rgb;
  } cases[] = {
      {"8 bits, two colours", eight, {0, '\xFF', 0, 0, 0, '\xFF'}},
      {"5-6-5 bit fields", OnePixel(16, kBmpBitFields, 0xF800, 0x07E0, 0x001F, 0xF800), {'\xFF', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = BmpFileOfDib(c.dib.data(), c.dib.size());
    ASSERT_EQ(14 + c.dib.size(), file.size());
    const std::string path = folder.File("dib.bmp");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // convert reads it.
    std::ofstream(path, std::ios::binary) << file;
    EXPECT_EQ(c.rgb, testing::CommandOutputIfOk("convert '" + path + "' -depth 8 rgb:-"));
  }
  // Three bytes less leave 49, so the second of the two pixels is cut off.
  EXPECT_TRUE(BmpFileOfDib(eight.data(), eight.size() - 3).empty());
}

}  // namespace
}  // namespace vx
