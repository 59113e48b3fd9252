/*
 * Checks the bitmap to JPEG conversion from outside and its row arithmetic from inside. The file
 * conversions take bitmaps written by ImageMagick into a temporary folder, run the converter, and
 * judge the JPEG by its return code, its sides, its likeness to the bitmap or its exact bytes. The
 * padding and 5-6-5 checks build bitmaps in memory, so they need no outside tools. The last test
 * runs the scalar and vector row conversions over the 24-bit colours and compares their output
 * buffers.
 */
#include "bmp_to_jpeg/bmp_to_jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "command_output.h"
#include "convert_row.h"
#include "oracle_tool.h"
#include "vx/bmp.h"
#include "temp_folder.h"
#include "vx/file.h"

namespace vx {
namespace {

using testing::CommandOutput;
using testing::CommandOutputIfOk;

// A file that cannot be opened gives an empty vector, so two missing files would compare equal;
// assert that the conversions returned 0 before comparing their files.
std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on file before
// the converter opens it. Opening truncates, so a path can be reused for a shorter file.
void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}

bool HaveTools() {
  return std::system("convert -version >/dev/null 2>&1 && command -v djpeg >/dev/null") == 0;
}

// The sides of a JPEG file as djpeg reads them ("P6 w h").
std::string DjpegSides(const std::string& jpg) {
  // Twenty bytes hold the header: "P6", "100 50" and "255" on three lines take 14. The spaces in
  // the scan pattern match those line ends too.
  const std::string pnm = CommandOutputIfOk("djpeg -pnm '" + jpg + "' | head -c 20");
  int w = 0, h = 0;
  if (std::sscanf(pnm.c_str(), "P6 %d %d", &w, &h) != 2) return "unreadable";
  return std::to_string(w) + "x" + std::to_string(h);
}

// The sides in the SOF0 segment of a JPEG stream.
std::string Sof0Sides(const std::vector<u8>& j) {
  // Starts past the two-byte start marker. After FF C0 come two length bytes and one precision
  // byte, then height at 5 and 6 and width at 7 and 8, high byte first: 00 32 00 64 reads as
  // 100x50.
  for (std::size_t i = 2; i + 9 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xC0)
      return std::to_string(j[i + 7] << 8 | j[i + 8]) + "x" + std::to_string(j[i + 5] << 8 | j[i + 6]);
  return "no SOF0";
}

class BmpToJpeg : public ::testing::Test {
 protected:
  // args end with the output's format prefix ("BMP3:").
  std::string Convert(const std::string& name, const std::string& args) {
    const std::string path = folder_.File(name + ".bmp");
    // No space goes between args and the path: the shell joins BMP3: and the quoted path into one
    // word, which ImageMagick reads as format and file.
    const std::string command = "convert " + args + "'" + path + "'";
    // EXPECT, because gtest's ASSERT forms return without a value and this method returns a
    // string. The path comes back even after a failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  testing::TempFolder folder_{"bmp-jpeg"};
};

TEST_F(BmpToJpeg, EveryDepthBecomesAJpegDjpegReads) {
  VX_NEED_ORACLE(HaveTools(), "ImageMagick or djpeg is missing");
  // Smooth colour (JPEG's strength); palettes without dithering, so edges stay few.
  const std::string picture = "-size 100x50 gradient:red-blue -swirl 90";
  // min_psnr is in decibels, the least likeness accepted at quality 90.
  struct Case {
    const char* name;
    std::string args;
    double min_psnr;
  } cases[] = {
      // Two colours meet at one hard red-blue edge, where point-sampled chroma costs most.
      {"p1", picture + " +dither -colors 2 -type Palette BMP3:", 25},
      {"p4", picture + " +dither -colors 16 -type Palette BMP3:", 30},
      {"p8", picture + " +dither -colors 200 -type Palette -compress None BMP3:", 30},
      {"r555", picture + " -define bmp:subtype=RGB555 BMP:", 30},
      {"r565", picture + " -define bmp:subtype=RGB565 BMP:", 30},
      {"t24", picture + " -type TrueColor BMP3:", 30},
      {"t32", picture + " -alpha on -define bmp3:alpha=true BMP3:", 30},
      {"t32f", picture + " -alpha on -define bmp:subtype=ARGB8888 BMP:", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = Convert(c.name, c.args);
    const std::string jpg = folder_.File(std::string(c.name) + ".jpg");
    ASSERT_EQ(BmpFileToJpgFile(bmp.c_str(), jpg.c_str(), 90), 0);
    // The picture is coded over 112x64, so these two checks would catch padded sides written to
    // the frame header.
    EXPECT_EQ(DjpegSides(jpg), "100x50");
    EXPECT_EQ(Sof0Sides(ReadBytes(jpg)), "100x50");
    // PSNR of our JPEG against ImageMagick's reading of the bitmap.
    const std::string reference = folder_.File(std::string(c.name) + ".png");
    // The reference is made from the bitmap, not from the gradient, so colours lost to a palette
    // or to 5-bit channels do not count against the JPEG.
    ASSERT_EQ(std::system(("convert '" + bmp + "' -alpha off '" + reference + "'").c_str()), 0);
    // compare prints its figure on standard error, hence the redirection, and exits non-zero when
    // pictures differ, as a lossy copy does.
    const std::string psnr =
        CommandOutput("compare -metric PSNR '" + reference + "' '" + jpg + "' null: 2>&1");
    // atof gives 0 for text that is not a number, so an error message from compare fails here as
    // well.
    EXPECT_GE(std::atof(psnr.c_str()), c.min_psnr) << psnr;
  }
}

TEST_F(BmpToJpeg, TopDownAndGreyPalettesGiveTheSameFileAsTheirCopies) {
  VX_NEED_ORACLE(HaveTools(), "ImageMagick or djpeg is missing");
  // An 8-bit grey palette and its 24-bit copy code the same pixels.
  const std::string grey8 =
      Convert("g8", "-size 61x37 gradient:black-white -type Palette -compress None BMP3:");
  const std::string grey24 = Convert("g24", "'" + grey8 + "' -type TrueColor BMP3:");
  ASSERT_EQ(BmpFileToJpgFile(grey8.c_str(), folder_.File("g8.jpg").c_str(), 75), 0);
  ASSERT_EQ(BmpFileToJpgFile(grey24.c_str(), folder_.File("g24.jpg").c_str(), 75), 0);
  EXPECT_EQ(ReadBytes(folder_.File("g8.jpg")), ReadBytes(folder_.File("g24.jpg")));

  // The 24-bit copy stored top-down: rows reversed, the height negative.
  std::vector<u8> bmp = ReadBytes(grey24);
  const u32 offset = bmp[10] | bmp[11] << 8;
  // Rows are padded to 4 bytes: 61 x 3 = 183 becomes 184.
  const std::size_t stride = (61 * 3 + 3) / 4 * 4;
  std::vector<u8> flipped(bmp.begin(), bmp.begin() + offset);
  // Row 36 is stored last in the bottom-up file and is the picture's top, so it goes first here.
  for (int y = 36; y >= 0; --y)
    flipped.insert(flipped.end(), bmp.begin() + long(offset + y * stride),
                   bmp.begin() + long(offset + (y + 1) * stride));
  const i32 height = -37;
  // The height sits at byte 22: 14 bytes of file header, then 8 into the next one.
  std::memcpy(flipped.data() + 22, &height, 4);
  WriteBytes(folder_.File("down.bmp"), flipped);
  ASSERT_EQ(BmpFileToJpgFile(folder_.File("down.bmp").c_str(), folder_.File("down.jpg").c_str(), 75), 0);
  EXPECT_EQ(ReadBytes(folder_.File("down.jpg")), ReadBytes(folder_.File("g24.jpg")));
}

// A 5-6-5 bitmap with its three masks after a 40-byte header.
std::vector<u8> Bmp565(int width, int height, const std::vector<u16>& pixels) {
  const u32 stride = (u32(width) * 2 + 3) / 4 * 4;
  const u32 offset = 14 + 40 + 12;
  std::vector<u8> f(offset + stride * u32(height), 0);
  // memcpy because offsets such as 2 and 10 are not aligned for a 32-bit store.
  auto put32 = [&](std::size_t at, u32 v) { std::memcpy(f.data() + at, &v, 4); };
  f[0] = 'B', f[1] = 'M';
  put32(2, u32(f.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, u32(width));
  put32(22, u32(height));
  f[26] = 1, f[28] = 16;
  put32(30, kBmpBitFields);
  put32(54, 0xF800), put32(58, 0x07E0), put32(62, 0x001F);
  // Callers give rows top first; a positive height means bottom-up storage, so row 0 lands last.
  for (int y = 0; y < height; ++y)
    std::memcpy(f.data() + offset + stride * u32(height - 1 - y), pixels.data() + y * width,
                std::size_t(width) * 2);
  return f;
}

TEST(BmpToPaddedBgr, FiveSixFiveKeepsItsGreenLevelsAndPaddingRepeatsTheEdge) {
  std::vector<u16> pixels(64 * 3);
  // x << 5 puts 0 to 63 in the six green bits and leaves red and blue 0.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 64; ++x) pixels[std::size_t(y * 64 + x)] = u16(x << 5);
  const std::vector<u8> bmp = Bmp565(64, 3, pixels);
  PaddedBgr p;
  ASSERT_EQ(BmpToPaddedBgr(bmp.data(), bmp.size(), p), 0);
  EXPECT_EQ(p.padded_width, 64);
  EXPECT_EQ(p.padded_height, 16);
  std::set<u8> greens;
  for (int x = 0; x < 64; ++x) greens.insert(p.pixels[std::size_t(x) * 3 + 1]);
  // Green read as five bits would give 32 levels.
  EXPECT_EQ(greens.size(), 64u);
  // 63 << 2 is 0xFC: the two low bits stay 0.
  EXPECT_EQ(p.pixels[std::size_t(63) * 3 + 1], 0xFC);
  // Rows past the picture repeat its last row.
  const std::size_t line = 64 * 3;
  EXPECT_TRUE(std::equal(p.pixels.begin() + long(2 * line), p.pixels.begin() + long(3 * line),
                         p.pixels.begin() + long(15 * line)));

  // 50 wide: columns up to 64 repeat column 49.
  std::vector<u16> narrow(50, 0x1234);
  // The other pixels have blue 0x14, widened to 0xA0, so repeating the wrong column would not give
  // 0xF8.
  narrow[49] = 0xFFFF;
  const std::vector<u8> small = Bmp565(50, 1, narrow);
  ASSERT_EQ(BmpToPaddedBgr(small.data(), small.size(), p), 0);
  for (int x = 49; x < 64; ++x) EXPECT_EQ(p.pixels[std::size_t(x) * 3], 0xF8) << x;
}

TEST_F(BmpToJpeg, DamagedBitmapsGiveMinusOneAndNoFile) {
  VX_NEED_ORACLE(HaveTools(), "ImageMagick or djpeg is missing");
  const std::vector<u8> good = ReadBytes(Convert("good", "-size 40x30 plasma: -type TrueColor BMP3:"));
  const std::vector<u8> rle = ReadBytes(
      Convert("rle", "-size 40x30 plasma: +dither -colors 200 -type Palette -compress RLE BMP3:"));
  auto patched = [&](std::size_t at, std::vector<u8> bytes) {
    std::vector<u8> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
    return f;
  };
  // Patches hit the signature at 0, pixel offset at 10, width at 18 and depth at 28. 0x4001 is
  // 16385, one past the limit; offset 0xFFF0 lies far beyond a picture with 3600 bytes of pixels.
  struct Case {
    const char* name;
    std::vector<u8> file;
  } cases[] = {
      {"cut in the pixels", std::vector<u8>(good.begin(), good.begin() + long(good.size() / 2))},
      {"cut in the header", std::vector<u8>(good.begin(), good.begin() + 30)},
      {"not a bitmap", patched(0, {'P', 'K'})},
      {"huge width", patched(18, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"wider than 16384", patched(18, {0x01, 0x40, 0x00, 0x00})},
      {"depth 7", patched(28, {7, 0})},
      {"pixels past the end", patched(10, {0xF0, 0xFF, 0x00, 0x00})},
      {"run-length coded", rle},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = folder_.File("bad.bmp"), jpg = folder_.File("bad.jpg");
    WriteBytes(bmp, c.file);
    EXPECT_EQ(BmpFileToJpgFile(bmp.c_str(), jpg.c_str(), 75), -1);
    EXPECT_FALSE(FileExists(jpg));
  }
  // This bitmap was written above and is valid, so the missing output folder is what makes its
  // conversion fail.
  const std::string bmp = folder_.File("good.bmp");
  EXPECT_EQ(BmpFileToJpgFile(folder_.File("missing.bmp").c_str(), folder_.File("x.jpg").c_str(), 75), -1);
  EXPECT_EQ(BmpFileToJpgFile(bmp.c_str(), folder_.File("no/such/folder.jpg").c_str(), 75), -1);
  EXPECT_EQ(BmpFileToJpgFile(nullptr, folder_.File("x.jpg").c_str(), 75), -1);
  EXPECT_FALSE(FileExists(folder_.File("x.jpg")));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The vector row conversion gives the scalar one's bytes for every colour, as luma and (at an
// even pixel) as chroma, with the scalar one finishing each row's tail.
TEST(ConvertRow, VectorGivesTheScalarBytesForEveryColour) {
  const bmp_internal::ConvertRowHeadFn head = bmp_internal::Avx2ConvertRowHead();
  // The machines the tests run on have AVX2: under CI a missing vector path is a gap, not a skip.
  VX_NEED_ORACLE(head != nullptr, "a processor with AVX2 for the vector row conversion");
  constexpr int kWidth = 4099;  // odd: every row has a tail
  std::vector<u8> bgr(std::size_t(kWidth) * 3);
  std::vector<u8> y[2], cb[2], cr[2];
  // Chroma fills 2050 of these 4099 bytes; the rest stay 0 in both sets, so whole vectors can be
  // compared.
  for (int i = 0; i < 2; ++i) y[i].resize(kWidth), cb[i].resize(kWidth), cr[i].resize(kWidth);
  for (int shift = 0; shift < 2; ++shift) {  // each colour at an even pixel once
    for (u32 first = 0; first < (1u << 24); first += kWidth) {
      for (int x = 0; x < kWidth; ++x) {
        // The last row starts at colour 16777207 and the mask wraps it round to 0, keeping it full
        // width.
        const u32 c = (first + u32(x) + u32(shift)) & 0xFFFFFF;
        bgr[std::size_t(x) * 3] = u8(c), bgr[std::size_t(x) * 3 + 1] = u8(c >> 8),
                           bgr[std::size_t(x) * 3 + 2] = u8(c >> 16);
      }
      bmp_internal::ConvertRowScalar(bgr.data(), 0, kWidth, y[0].data(), cb[0].data(), cr[0].data());
      const int done = head(bgr.data(), kWidth, y[1].data(), cb[1].data(), cr[1].data());
      // With 4099 pixels the vector loop stops at 4096, leaving three to the scalar code. The
      // bound catches a head that gives up early.
      ASSERT_GT(done, kWidth - 16);
      // done is an index into the whole row, so the buffers are passed from their start; it is
      // even, which keeps x / 2 in step for chroma.
      bmp_internal::ConvertRowScalar(bgr.data(), done, kWidth, y[1].data(), cb[1].data(), cr[1].data());
      ASSERT_EQ(y[0], y[1]) << "from colour " << first;
      ASSERT_EQ(cb[0], cb[1]) << "from colour " << first;
      ASSERT_EQ(cr[0], cr[1]) << "from colour " << first;
    }
  }
}

}  // namespace
}  // namespace vx
