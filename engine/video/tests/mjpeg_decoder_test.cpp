/*
 * Decodes fixture JPEGs with CMjpegDecoder and checks the 4:2:0 pictures it gives. Rows strips the
 * stride padding from a plane first; luma must then equal djpeg's output byte for byte, while
 * chroma has to reach a PSNR floor against the planes ReferenceChroma derives from djpeg's colour
 * output. The remaining tests set the decoder beside a direct kit call and take it through size
 * limits and broken input. SetSize has to come before the first Decode, and the tests call it
 * again after each Close.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kit/jpeg_kit.h"
#include "mjpeg_decoder.h"
#include "video_test_support.h"

namespace vx {
namespace {

using test::Pnm;
using test::Psnr;
using test::ReadFixture;
using test::ReadPnm;

// The 4:2:0 chroma of djpeg's colour picture: JFIF colour equations, then the mean of each 2 x 2
// block (edge pixels repeated at odd sizes).
std::vector<u8> ReferenceChroma(const Pnm& rgb, int which) {
  const int cw = (rgb.width + 1) / 2, ch = (rgb.height + 1) / 2;
  std::vector<u8> plane(std::size_t(cw) * ch);
  auto at = [&](int x, int y) {
    // At width 321 the last chroma column, 160, asks for pixels 320 and 321; the second is clamped
    // to 320, so the edge pixel counts twice.
    x = std::min(x, rgb.width - 1);
    y = std::min(y, rgb.height - 1);
    const u8* p = &rgb.pixels[(std::size_t(y) * rgb.width + x) * 3];
    const double r = p[0], g = p[1], b = p[2];
    return which == 0 ? 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
                      : 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
  };
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      // The four values are averaged as doubles and rounded once, so no rounding error builds up
      // per pixel.
      const double m = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                        at(2 * x + 1, 2 * y + 1)) / 4;
      // The clamp is needed at the top end: pure blue gives 128 + 127.5 = 255.5, which rounds to
      // 256 and would wrap to 0 in a u8.
      plane[std::size_t(y) * cw + x] = u8(std::clamp(std::lround(m), 0L, 255L));
    }
  return plane;
}

std::vector<u8> Rows(const u8* plane, int stride, int width, int height) {
  std::vector<u8> rows;
  for (int y = 0; y < height; ++y)
    rows.insert(rows.end(), plane + std::size_t(y) * stride, plane + std::size_t(y) * stride + width);
  return rows;
}

// One fixture and the lowest chroma PSNR accepted for it, in dB. 4:2:2 has the lower floor of 34
// because its chroma rows are skipped rather than averaged, which strays further from the averaged
// reference.
struct Sampling {
  const char* name;
  double min_chroma_psnr;
};

class MjpegReference : public ::testing::TestWithParam<Sampling> {};

// Every sampling comes out as a 4:2:0 picture: luma as djpeg decodes it, chroma close to the
// 4:2:0 reduction of djpeg's colour picture.
TEST_P(MjpegReference, PictureMatchesDjpeg) {
  std::string name = GetParam().name;
  // The test name "s420" becomes "420" for the file names; "grey" starts with another letter and
  // stays whole.
  if (name[0] == 's') name.erase(0, 1);
  const auto jpeg = ReadFixture("jpeg_" + name + ".jpg");
  const Pnm luma = ReadPnm("jpeg_" + name + ".pgm");
  const Pnm rgb = ReadPnm("jpeg_" + name + ".ppm");

  CMjpegDecoder decoder;
  // Zero by zero declares no size, so the decoder takes it from the picture. Without this call
  // Decode gives -1.
  decoder.SetSize(0, 0);
  DecodedPicture out{};
  ASSERT_EQ(decoder.Decode(jpeg.data(), i32(jpeg.size()), &out, {}), 0);
  ASSERT_EQ(out.width, 321);
  ASSERT_EQ(out.height, 241);
  ASSERT_EQ(luma.channels, 1);
  const auto y = Rows(out.Y, out.lumaStride, out.width, out.height);
  EXPECT_EQ(y, luma.pixels);

  const int cw = (out.width + 1) / 2, ch = (out.height + 1) / 2;
  if (name == "grey") {
    // A grey JPEG carries no chroma, so both planes must hold the neutral value 128 throughout.
    // Returning here leaves its PSNR floor of 0 unused.
    EXPECT_EQ(Rows(out.U, out.chromaStride, cw, ch), std::vector<u8>(std::size_t(cw) * ch, 128));
    EXPECT_EQ(Rows(out.V, out.chromaStride, cw, ch), std::vector<u8>(std::size_t(cw) * ch, 128));
    return;
  }
  ASSERT_EQ(rgb.channels, 3);
  const auto u = Rows(out.U, out.chromaStride, cw, ch), v = Rows(out.V, out.chromaStride, cw, ch);
  const auto ru = ReferenceChroma(rgb, 0), rv = ReferenceChroma(rgb, 1);
  EXPECT_GE(Psnr(u.data(), ru.data(), u.size()), GetParam().min_chroma_psnr);
  EXPECT_GE(Psnr(v.data(), rv.data(), v.size()), GetParam().min_chroma_psnr);
}

INSTANTIATE_TEST_SUITE_P(Samplings, MjpegReference,
                         ::testing::Values(Sampling{"s420", 50}, Sampling{"s422", 34},
                                           Sampling{"s444", 50}, Sampling{"s440", 50},
                                           Sampling{"grey", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kit's 4:2:2 chroma has the full picture height. Doubling the stride steps over every second
// row, so the 241 chroma rows read as the 121 that a 4:2:0 picture needs, without copying.
TEST(MjpegDecoder, Picture422ReadsAs420ThroughTwiceTheKitChromaStride) {
  const auto jpeg = ReadFixture("jpeg_422.jpg");
  kit::JpegAttributes attributes = {0, 0, 640, 480, 0, 0, 0};
  kit::JpegDecoder* kit = kit::JpegCreate(attributes);
  kit::JpegPicture pic{};
  ASSERT_EQ(kit::JpegDecode(kit, jpeg.data(), i32(jpeg.size()), 0, 0, &pic, 0), 0);
  EXPECT_EQ(pic.sampling, kit::kSampling422);

  CMjpegDecoder decoder;
  decoder.SetSize(640, 480);
  DecodedPicture out{};
  ASSERT_EQ(decoder.Decode(jpeg.data(), i32(jpeg.size()), &out, {}), 0);
  EXPECT_EQ(out.chromaStride, 2 * pic.chroma_stride);
  // The declared size is larger than the picture: the picture's own size is shown.
  EXPECT_EQ(out.width, 321);
  EXPECT_EQ(out.height, 241);
  kit::JpegDestroy(kit);
}

// One decoder runs through all the cases; each Close and SetSize pair replaces the limit left by
// the case before.
TEST(MjpegDecoder, SizeLearnedKeptAndRefusedAboveTheKitMaximum) {
  const auto jpeg = ReadFixture("jpeg_420.jpg");
  CMjpegDecoder decoder;
  DecodedPicture out{};
  EXPECT_EQ(decoder.Decode(jpeg.data(), i32(jpeg.size()), &out, {}), -1);  // no kit yet
  decoder.SetSize(0, 0);
  ASSERT_EQ(decoder.Decode(jpeg.data(), i32(jpeg.size()), &out, {}), 0);
  i32 w = 0, h = 0;
  decoder.GetSize(&w, &h);
  EXPECT_EQ(w, 321);
  EXPECT_EQ(h, 241);

  // Declared smaller than the picture: the kit maximum refuses it.
  decoder.Close();
  // One pixel short of the 321 x 241 picture in each direction, so this checks the very edge of
  // the limit.
  decoder.SetSize(320, 240);
  EXPECT_LT(decoder.Decode(jpeg.data(), i32(jpeg.size()), &out, {}), 0);

  // 4112 pixels wide: above every maximum the kit takes, whatever the declared size.
  const auto wide = ReadFixture("jpeg_wide.jpg");
  // The pairs cover a size learned from the stream, a large declared size below the picture's
  // width, and a declared width that matches the picture exactly.
  for (auto [dw, dh] : {std::pair{0, 0}, std::pair{4096, 4096}, std::pair{4112, 16}}) {
    decoder.Close();
    decoder.SetSize(dw, dh);
    EXPECT_LT(decoder.Decode(wide.data(), i32(wide.size()), &out, {}), 0);
  }
}

// The failures and the final cut-off picture share one decoder, so this also shows that refused
// input leaves it able to decode.
TEST(MjpegDecoder, BadInputGivesNoPicture) {
  const auto jpeg = ReadFixture("jpeg_444.jpg");
  CMjpegDecoder decoder;
  decoder.SetSize(0, 0);
  DecodedPicture out{};
  // With no 0xFF byte in it, the buffer cannot contain a JPEG marker.
  const std::vector<u8> garbage(3000, 0x5A);
  EXPECT_LT(decoder.Decode(nullptr, 10, &out, {}), 0);
  EXPECT_LT(decoder.Decode(jpeg.data(), 0, &out, {}), 0);
  EXPECT_LT(decoder.Decode(jpeg.data(), i32(jpeg.size()), nullptr, {}), 0);
  EXPECT_LT(decoder.Decode(garbage.data(), i32(garbage.size()), &out, {}), 0);
  EXPECT_LT(decoder.Decode(jpeg.data(), 200, &out, {}), 0);  // headers only
  // A cut-off picture still shows what arrived.
  EXPECT_EQ(decoder.Decode(jpeg.data(), i32(jpeg.size() * 2 / 3), &out, {}), 0);
  EXPECT_EQ(out.width, 321);
}

}  // namespace
}  // namespace vx
