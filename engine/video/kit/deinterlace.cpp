#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/h264_kit.h"

namespace vx::kit {

struct Deinterlacer {
  i32 field_width;
  i32 field_height;
  i32 source_luma_stride;
  i32 source_chroma_stride;
  i32 out_luma_stride;
  i32 out_chroma_stride;
};

namespace {

// A line of the second field is combed when it lies beyond both frame neighbours (from the
// first field) by more than this product of differences: motion between the two fields.
constexpr int kCombThreshold = 100;

// Copies `rows` field lines to every second frame line starting at `first_line`.
void Interleave(u8* out, i32 out_stride, const u8* src, i32 src_stride, i32 width, i32 rows,
                i32 first_line) {
  for (i32 i = 0; i < rows; ++i)
    std::memcpy(out + std::size_t(first_line + 2 * i) * out_stride,
                src + std::size_t(i) * src_stride, std::size_t(width));
}

// Where a second-field line disagrees with the first-field lines around it, it is replaced by
// their mean; static detail keeps its full vertical resolution.
void RemoveCombing(u8* plane, i32 stride, i32 width, i32 lines) {
  for (i32 line = 1; line < lines; line += 2) {
    const u8* above = plane + std::size_t(line - 1) * stride;
    const u8* below = line + 1 < lines ? above + 2 * std::size_t(stride) : above;
    u8* row = plane + std::size_t(line) * stride;
    for (i32 x = 0; x < width; ++x) {
      const int a = above[x], b = below[x], c = row[x];
      if ((c - a) * (c - b) > kCombThreshold) row[x] = u8((a + b + 1) >> 1);
    }
  }
}

}  // namespace

int DeinterlaceCreate(u32, Deinterlacer** handle, i32 field_width, i32 field_height,
                      i32 source_luma_stride, i32 source_chroma_stride, i32 out_luma_stride,
                      i32 out_chroma_stride) {
  if (!handle) return -2;
  *handle = nullptr;
  const i32 chroma_width = (field_width + 1) / 2;
  if (field_width < 128 || field_height < 4 || source_luma_stride < field_width ||
      out_luma_stride < field_width || source_chroma_stride < chroma_width ||
      out_chroma_stride < chroma_width)
    return -2;
  auto* d = new (std::nothrow) Deinterlacer{field_width,          field_height,
                                            source_luma_stride,   source_chroma_stride,
                                            out_luma_stride,      out_chroma_stride};
  if (!d) return -1;
  *handle = d;
  return 0;
}

int DeinterlaceProcess(Deinterlacer* d, u8* out_y, u8* out_u, u8* out_v, const u8* src_y,
                       const u8* src_u, const u8* src_v, i32 field_kind) {
  if (!d || !out_y || !out_u || !out_v || !src_y || !src_u || !src_v) return -1;
  if (field_kind != kFirstField && field_kind != kSecondField) return -1;
  const i32 w = d->field_width, h = d->field_height, cw = (w + 1) / 2;
  const i32 first_line = field_kind == kFirstField ? 0 : 1;
  // The frame's chroma has h lines: (h + 1) / 2 of them from the first field, h / 2 from the second.
  const i32 chroma_rows = field_kind == kFirstField ? (h + 1) / 2 : h / 2;
  Interleave(out_y, d->out_luma_stride, src_y, d->source_luma_stride, w, h, first_line);
  Interleave(out_u, d->out_chroma_stride, src_u, d->source_chroma_stride, cw, chroma_rows, first_line);
  Interleave(out_v, d->out_chroma_stride, src_v, d->source_chroma_stride, cw, chroma_rows, first_line);
  if (field_kind == kSecondField) {
    RemoveCombing(out_y, d->out_luma_stride, w, 2 * h);
    RemoveCombing(out_u, d->out_chroma_stride, cw, h);
    RemoveCombing(out_v, d->out_chroma_stride, cw, h);
  }
  return 0;
}

void DeinterlaceDestroy(Deinterlacer* d) { delete d; }

}  // namespace vx::kit
