#include "video/video_decoder.h"

#include <new>

#include "records/media_records.h"
#include "video/h264_decoder.h"
#include "video/mjpeg_decoder.h"
#include "video/mpeg4_decoder.h"

namespace vx {

VideoDecoderKind VideoDecoderKindFor(u32 fourcc) {
  switch (fourcc) {
    case kFourCC_XVID:
    case kFourCC_DIVX:
    case kFourCC_MP4V:
    case kFourCC_MP4X:
      return VideoDecoderKind::kMpeg4;
    case kFourCC_MJPG:
      return VideoDecoderKind::kMjpeg;
    default:
      return VideoDecoderKind::kH264;
  }
}

CVideoDecoder* CreateVideoDecoder(u32 fourcc) {
  switch (VideoDecoderKindFor(fourcc)) {
    case VideoDecoderKind::kMpeg4:
      return new (std::nothrow) CMpeg4Decoder;
    case VideoDecoderKind::kMjpeg:
      return new (std::nothrow) CMjpegDecoder;
    case VideoDecoderKind::kH264:
      break;
  }
  return new (std::nothrow) CH264Decoder;
}

}  // namespace vx
