/*
 * Feeds CMpeg4Decoder clips cut into units and compares its packed pictures with ffmpeg's by PSNR.
 * Unlike a decoder that must be told its size, this one can learn it from the stream header, so
 * several tests never call SetSize and read the result back with GetSize. Other tests cover
 * pictures held back for B-frames, which come out through Drain, and buffers that are broken,
 * incomplete or declare too large a picture.
 */
#include <vector>

#include <gtest/gtest.h>

#include "kit/mpeg4_headers.h"
#include "mpeg4_decoder.h"
#include "video_test_support.h"

namespace vx {
namespace {

using test::PackPicture;
using test::Psnr;
using test::ReadFixture;
using test::ReadUnits;

struct Clip {
  const char* name;
  int width;
  int height;
};

class Mpeg4Reference : public ::testing::TestWithParam<Clip> {};

// Frame by frame against ffmpeg's own MPEG-4 decoder (different IDCTs: close, not equal).
TEST_P(Mpeg4Reference, PicturesMatchFfmpeg) {
  const Clip clip = GetParam();
  const std::string base = clip.name;
  const auto units = ReadUnits(base + ".m4v", base + ".sizes");
  const auto reference = ReadFixture(base + ".yuv");
  // A 4:2:0 frame has a quarter-size U and V beside its luma: 352 x 288 gives 101376 + 2 x 25344 =
  // 152064 bytes.
  const std::size_t frame_size = std::size_t(clip.width) * clip.height * 3 / 2;
  // One reference frame per unit is what lets the loop use the same index for both.
  ASSERT_EQ(reference.size(), units.size() * frame_size);

  CMpeg4Decoder decoder;
  // Close on a decoder that has decoded nothing must leave it usable.
  decoder.Close();
  decoder.SetSize(clip.width, clip.height);
  for (std::size_t i = 0; i < units.size(); ++i) {
    DecodedPicture out{};
    // Each unit of these clips must give its picture at once; a held-back picture would fail here.
    ASSERT_EQ(decoder.Decode(units[i].data(), i32(units[i].size()), &out, {}), 0) << "frame " << i;
    ASSERT_EQ(out.width, clip.width);
    ASSERT_EQ(out.height, clip.height);
    const auto ours = PackPicture(out);
    // 50 dB allows a mean squared error of about 0.65 (255 x 255 / 100000), less than one step per
    // sample on average.
    EXPECT_GE(Psnr(ours.data(), reference.data() + i * frame_size, frame_size), 50.0) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, Mpeg4Reference,
                         ::testing::Values(Clip{"mpeg4_cif", 352, 288}, Clip{"mpeg4_xvid", 320, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

// With B-frames the last reference comes out only when drained: then every unit has given its
// picture, ffmpeg's in its order. The drained decoder takes the clip again from its start.
TEST(Mpeg4Decoder, DrainGivesTheHeldReferenceAndTheNextStreamStartsAfresh) {
  const auto units = ReadUnits("mpeg4_bframes.m4v", "mpeg4_bframes.sizes");
  const auto reference = ReadFixture("mpeg4_bframes.yuv");
  const std::size_t frame_size = std::size_t(176) * 144 * 3 / 2;
  ASSERT_EQ(20u, units.size());
  ASSERT_EQ(reference.size(), units.size() * frame_size);
  CMpeg4Decoder decoder;
  // The second pass reuses the decoder with no Close between, so the drain alone has to make it
  // ready for a new stream.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::vector<u8>> got;
    DecodedPicture out{};
    for (const auto& unit : units)
      if (decoder.Decode(unit.data(), i32(unit.size()), &out, {}) == 0) got.push_back(PackPicture(out));
    const std::size_t decoded = got.size();
    // Fewer pictures than units proves that something was held back; otherwise the drain below
    // would test nothing.
    EXPECT_LT(decoded, units.size());
    while (decoder.Drain(&out, {}) == 0) got.push_back(PackPicture(out));
    ASSERT_EQ(units.size(), got.size()) << decoded << " pictures before the drain";
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(frame_size, got[i].size()) << "picture " << i;
      EXPECT_GE(Psnr(got[i].data(), reference.data() + i * frame_size, frame_size), 50.0) << "picture " << i;
    }
    // An emptied decoder keeps answering -1 and does not repeat its last picture.
    EXPECT_EQ(-1, decoder.Drain(&out, {}));
  }
  EXPECT_EQ(-1, decoder.Drain(nullptr, {}));
}

// Units 1 to 9 arrive without the header in unit 0, so they give nothing and leave the size at
// zero. Once unit 0 is decoded, the size is known.
TEST(Mpeg4Decoder, NoPictureUntilAStreamHeaderSetsTheSize) {
  const auto units = ReadUnits("mpeg4_cif.m4v", "mpeg4_cif.sizes");
  CMpeg4Decoder decoder;
  DecodedPicture out{};
  for (std::size_t i = 1; i < 10; ++i)
    EXPECT_EQ(decoder.Decode(units[i].data(), i32(units[i].size()), &out, {}), -1) << i;
  // Starting from -1 shows that GetSize really writes the zeros.
  i32 w = -1, h = -1;
  decoder.GetSize(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  ASSERT_EQ(decoder.Decode(units[0].data(), i32(units[0].size()), &out, {}), 0);
  decoder.GetSize(&w, &h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);

  // Close forgets the size; the instance stays, and the stream's next header sets it again.
  decoder.Close();
  decoder.GetSize(&w, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(decoder.Decode(units[0].data(), i32(units[0].size()), &out, {}), 0);
  EXPECT_EQ(out.width, 352);
}

TEST(Mpeg4Decoder, HeaderOnlyBufferAndBadInputGiveNoPicture) {
  const auto units = ReadUnits("mpeg4_cif.m4v", "mpeg4_cif.sizes");
  const auto& first = units[0];
  // Cut the first unit before its picture (start code 00 00 01 B6).
  std::size_t vop = 0;
  // Stopping four bytes before the end keeps the read at i + 3 inside the unit.
  for (std::size_t i = 0; i + 4 < first.size(); ++i)
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && first[i + 3] == 0xB6) {
      vop = i;
      break;
    }
  // Zero would mean that no picture was found or that no header comes before it; either would make
  // the split below meaningless.
  ASSERT_GT(vop, 0u);
  CMpeg4Decoder decoder;
  DecodedPicture out{};
  // The header alone gives no picture, yet its size is kept. That is why the picture part, sent
  // next without a header, decodes.
  EXPECT_EQ(decoder.Decode(first.data(), i32(vop), &out, {}), -1);
  i32 w = 0;
  decoder.GetSize(&w, nullptr);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(decoder.Decode(first.data() + vop, i32(first.size() - vop), &out, {}), 0);

  // The buffer has no zero byte, so no 00 00 01 start code can be found in it.
  const std::vector<u8> garbage(4000, 0xC3);
  EXPECT_LT(decoder.Decode(nullptr, 100, &out, {}), 0);
  EXPECT_LT(decoder.Decode(first.data(), 0, &out, {}), 0);
  EXPECT_LT(decoder.Decode(garbage.data(), i32(garbage.size()), &out, {}), 0);
}

TEST(Mpeg4Decoder, LayerHeaderAbove4096IsRefusedBeforeDecoding) {
  const auto wide = ReadFixture("mpeg4_wide.m4v");
  std::size_t vol = 0;
  // Layer start codes end in 20 to 2F, so the mask ignores the low four bits. The size reader is
  // given the data from this code on.
  while (vol + 4 < wide.size() && !(wide[vol] == 0 && wide[vol + 1] == 0 && wide[vol + 2] == 1 &&
                                     (wide[vol + 3] & 0xF0) == 0x20))
    ++vol;
  kit::Mpeg4LayerSize size{};
  ASSERT_TRUE(kit::ReadMpeg4LayerSize(wide.data() + vol, wide.size() - vol, &size));
  EXPECT_EQ(size.width, 4112);
  EXPECT_EQ(size.height, 16);

  CMpeg4Decoder decoder;
  DecodedPicture out{};
  EXPECT_EQ(decoder.Decode(wide.data(), i32(wide.size()), &out, {}), -1);
  i32 w = -1;
  decoder.GetSize(&w, nullptr);
  // The refused width must not be stored either: the size stays zero.
  EXPECT_EQ(w, 0);

  // The same reader gives the sizes of the ordinary clips.
  const auto cif = ReadFixture("mpeg4_xvid.m4v");
  EXPECT_FALSE(kit::Mpeg4DeclaresSizeAbove(cif.data(), cif.size(), kMaxPictureDimension));
  // The clip is 320 x 240, so its width alone exceeds 319; one dimension over the limit is enough.
  EXPECT_TRUE(kit::Mpeg4DeclaresSizeAbove(cif.data(), cif.size(), 319));
}

}  // namespace
}  // namespace vx
