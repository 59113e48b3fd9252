#include <memory>

#include <gtest/gtest.h>

#include "records/media_records.h"
#include "video/h264_decoder.h"
#include "video/mjpeg_decoder.h"
#include "video/mpeg4_decoder.h"
#include "video/video_decoder.h"

namespace vx {
namespace {

TEST(VideoDecoderSelection, FourCCPicksTheDecoder) {
  struct Case {
    u32 fourcc;
    VideoDecoderKind kind;
  };
  const Case cases[] = {
      {kFourCC_XVID, VideoDecoderKind::kMpeg4}, {kFourCC_DIVX, VideoDecoderKind::kMpeg4},
      {kFourCC_MP4V, VideoDecoderKind::kMpeg4}, {kFourCC_MP4X, VideoDecoderKind::kMpeg4},
      {kFourCC_MJPG, VideoDecoderKind::kMjpeg}, {kFourCC_HISI, VideoDecoderKind::kH264},
      {kFourCC_DX50, VideoDecoderKind::kH264},  {0, VideoDecoderKind::kH264},
      {MakeFourCC('x', 'v', 'i', 'd'), VideoDecoderKind::kH264},
      {MakeFourCC('H', '2', '6', '4'), VideoDecoderKind::kH264},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoDecoderKindFor(c.fourcc), c.kind) << std::hex << c.fourcc;
    std::unique_ptr<CVideoDecoder> decoder(CreateVideoDecoder(c.fourcc));
    ASSERT_NE(decoder, nullptr);
    switch (c.kind) {
      case VideoDecoderKind::kMpeg4: EXPECT_NE(dynamic_cast<CMpeg4Decoder*>(decoder.get()), nullptr); break;
      case VideoDecoderKind::kMjpeg: EXPECT_NE(dynamic_cast<CMjpegDecoder*>(decoder.get()), nullptr); break;
      case VideoDecoderKind::kH264: EXPECT_NE(dynamic_cast<CH264Decoder*>(decoder.get()), nullptr); break;
    }
  }
}

}  // namespace
}  // namespace vx
