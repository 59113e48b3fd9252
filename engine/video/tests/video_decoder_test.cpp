#include <memory>

#include <gtest/gtest.h>

#include "h264_decoder.h"
#include "mjpeg_decoder.h"
#include "records/media_records.h"
#include "video/video_decoder.h"

namespace vx {
namespace {

// A table of its own: listed FourCCs get their maker, every other the fallback, which may be
// none.
TEST(VideoDecoderTable, FourCCPicksTheMakerElseTheFallback) {
  const VideoDecoderEntry entries[] = {{kFourCC_MJPG, NewMjpegDecoder}, {kFourCC_XVID, nullptr}};
  for (VideoDecoderMaker fallback : {NewH264Decoder, VideoDecoderMaker{}}) {
    const VideoDecoderTable table{entries, fallback};
    EXPECT_EQ(FindVideoDecoderMaker(table, kFourCC_MJPG), NewMjpegDecoder);
    EXPECT_EQ(FindVideoDecoderMaker(table, kFourCC_XVID), nullptr);  // listed without a decoder
    EXPECT_EQ(FindVideoDecoderMaker(table, kFourCC_HISI), fallback);
    std::unique_ptr<CVideoDecoder> mjpeg(CreateVideoDecoder(table, kFourCC_MJPG));
    EXPECT_NE(dynamic_cast<CMjpegDecoder*>(mjpeg.get()), nullptr);
    std::unique_ptr<CVideoDecoder> other(CreateVideoDecoder(table, 0));
    if (fallback) {
      EXPECT_NE(dynamic_cast<CH264Decoder*>(other.get()), nullptr);
    } else {
      EXPECT_EQ(other, nullptr);
    }
  }
}

}  // namespace
}  // namespace vx
