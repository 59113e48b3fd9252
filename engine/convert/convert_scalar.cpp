// The reference kernels: one pixel (or pixel pair) at a time. The vector kernels use them for the
// pixels after their last whole group.
#include "convert_rows.h"

namespace vx::convert_detail {
namespace {

// x counts pixels, not bytes: callers pass the row's start, and the format sets the stride of 2, 3
// or 4 bytes.
template <ConvertOutput kOut>
inline void StoreRgb(u8* d, int x, u8 r, u8 g, u8 b) {
  if constexpr (kOut == ConvertOutput::kRgb555 || kOut == ConvertOutput::kRgb565) {
    // Each channel loses its low bits and moves to its field. In RGB565, r 255, g 130, b 0 give
    // 0xF800 | 0x0400 | 0 = 0xFC00, stored as 00 FC. RGB555 leaves the top bit clear.
    const unsigned p = kOut == ConvertOutput::kRgb555
                           ? ((r & 0xF8u) << 7) | ((g & 0xF8u) << 2) | (b >> 3)
                           : ((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3);
    d[2 * x] = static_cast<u8>(p);
    d[2 * x + 1] = static_cast<u8>(p >> 8);
  } else if constexpr (kOut == ConvertOutput::kRgb24) {
    d[3 * x] = b;
    d[3 * x + 1] = g;
    d[3 * x + 2] = r;
  } else {
    d[4 * x] = b;
    d[4 * x + 1] = g;
    d[4 * x + 2] = r;
    d[4 * x + 3] = 0;
  }
}

// Both rows take the same chroma terms, worked out once a column. A null y1 means a single row,
// and d1 is then left alone. The pointers are row starts and x_begin is an absolute column, so a
// vector kernel can hand over its unfinished rows without moving them.
template <ConvertOutput kOut>
void RgbRowsScalar(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                   int x_begin, int width) {
  for (int x = x_begin; x < width; ++x) {
    const ChromaTerms c = ChromaTermsOf(u[x / 2], v[x / 2]);
    const int t0 = LumaTermOf(y0[x]);
    StoreRgb<kOut>(d0, x, Channel(t0, c.r), Channel(t0, c.g), Channel(t0, c.b));
    if (y1) {
      const int t1 = LumaTermOf(y1[x]);
      StoreRgb<kOut>(d1, x, Channel(t1, c.r), Channel(t1, c.g), Channel(t1, c.b));
    }
  }
}

// The unnamed second-row parameters keep the RowKernel signature. One row is converted a call,
// since at this chroma resolution two rows have no terms in common.
template <ConvertOutput kOut>
void RgbRowFullScalar(const u8* y, const u8*, const u8* u, const u8* v, u8* d, u8*, int x_begin,
                      int width) {
  for (int x = x_begin; x < width; ++x) {
    const ChromaTerms c = ChromaTermsOf(u[x], v[x]);
    const int t = LumaTermOf(y[x]);
    StoreRgb<kOut>(d, x, Channel(t, c.r), Channel(t, c.g), Channel(t, c.b));
  }
}

// Byte positions of Y0, U, Y1, V inside one 4-byte pixel pair.
template <ConvertOutput kOut>
struct PackedOrder;
template <> struct PackedOrder<ConvertOutput::kYuy2> { static constexpr int y0 = 0, u = 1, y1 = 2, v = 3; };
template <> struct PackedOrder<ConvertOutput::kYvyu> { static constexpr int y0 = 0, v = 1, y1 = 2, u = 3; };
template <> struct PackedOrder<ConvertOutput::kUyvy> { static constexpr int u = 0, y0 = 1, v = 2, y1 = 3; };
template <> struct PackedOrder<ConvertOutput::kVyuy> { static constexpr int v = 0, y0 = 1, u = 2, y1 = 3; };

// x_begin must be even: each step writes a whole pair at 2 * x, so an odd start would pair the
// wrong pixels and shift the pairs after it.
template <ConvertOutput kOut>
void PackedRowScalar(const u8* y, const u8* u, const u8* v, u8* d, int x_begin, int width) {
  using O = PackedOrder<kOut>;
  for (int x = x_begin; x < width; x += 2) {
    u8* p = d + 2 * x;
    p[O::y0] = y[x];
    // With width 35 the last step is x = 34. y[35] lies outside the row, so y[34] fills both
    // places and the pair ends at byte 71.
    p[O::y1] = x + 1 < width ? y[x + 1] : y[x];
    p[O::u] = u[x / 2];
    p[O::v] = v[x / 2];
  }
}

template <ConvertOutput kOut>
void PackedRowsScalar(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                      int x_begin, int width) {
  PackedRowScalar<kOut>(y0, u, v, d0, x_begin, width);
  if (y1) PackedRowScalar<kOut>(y1, u, v, d1, x_begin, width);
}

}  // namespace

RowKernel ScalarRowKernel(ConvertOutput output) {
  switch (output) {
    case ConvertOutput::kRgb555: return RgbRowsScalar<ConvertOutput::kRgb555>;
    case ConvertOutput::kRgb565: return RgbRowsScalar<ConvertOutput::kRgb565>;
    case ConvertOutput::kRgb24: return RgbRowsScalar<ConvertOutput::kRgb24>;
    case ConvertOutput::kRgb32: return RgbRowsScalar<ConvertOutput::kRgb32>;
    case ConvertOutput::kYuy2: return PackedRowsScalar<ConvertOutput::kYuy2>;
    case ConvertOutput::kYvyu: return PackedRowsScalar<ConvertOutput::kYvyu>;
    case ConvertOutput::kUyvy: return PackedRowsScalar<ConvertOutput::kUyvy>;
    case ConvertOutput::kVyuy: return PackedRowsScalar<ConvertOutput::kVyuy>;
    // NV12, YV12 and I420 end here, so a caller has to test the result before calling it.
    default: return nullptr;
  }
}

RowKernel ScalarFullChromaKernel(ConvertOutput output) {
  switch (output) {
    case ConvertOutput::kRgb555: return RgbRowFullScalar<ConvertOutput::kRgb555>;
    case ConvertOutput::kRgb565: return RgbRowFullScalar<ConvertOutput::kRgb565>;
    case ConvertOutput::kRgb24: return RgbRowFullScalar<ConvertOutput::kRgb24>;
    case ConvertOutput::kRgb32: return RgbRowFullScalar<ConvertOutput::kRgb32>;
    default: return nullptr;
  }
}

// x_begin and count are in chroma samples, not pixels; a row of count samples ends at byte 2 *
// count.
void InterleaveChromaScalar(const u8* u, const u8* v, u8* dest, int x_begin, int count) {
  for (int x = x_begin; x < count; ++x) {
    dest[2 * x] = u[x];
    dest[2 * x + 1] = v[x];
  }
}

}  // namespace vx::convert_detail
