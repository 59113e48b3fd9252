#include "records/media_records.h"

namespace vx {

u8 FourCCToCodecByte(u32 fourcc) {
  switch (fourcc) {
    case kFourCC_HISI:
      return kCodecH264;
    case kFourCC_MJPG:
      return kCodecMjpeg;
    case kFourCC_XVID:
      return kCodecXvid;
    default:
      return kCodecNone;
  }
}

u32 CodecByteToFourCC(u8 codec) {
  switch (codec) {
    case kCodecH264:
      return kFourCC_HISI;
    case kCodecMjpeg:
      return kFourCC_MJPG;
    case kCodecXvid:
      return kFourCC_XVID;
    default:
      return 0;
  }
}

}  // namespace vx
