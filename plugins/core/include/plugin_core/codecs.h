// What the video plug-ins share: the decoder for an input FourCC, the output kinds with their
// plane sizes, and the conversion of a decoded picture into an output buffer.
#pragma once

#include <cstddef>
#include <memory>

#include "convert/colour_convert.h"
#include "video/video_decoder.h"
#include "vx/types.h"

namespace plugin_core {

using vx::i32;
using vx::i64;
using vx::u32;
using vx::u64;
using vx::u8;

// Sides a plug-in accepts, input and output alike.
inline constexpr i64 kMinSide = 1;
inline constexpr i64 kMaxSide = 4096;
constexpr bool ValidSides(i64 width, i64 height) {
  return width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide;
}

enum class Codec { kNone, kH264, kMpeg4, kMjpeg };

// The decoder of the decoder filter's FourCCs: hisi and HISI H.264; xvid, divx, dx50, mp4v in
// either case MPEG-4. Motion JPEG is the codec driver's alone (CodecForDriver).
Codec CodecForFilter(u32 fourcc);
// The driver's: the filter's, and mjpg and MJPG Motion JPEG.
Codec CodecForDriver(u32 fourcc);

// A new decoder of the filter's table for the FourCC, or null (unknown FourCC, no memory).
std::unique_ptr<vx::CVideoDecoder> NewFilterDecoder(u32 fourcc);
// The driver's table, Motion JPEG included (its archive links libjpeg-turbo).
std::unique_ptr<vx::CVideoDecoder> NewDriverDecoder(u32 fourcc);

// Output kinds, numbered as the codec driver's classification; ARGB32 is the decoder filter's
// RGB32 with an opaque fourth byte.
enum class OutputKind : int {
  kNone = 0,
  kRgb555 = 1,
  kRgb565 = 2,
  kRgb24 = 3,
  kRgb32 = 4,
  kYuy2 = 5,
  kYv12 = 8,
  kI420 = 9,
  kYvyu = 11,
  kUyvy = 12,
  kArgb32 = 100,
};

bool IsRgb(OutputKind kind);
bool IsPlanar(OutputKind kind);
// Bits a pixel in the image size's sense (12 for the planar kinds); 0 for kNone.
int OutputBits(OutputKind kind);

// Bytes the whole output of width x height takes at pitch (the luma pitch of the planar kinds),
// from the real plane sizes (odd sides round the chroma planes up); 0 for kNone or bad sides.
u64 OutputBytes(OutputKind kind, i32 width, i32 height, i32 pitch);
// The smallest pitch that holds a row: for the planar kinds the luma width rounded up to even.
i32 MinimumPitch(OutputKind kind, i32 width);

// Converts the picture into dest, writing rows bottom-up when flip is set; ARGB32 gets 0xFF in
// every fourth byte. False, with nothing written, when the kind is kNone, the pitch is below
// MinimumPitch or the output would not fit dest_bytes.
bool ConvertPicture(const vx::DecodedPicture& picture, OutputKind kind, u8* dest,
                    std::size_t dest_bytes, i32 pitch, bool flip);

}  // namespace plugin_core
