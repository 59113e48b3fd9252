// The codec table by FourCC and the output sizes and conversion the plug-ins share.
#include <gtest/gtest.h>

#include <vector>

#include "plugin_core/codecs.h"
#include "vx/fourcc.h"

namespace {

using namespace plugin_core;

// Reads four characters without a length check, so t must have at least that many.
u32 F(const char* t) { return vx::MakeFourCC(t[0], t[1], t[2], t[3]); }

TEST(PluginCodecs, TableByFourCC) {
  struct Case {
    const char* fourcc;
    // The two columns differ only for Motion JPEG, which the driver's table adds to the filter's.
    Codec filter, driver;
  } const cases[] = {
      {"HISI", Codec::kH264, Codec::kH264},   {"hisi", Codec::kH264, Codec::kH264},
      {"XVID", Codec::kMpeg4, Codec::kMpeg4}, {"xvid", Codec::kMpeg4, Codec::kMpeg4},
      {"divx", Codec::kMpeg4, Codec::kMpeg4}, {"DX50", Codec::kMpeg4, Codec::kMpeg4},
      {"mp4v", Codec::kMpeg4, Codec::kMpeg4}, {"MP4V", Codec::kMpeg4, Codec::kMpeg4},
      {"MJPG", Codec::kNone, Codec::kMjpeg},  {"mjpg", Codec::kNone, Codec::kMjpeg},
      {"MP4X", Codec::kNone, Codec::kNone},   {"H264", Codec::kNone, Codec::kNone},
      {"Hisi", Codec::kNone, Codec::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter, CodecForFilter(F(c.fourcc))) << c.fourcc;
    EXPECT_EQ(c.driver, CodecForDriver(F(c.fourcc))) << c.fourcc;
    // The factories must agree with the tables: a decoder comes back exactly when a codec is
    // named.
    EXPECT_EQ(c.filter != Codec::kNone, NewFilterDecoder(F(c.fourcc)) != nullptr) << c.fourcc;
    EXPECT_EQ(c.driver != Codec::kNone, NewDriverDecoder(F(c.fourcc)) != nullptr) << c.fourcc;
  }
}

TEST(PluginCodecs, SizesFromTheRealPlanes) {
  // Luma takes 704 * 576 = 405504 bytes and the two chroma planes 2 * 352 * 288 = 202752.
  EXPECT_EQ(608256u, OutputBytes(OutputKind::kYv12, 704, 576, 704));
  // Odd sides round the chroma planes up.
  EXPECT_EQ(176u * 143 + 2u * 88 * 72, OutputBytes(OutputKind::kI420, 175, 143, 176));
  // A 175-pixel row would fit this pitch, but the chroma rows need the next even one, 176.
  EXPECT_EQ(0u, OutputBytes(OutputKind::kI420, 175, 143, 175));
  EXPECT_EQ(352u * 143, OutputBytes(OutputKind::kYuy2, 175, 143, 352));
  // Two YUY2 pixels share four bytes, so 175 pixels take 88 pairs, or 352 bytes; 350 cuts the last
  // pair.
  EXPECT_EQ(0u, OutputBytes(OutputKind::kYuy2, 175, 143, 350));
  EXPECT_EQ(1920u * 480, OutputBytes(OutputKind::kRgb24, 640, 480, 1920));
  EXPECT_EQ(0u, OutputBytes(OutputKind::kRgb24, 640, 480, 1919));
  // The pitch is wide enough; the width is refused for being one above kMaxSide.
  EXPECT_EQ(0u, OutputBytes(OutputKind::kRgb32, 4097, 16, 4097 * 4));
  EXPECT_EQ(0u, OutputBytes(OutputKind::kNone, 16, 16, 64));
  EXPECT_EQ(704, MinimumPitch(OutputKind::kYv12, 704));
}

TEST(PluginCodecs, ConvertChecksTheBufferAndMakesArgbOpaque) {
  std::vector<u8> y(16 * 16, 128), uv(8 * 8, 128);
  // A flat grey picture: 128 in both chroma planes is neutral, so only the luma decides the
  // colour.
  const vx::DecodedPicture picture{y.data(), uv.data(), uv.data(), 16, 16, 16, 8};
  std::vector<u8> out(16 * 16 * 4, 0x55);
  // The output needs 64 * 16 = 1024 bytes and is offered 1023. The 0x55 fill then shows that a
  // refusal leaves the start of the buffer alone.
  EXPECT_FALSE(ConvertPicture(picture, OutputKind::kRgb32, out.data(), out.size() - 1, 64, false));
  EXPECT_EQ(0x55, out[0]);
  ASSERT_TRUE(ConvertPicture(picture, OutputKind::kRgb32, out.data(), out.size(), 64, false));
  // Plain RGB32 leaves 0 in the fourth byte, so the 0xFF expected below can only come from the
  // kArgb32 pass.
  EXPECT_EQ(0, out[3]);
  ASSERT_TRUE(ConvertPicture(picture, OutputKind::kArgb32, out.data(), out.size(), 64, false));
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(0xFF, out[i + 3]);
    // Video-range luma 128 expands to (128 - 16) * 255 / 219, about 130.4, hence 130.
    ASSERT_EQ(130, out[i]);
  }
}

}  // namespace

#include "h264_sps.h"
#include "oracle_tool.h"
#include "plugin_fixtures.h"

namespace {

TEST(PluginCodecs, SequenceParameterSetSizes) {
  namespace fx = plugin_fixtures;
  VX_NEED_ORACLE(fx::Exists("d1.h264"), "ffmpeg with libx264 for the fixtures");
  struct Case {
    const char* clip;
    i32 width, height;
  } const cases[] = {{"d1", 704, 576}, {"cif", 352, 288}, {"odd", 176, 144}};
  for (const Case& c : cases) {
    const auto units = fx::Units(std::string(c.clip) + ".h264", std::string(c.clip) + ".sizes");
    ASSERT_FALSE(units.empty());
    const auto size = FindSpsSize(units[0].data(), units[0].size());
    ASSERT_TRUE(size.has_value()) << c.clip;
    EXPECT_EQ(c.width, size->width);
    EXPECT_EQ(c.height, size->height);
    // A unit without a set must give nullopt, which the size-following decoder takes as no news
    // and leaves its size alone.
    EXPECT_FALSE(FindSpsSize(units[1].data(), units[1].size()).has_value()) << "no SPS in a P picture";
    // Cut short anywhere, the set gives its size or none, and nothing is read past the end.
    for (std::size_t cut = 0; cut < 64 && cut < units[0].size(); ++cut) {
      // Copying just the cut bytes keeps the rest of the unit out of the parser's reach. At cut 0
      // the vector is empty, and FindSpsSize returns before it touches the pointer.
      std::vector<u8> part(units[0].begin(), units[0].begin() + cut);
      const auto got = FindSpsSize(part.data(), part.size());
      // Either outcome is allowed, because the parser stops after the cropping fields and a cut
      // beyond them still yields the size.
      if (got) { EXPECT_EQ(c.width, got->width) << cut; }
    }
  }
}

}  // namespace
