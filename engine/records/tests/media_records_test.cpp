/*
 * Pins the stored byte order of a FourCC, the codec byte mapping in both directions and the key
 * frame rule.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "records/media_records.h"

namespace vx {
namespace {

TEST(MediaRecords, FourCCIsStoredInReadingOrder) {
  AvFormat f{};
  f.video_fourcc = kFourCC_HISI;
  u8 bytes[sizeof f];
  std::memcpy(bytes, &f, sizeof f);
  EXPECT_EQ(0, std::memcmp(bytes, "HISI", 4));
}

TEST(MediaRecords, CodecByteConversions) {
  struct Case {
    u32 fourcc;
    u8 codec;
  };
  // The last five all give 255, so converting back cannot recover them.
  for (Case c : {Case{kFourCC_HISI, 0}, Case{kFourCC_MJPG, 1}, Case{kFourCC_XVID, 2},
                 Case{kFourCC_DIVX, 255}, Case{kFourCC_MP4V, 255}, Case{kFourCC_MP4X, 255},
                 Case{kFourCC_DX50, 255}, Case{0, 255}}) {
    EXPECT_EQ(c.codec, FourCCToCodecByte(c.fourcc)) << std::hex << c.fourcc;
  }
  EXPECT_EQ(kFourCC_HISI, CodecByteToFourCC(0));
  EXPECT_EQ(kFourCC_MJPG, CodecByteToFourCC(1));
  EXPECT_EQ(kFourCC_XVID, CodecByteToFourCC(2));
  // 7 stands in for unassigned bytes; 255 names no codec, so it has no FourCC either.
  EXPECT_EQ(0u, CodecByteToFourCC(7));
  EXPECT_EQ(0u, CodecByteToFourCC(255));
}

TEST(MediaRecords, KeyFrameNeedsVideo) {
  FrameHead h{};
  h.key_frame = 1;
  // The flag alone is not enough while video_length is still 0.
  EXPECT_FALSE(IsKeyFrame(h));
  h.video_length = 10;
  EXPECT_TRUE(IsKeyFrame(h));
  h.key_frame = 0;
  EXPECT_FALSE(IsKeyFrame(h));
}

}  // namespace
}  // namespace vx
