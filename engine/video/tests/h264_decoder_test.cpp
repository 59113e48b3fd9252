/*
 * Tests the H.264 decoder against recorded clips and ffmpeg's checksums, and in places the kit
 * beneath it. The clips are split into units, one Decode call each, and a picture is compared by
 * packing its planes and hashing them. The tests cover how the size is declared, learned, cropped
 * and refused, how held-back pictures are drained, what bad input returns, and what enhancement
 * may change. Units build on earlier ones, so most tests start at units[0], which carries the
 * parameter sets and a picture that needs no reference.
 */
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "h264_units.h"

#include "h264_decoder.h"
#include "kit/h264_kit.h"
#include "video_test_support.h"

namespace vx {
namespace {

using test::Md5Hex;
using test::PackPicture;
using test::ReadFrameMd5;
using test::ReadUnits;

struct Clip {
  const char* name;
  int width;
  int height;
};

class H264Reference : public ::testing::TestWithParam<Clip> {};

// Every picture we hand out, packed as rawvideo, has ffmpeg's checksum for the same frame.
TEST_P(H264Reference, PlanesMatchFfmpegFrameMd5) {
  const Clip clip = GetParam();
  const std::string base = clip.name;
  const auto units = ReadUnits(base + ".h264", base + ".sizes");
  const auto expected = ReadFrameMd5(base + ".framemd5");
  // One checksum per unit, which also keeps expected[i] in range below.
  ASSERT_EQ(units.size(), expected.size());

  CH264Decoder decoder;
  decoder.SetSize(clip.width, clip.height);
  for (std::size_t i = 0; i < units.size(); ++i) {
    DecodedPicture out{};
    // Stops at the first failure, because later pictures may refer to this one and would only add
    // noise.
    ASSERT_EQ(decoder.Decode(units[i].data(), i32(units[i].size()), &out, {}), 0) << "frame " << i;
    EXPECT_EQ(out.width, clip.width);
    EXPECT_EQ(out.height, clip.height);
    EXPECT_EQ(Md5Hex(PackPicture(out)), expected[i]) << "frame " << i;
  }
}

// The 120 rows of the second clip are not a multiple of 16, so the stream codes 128 and crops 8;
// the checksum matches only if those stay hidden.
INSTANTIATE_TEST_SUITE_P(Clips, H264Reference,
                         ::testing::Values(Clip{"h264_cif", 352, 288}, Clip{"h264_crop", 176, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::vector<u8>> CifUnits() { return ReadUnits("h264_cif.h264", "h264_cif.sizes"); }

TEST(H264Decoder, SizeIsLearnedFromTheStreamWhenSetToZero) {
  const auto units = CifUnits();
  CH264Decoder decoder;
  decoder.SetSize(0, 0);
  DecodedPicture out{};
  ASSERT_EQ(decoder.Decode(units[0].data(), i32(units[0].size()), &out, {}), 0);
  // Start from -1 so that the checks prove GetSize wrote both values.
  i32 w = -1, h = -1;
  decoder.GetSize(&w, &h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  EXPECT_EQ(out.width, 352);
  EXPECT_EQ(out.height, 288);
  decoder.GetSize(nullptr, nullptr);  // both pointers null: nothing happens
}

TEST(H264Decoder, SetSizeKeepsTheInstanceAndADeclaredSizeCropsButNeverOverreaches) {
  const auto units = CifUnits();
  CH264Decoder decoder;
  decoder.SetSize(352, 288);
  DecodedPicture out{};
  ASSERT_EQ(decoder.Decode(units[0].data(), i32(units[0].size()), &out, {}), 0);
  // The same size keeps the decoder and its references: the next P picture still decodes.
  decoder.SetSize(352, 288);
  ASSERT_EQ(decoder.Decode(units[1].data(), i32(units[1].size()), &out, {}), 0);
  EXPECT_EQ(Md5Hex(PackPicture(out)), ReadFrameMd5("h264_cif.framemd5")[1]);

  struct Case {
    i32 declared_w, declared_h, shown_w, shown_h;
  };
  // A smaller declared size crops the 352 x 288 picture to 176 x 144; a larger one shows only what
  // the stream has. GetSize goes on reporting the declared size in both cases.
  for (const Case c : {Case{176, 144, 176, 144}, Case{704, 576, 352, 288}}) {
    // Close forgets the old size and references, so each case begins again with units[0].
    decoder.Close();
    decoder.SetSize(c.declared_w, c.declared_h);
    ASSERT_EQ(decoder.Decode(units[0].data(), i32(units[0].size()), &out, {}), 0);
    EXPECT_EQ(out.width, c.shown_w);
    EXPECT_EQ(out.height, c.shown_h);
    i32 w = 0, h = 0;
    decoder.GetSize(&w, &h);
    EXPECT_EQ(w, c.declared_w);
    EXPECT_EQ(h, c.declared_h);
  }
}

// A buffer with two pictures gives the second; the kit hands them out one per call, the later
// call going on through the bytes left without new data.
TEST(H264Decoder, TwoPicturesInOneBufferGiveTheSecondAndTheKitDrainsWithoutData) {
  const auto units = CifUnits();
  const auto sums = ReadFrameMd5("h264_cif.framemd5");
  std::vector<u8> both = units[0];
  both.insert(both.end(), units[1].begin(), units[1].end());

  CH264Decoder decoder;
  decoder.SetSize(352, 288);
  DecodedPicture out{};
  ASSERT_EQ(decoder.Decode(both.data(), i32(both.size()), &out, {}), 0);
  EXPECT_EQ(Md5Hex(PackPicture(out)), sums[1]);

  // The kit takes its size in macroblocks of 16 pixels: 22 x 18 is 352 x 288.
  kit::H264Attributes attributes = {0, 0, 22, 18, 0, 16, 0, 0};
  kit::H264Decoder* kit = kit::H264Create(attributes);
  ASSERT_NE(kit, nullptr);
  kit::H264Picture pic{};
  ASSERT_EQ(kit::H264Decode(kit, both.data(), i32(both.size()), 0, 0, &pic, 0), 0);
  DecodedPicture first{pic.y, pic.u, pic.v, pic.width, pic.height, pic.luma_stride, pic.chroma_stride};
  EXPECT_EQ(Md5Hex(PackPicture(first)), sums[0]);
  ASSERT_EQ(kit::H264Decode(kit, nullptr, 0, 0, 0, &pic, 0), 0);
  DecodedPicture second{pic.y, pic.u, pic.v, pic.width, pic.height, pic.luma_stride, pic.chroma_stride};
  EXPECT_EQ(Md5Hex(PackPicture(second)), sums[1]);
  // Both pictures are out by now, so a further call without data reports -1 instead of repeating
  // the last one.
  EXPECT_EQ(kit::H264Decode(kit, nullptr, 0, 0, 0, &pic, 0), -1);
  kit::H264Destroy(kit);
}

// With B-frames the decoder shows pictures later than their units come, the last ones only when
// drained: together they are every picture of the clip in ffmpeg's order. The drained decoder
// takes the clip again from its start as a new stream.
TEST(H264Decoder, DrainGivesThePicturesHeldForReorderingAndTheNextStreamStartsAfresh) {
  const auto units = ReadUnits("h264_bframes.h264", "h264_bframes.sizes");
  const auto expected = ReadFrameMd5("h264_bframes.framemd5");
  ASSERT_EQ(23u, units.size());
  ASSERT_EQ(units.size(), expected.size());
  CH264Decoder decoder;
  decoder.SetSize(0, 0);
  // The second pass reuses the drained decoder without Close or SetSize. A picture left over from
  // the first pass would shift the list and fail the comparison.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::string> got;
    DecodedPicture out{};
    // A result other than 0 is expected here: the unit was taken in, but its picture may still be
    // held back.
    for (const auto& unit : units)
      if (decoder.Decode(unit.data(), i32(unit.size()), &out, {}) == 0) got.push_back(Md5Hex(PackPicture(out)));
    const std::size_t decoded = got.size();
    // Fewer pictures than units proves that some were held, so the drain below has work to do.
    EXPECT_LT(decoded, units.size());
    while (decoder.Drain(&out, {}) == 0) got.push_back(Md5Hex(PackPicture(out)));
    EXPECT_EQ(expected, got) << decoded << " pictures before the drain";
    EXPECT_EQ(-1, decoder.Drain(&out, {}));
  }
  // Nothing to drain: no kit, no record to fill.
  CH264Decoder empty;
  DecodedPicture out{};
  EXPECT_EQ(-1, empty.Drain(&out, {}));
  decoder.SetSize(352, 288);
  EXPECT_EQ(-1, decoder.Drain(nullptr, {}));
}

TEST(H264Decoder, ParameterSetsAloneGiveNoPictureAndCarryToTheNextBuffer) {
  const auto units = CifUnits();
  const auto& unit = units[0];
  // The first unit starts with its parameter sets; cut before the first slice (type 5).
  std::size_t slice = h264_units::FirstNal(unit, h264_units::kNalIdr);
  // The IDR slice must exist and must not come first, or one of the two parts would be empty. The
  // loop below moves the cut back over the zero bytes in front of it, so they go with the slice.
  ASSERT_LT(slice, unit.size());
  ASSERT_GT(slice, 0u);
  while (slice > 0 && unit[slice - 1] == 0) --slice;
  CH264Decoder decoder;
  decoder.SetSize(352, 288);
  DecodedPicture out{};
  EXPECT_EQ(decoder.Decode(unit.data(), i32(slice), &out, {}), -1);
  // The second part has no parameter sets of its own, so it decodes only if the decoder kept those
  // from the first call.
  ASSERT_EQ(decoder.Decode(unit.data() + slice, i32(unit.size() - slice), &out, {}), 0);
  EXPECT_EQ(Md5Hex(PackPicture(out)), ReadFrameMd5("h264_cif.framemd5")[0]);
}

TEST(H264Decoder, RefusesBadArgumentsAndMissingKit) {
  const auto units = CifUnits();
  const std::vector<u8>& u = units[0];
  DecodedPicture out{};
  CH264Decoder unset;  // no SetSize: no kit decoder
  EXPECT_EQ(unset.Decode(u.data(), i32(u.size()), &out, {}), -1);

  CH264Decoder decoder;
  decoder.SetSize(352, 288);
  EXPECT_EQ(decoder.Decode(nullptr, 100, &out, {}), -1);
  EXPECT_EQ(decoder.Decode(u.data(), 0, &out, {}), -1);
  EXPECT_EQ(decoder.Decode(u.data(), -5, &out, {}), -1);
  EXPECT_EQ(decoder.Decode(u.data(), i32(u.size()), nullptr, {}), -1);
  // A run of 0xA5 has no 00 00 01 start code, so there is no unit to find in it.
  const std::vector<u8> garbage(5000, 0xA5);
  EXPECT_EQ(decoder.Decode(garbage.data(), i32(garbage.size()), &out, {}), -1);
  // Still decodes afterwards.
  EXPECT_EQ(decoder.Decode(u.data(), i32(u.size()), &out, {}), 0);
  // Close takes the decoder back to the state of `unset` above, where valid data is refused too.
  decoder.Close();
  EXPECT_EQ(decoder.Decode(u.data(), i32(u.size()), &out, {}), -1);
}

TEST(H264Decoder, RefusesPicturesAbove4096) {
  const auto units = CifUnits();
  const auto& u = units[0];
  CH264Decoder decoder;
  DecodedPicture out{};
  // Width alone, height alone, then both over the limit: the first two are one pixel too large, so
  // either dimension is enough for a refusal.
  for (auto [w, h] : {std::pair{4097, 16}, std::pair{16, 4097}, std::pair{65535, 65535}}) {
    decoder.Close();
    decoder.SetSize(w, h);
    i32 gw = -1, gh = -1;
    decoder.GetSize(&gw, &gh);
    // The refused size is not stored, and Decode has no kit to work with.
    EXPECT_EQ(gw, 0);
    EXPECT_EQ(gh, 0);
    EXPECT_EQ(decoder.Decode(u.data(), i32(u.size()), &out, {}), -1);
  }
  // The limit itself is accepted, and the smaller stream decodes under it.
  decoder.SetSize(kMaxPictureDimension, kMaxPictureDimension);
  EXPECT_EQ(decoder.Decode(u.data(), i32(u.size()), &out, {}), 0);

  // A 4112 x 16 stream is dropped before the decoder sizes anything for it.
  const auto wide = test::ReadFixture("h264_wide.h264");
  decoder.Close();
  // With no declared size the stream's own would be taken. 4112 is 257 macroblocks, one more than
  // the limit allows.
  decoder.SetSize(0, 0);
  EXPECT_EQ(decoder.Decode(wide.data(), i32(wide.size()), &out, {}), -1);
  i32 gw = -1;
  decoder.GetSize(&gw, nullptr);
  // The refused stream must not leave its width behind as the learned size.
  EXPECT_EQ(gw, 0);
}

TEST(H264Decoder, EnhancementSharpensLumaOfWholeFramesOnly) {
  const auto units = CifUnits();
  CH264Decoder plain, enhanced;
  plain.SetSize(352, 288);
  enhanced.SetSize(352, 288);
  DecodedPicture a{}, b{};
  ASSERT_EQ(plain.Decode(units[0].data(), i32(units[0].size()), &a, {}), 0);
  ASSERT_EQ(enhanced.Decode(units[0].data(), i32(units[0].size()), &b, {.enhance = true}), {});
  EXPECT_NE(a.Y, b.Y);
  const auto pa = PackPicture(a), pb = PackPicture(b);
  // Packed pictures start with 352 * 288 = 101376 luma bytes, so comparing from there to the end
  // covers both chroma planes, which must stay equal.
  const std::size_t luma = 352 * 288;
  EXPECT_NE(std::memcmp(pa.data(), pb.data(), luma), 0);
  EXPECT_EQ(std::memcmp(pa.data() + luma, pb.data() + luma, pa.size() - luma), 0);
  // Edges stay as decoded; the interior gains contrast, never losing it.
  EXPECT_EQ(std::memcmp(pa.data(), pb.data(), 352), 0);
  long detail_a = 0, detail_b = 0;
  // Adds up the steps between horizontal neighbours, from the second pixel of row 1 to the last
  // pair of row 286. Sharpening makes those steps larger, so the enhanced sum must come out
  // higher.
  for (std::size_t i = 353; i < luma - 353; ++i) {
    detail_a += std::abs(int(pa[i]) - int(pa[i + 1]));
    detail_b += std::abs(int(pb[i]) - int(pb[i + 1]));
  }
  EXPECT_GT(detail_b, detail_a);

  // The kit leaves small pictures alone.
  kit::H264Attributes attributes = {0, 0, 0, 0, 0, 16, 0, 0};
  kit::H264Decoder* kit = kit::H264Create(attributes);
  // Big enough for the largest case below, a stride of 128 over 200 rows.
  std::vector<u8> plane(128 * 200, 7);
  // Two pictures are tall enough but narrow, one of them in a wide stride, so the width counts and
  // not the stride; the third is wide enough but has only 32 rows.
  for (auto [w, stride, h] : {std::tuple{96, 96, 200}, std::tuple{90, 128, 200}, std::tuple{128, 128, 32}}) {
    kit::H264Picture pic{plane.data(), plane.data(), plane.data(), w, h, stride, stride / 2, 0};
    EXPECT_EQ(kit::H264Enhance(kit, &pic, 40), -1);
    // A refusal must leave the picture pointing at its own plane, so the caller can still show it.
    EXPECT_EQ(pic.y, plane.data());
  }
  kit::H264Destroy(kit);
}

TEST(H264Kit, CreateRefusesMoreThan256Macroblocks) {
  kit::H264Attributes wide = {0, 0, 257, 1, 0, 16, 0, 0};
  EXPECT_EQ(kit::H264Create(wide), nullptr);
  // 256 macroblocks each way is 4096 x 4096 pixels, the largest size the kit accepts; 257 in one
  // direction is already refused.
  kit::H264Attributes largest = {0, 0, 256, 256, 0, 16, 0, 0};
  kit::H264Decoder* kit = kit::H264Create(largest);
  EXPECT_NE(kit, nullptr);
  kit::H264Destroy(kit);
}

}  // namespace
}  // namespace vx
