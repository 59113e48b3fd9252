// The H.264 decoder kit: a stream decoder that hands out one picture per call, with its luma
// enhancement and its field de-interlacer. Built on libavcodec; no library type shows here.
#pragma once

#include "vx/types.h"

namespace vx::kit {

struct H264Decoder;  // opaque

// The eight creation words: 0, 0, width / 16, height / 16, reference pictures (0: the kit
// chooses), working mode, 0, 0.
using H264Attributes = u32[8];

// Field kinds of a kit picture.
enum : i32 { kWholeFrame = 0, kFirstField = 1, kSecondField = 2 };

struct H264Picture {
  const u8* y;
  const u8* u;
  const u8* v;
  i32 width;
  i32 height;
  i32 luma_stride;
  i32 chroma_stride;
  i32 field_kind;
};

// Null when the attributes ask for more than 256 x 256 macroblocks or memory runs out.
H264Decoder* H264Create(const H264Attributes& attributes);
// 0: a picture is in `picture`, valid until the kit hands out another one or is destroyed;
// -1: more data is needed. Null data
// with length 0 goes on through the bytes left from the previous call. Each buffer is taken to
// end on a picture boundary, so its last picture comes out without waiting for the next buffer.
int H264Decode(H264Decoder* decoder, const u8* data, i32 length, u32 reserved1, u32 reserved2,
               H264Picture* picture, u32 reserved3);
// Sharpens the picture's luma into the kit's own copy and points picture->y at it (0). Pictures
// of width or luma stride up to 96 or height up to 32 are left alone (-1).
// The end of the stream: the pictures the decoder still holds to reorder them, one a call (0),
// then -1 when none is left. After the -1 the kit takes the next data as a new stream.
int H264Drain(H264Decoder* decoder, H264Picture* picture);
int H264Enhance(H264Decoder* decoder, H264Picture* picture, int strength);
void H264Destroy(H264Decoder* decoder);

// The de-interlacer: turns a first and a second field into one frame of twice the field height.
struct Deinterlacer;  // opaque

// 0 with a handle; -2 with a null handle when the field is narrower than 128 pixels or lower than
// 4 lines or a stride is below its plane width; -1 without memory.
int DeinterlaceCreate(u32 reserved, Deinterlacer** handle, i32 field_width, i32 field_height,
                      i32 source_luma_stride, i32 source_chroma_stride, i32 out_luma_stride,
                      i32 out_chroma_stride);
// Kind 1 places the first field on the frame's even lines; kind 2 adds the second field on the
// odd lines and smooths out combing where the two fields disagree. The output planes hold
// 2 x field height rows (chroma: field height rows) at the output strides.
int DeinterlaceProcess(Deinterlacer* handle, u8* out_y, u8* out_u, u8* out_v, const u8* src_y,
                       const u8* src_u, const u8* src_v, i32 field_kind);
void DeinterlaceDestroy(Deinterlacer* handle);

}  // namespace vx::kit
