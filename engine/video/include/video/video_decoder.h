// The engine's video decoders: one compressed frame in, one planar YUV 4:2:0 picture out.
#pragma once

#include <span>

#include "vx/types.h"

namespace vx {

// A decoded picture. The planes belong to the decoder that filled the record and stay valid
// until its next Decode, Close or destruction. U and V are (width + 1) / 2 samples wide and
// (height + 1) / 2 rows high.
struct DecodedPicture {
  const u8* Y;
  const u8* U;  // Cb
  const u8* V;  // Cr
  i32 width;
  i32 height;
  i32 lumaStride;    // bytes from one Y row to the next
  i32 chromaStride;  // bytes from one U (or V) row to the next
};

// Pictures wider or higher than this are refused before anything is sized for them.
inline constexpr i32 kMaxPictureDimension = 4096;

// What a decode call is asked to do besides decoding.
struct DecodeFlags {
  bool enhance = false;      // the luma enhancement of whole-frame pictures
  bool deinterlace = false;  // de-interlace each picture (decoders that can)
};

// No operation is thread-safe: a decoder belongs to one player's play thread.
class CVideoDecoder {
 public:
  virtual ~CVideoDecoder() = default;
  // Decodes one compressed frame. 0: `out` holds a picture; negative: nothing to show.
  virtual int Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags flags) = 0;
  // At the end of the stream: one picture the decoder still holds back (to reorder B-frames) into
  // `out`, 0; negative when none is left, after which Decode takes a new stream. A decoder that
  // holds nothing back keeps this default.
  virtual int Drain(DecodedPicture* out, DecodeFlags flags) {
    (void)out;
    (void)flags;
    return -1;
  }
  // Drops the codec state of the current size; the size becomes 0 x 0.
  virtual void Close() = 0;
  // Prepares for a picture size; nothing happens when it is the current one and a codec
  // instance exists. A size of 0 lets the stream set it.
  virtual void SetSize(i32 width, i32 height) = 0;
  // The current size; either pointer may be null.
  virtual void GetSize(i32* width, i32* height) = 0;
};

// Makes a decoder, or gives null when it cannot be created. The caller owns it.
using VideoDecoderMaker = CVideoDecoder* (*)();

// Which decoder serves a FourCC; a FourCC not in the entries gets the fallback (null: none).
struct VideoDecoderEntry {
  u32 fourcc;
  VideoDecoderMaker make;
};
struct VideoDecoderTable {
  std::span<const VideoDecoderEntry> entries;
  VideoDecoderMaker fallback;
};

// The maker the table names for the FourCC (the fallback when none), or null.
VideoDecoderMaker FindVideoDecoderMaker(const VideoDecoderTable& table, u32 fourcc);
// A new decoder for the FourCC by the table, or null.
CVideoDecoder* CreateVideoDecoder(const VideoDecoderTable& table, u32 fourcc);

// The decoders, each in the archive of its own library: engine_video (H.264 through libavcodec,
// Motion JPEG through libjpeg-turbo) and engine_video_mpeg4 (MPEG-4 through xvidcore).
CVideoDecoder* NewH264Decoder();
CVideoDecoder* NewMjpegDecoder();
CVideoDecoder* NewMpeg4Decoder();

}  // namespace vx
