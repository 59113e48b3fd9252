// The JPEG decoder kit: one baseline or progressive JPEG picture to planar YUV in the picture's
// own sampling. Built on libjpeg-turbo; no library type shows here.
#pragma once

#include "vx/types.h"

namespace vx::kit {

struct JpegDecoder;  // opaque

// Seven creation words: 0, 0, maximum width, maximum height, 0, 0, 0. A maximum outside
// 16..4096 is taken as 2048.
using JpegAttributes = u32[7];

// Sampling formats of a decoded picture.
enum : i32 {
  kSampling420 = 0,
  kSampling422 = 1,  // half-width, full-height chroma
  kSampling444 = 2,
  kSampling440 = 3,  // full-width, half-height chroma
  kSamplingGrey = 4, // no chroma planes (U and V null)
  kSamplingFailed = 5,
};

struct JpegPicture {
  const u8* y;
  const u8* u;
  const u8* v;
  i32 width;
  i32 height;
  i32 luma_stride;
  i32 chroma_stride;
  i32 sampling;
};

JpegDecoder* JpegCreate(const JpegAttributes& attributes);
// 0 with the picture (planes valid until the next call); negative when the data is no JPEG the
// kit can decode or the picture is larger than the maximum. Sampling the kit has no code for
// (4:1:1) gives 0 with sampling kSamplingFailed and no planes.
int JpegDecode(JpegDecoder* decoder, const u8* data, i32 length, u32 reserved1, u32 reserved2,
               JpegPicture* picture, u32 reserved3);
void JpegDestroy(JpegDecoder* decoder);

}  // namespace vx::kit
