/*
 * Converts between FourCCs and codec bytes, and checks a stream fragment's claims against its
 * frame and the bytes at hand.
 */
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

bool FragmentFits(const StreamPacketHeader& fragment, u32 data_available) {
  // Must come before the sum: as unsigned, -1 plus 10 audio bytes would wrap to 9.
  if (fragment.frame.video_length < 0) return false;
  const u32 total = FrameDataLength(fragment.frame);
  const u32 length = fragment.data_length;
  // 64 bits keep a huge index from wrapping. With total 3000, index 2 allows 400 bytes: 2600 +
  // 400.
  return total <= kMaxLiveFrame && length <= kFragmentSize && length <= data_available &&
         u64(fragment.fragment_index) * kFragmentSize + length <= total;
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
