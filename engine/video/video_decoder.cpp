/*
 * Looks a FourCC up in a table and makes its decoder. The first matching entry decides even when
 * its maker is null, so a listed format without a decoder gives null and never reaches the
 * fallback.
 */
#include "video/video_decoder.h"

namespace vx {

VideoDecoderMaker FindVideoDecoderMaker(const VideoDecoderTable& table, u32 fourcc) {
  for (const VideoDecoderEntry& entry : table.entries)
    if (entry.fourcc == fourcc) return entry.make;
  return table.fallback;
}

CVideoDecoder* CreateVideoDecoder(const VideoDecoderTable& table, u32 fourcc) {
  VideoDecoderMaker make = FindVideoDecoderMaker(table, fourcc);
  return make ? make() : nullptr;
}

}  // namespace vx
