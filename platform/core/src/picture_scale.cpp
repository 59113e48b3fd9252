#include "vx/picture_scale.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

constexpr u32 kOpaque = 0xFF000000u;

// a and b mixed, b weighing w of 256; red and blue side by side in one multiply, green in another.
inline u32 Mix(u32 a, u32 b, u32 w) {
  const u32 rb = (((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const u32 g = (((a & 0x0000FF00u) * (256 - w) + (b & 0x0000FF00u) * w) >> 8) & 0x0000FF00u;
  return rb | g;
}

// Two rows of 8-bit samples mixed, the lower weighing w of 256 (1-255). In 16-bit lanes: at
// most 255 * 256 summed, so no lane overflows. The next destination row's two source rows are
// fetched ahead, a cache line of each per 64 samples mixed: the rows taken lie rows apart, too
// far for the hardware to fetch ahead.
void MixPlaneRows(const u8* top, const u8* bottom, u32 w, int width, const u8* next_top,
                  const u8* next_bottom, u8* out) {
  int x = 0;
#if defined(__SSE2__)
  for (int at = 0; at < width; at += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(next_top + at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(next_bottom + at), _MM_HINT_T0);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i lower = _mm_set1_epi16(short(w)), upper = _mm_set1_epi16(short(256 - w));
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), upper),
                                                     _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), lower)), 8);
    const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), upper),
                                                      _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), lower)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#else
  (void)next_top;
  (void)next_bottom;
#endif
  for (; x < width; ++x) out[x] = u8((top[x] * (256 - w) + bottom[x] * w) >> 8);
}

// The columns of one mixed row of 8-bit samples: each destination sample from the source sample
// at its index and the next, the next weighing its weight of 256, as
// (a * (256 - w) + b * w) >> 8 for every path.
void MixColumns(const u8* mixed, const int* index, const u16* weight, int last, int width, u8* out) {
  int x = 0;
#if defined(__SSE2__)
  // A pair read at the last source sample would pass the row's end: those go one by one.
  int paired = width;
  while (paired > 0 && index[paired - 1] >= last) --paired;
  const auto pair = [&](int i) {
    u16 two;
    std::memcpy(&two, mixed + index[i], 2);
    return int(two);
  };
  const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(256);
  for (; x + 8 <= paired; x += 8) {
    __m128i pairs = _mm_cvtsi32_si128(pair(x));
    pairs = _mm_insert_epi16(pairs, pair(x + 1), 1);
    pairs = _mm_insert_epi16(pairs, pair(x + 2), 2);
    pairs = _mm_insert_epi16(pairs, pair(x + 3), 3);
    pairs = _mm_insert_epi16(pairs, pair(x + 4), 4);
    pairs = _mm_insert_epi16(pairs, pair(x + 5), 5);
    pairs = _mm_insert_epi16(pairs, pair(x + 6), 6);
    pairs = _mm_insert_epi16(pairs, pair(x + 7), 7);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + x));
    const __m128i keep = _mm_sub_epi16(whole, w);
    // (a, b) pairs against (256 - w, w) pairs: one multiply-add gives each sample's sum.
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), _mm_unpacklo_epi16(keep, w));
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), _mm_unpackhi_epi16(keep, w));
    const __m128i sums = _mm_packs_epi32(_mm_srli_epi32(low, 8), _mm_srli_epi32(high, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sums, zero));
  }
#endif
  for (; x < width; ++x) {
    const int sx = index[x];
    const u32 w = weight[x];
    out[x] = u8((mixed[sx] * (256 - w) + mixed[sx < last ? sx + 1 : sx] * w) >> 8);
  }
}

}  // namespace

void ScaleTaps::Prepare(int source_size, int dest_size) {
  if (from == source_size && to == dest_size) return;
  from = source_size;
  to = dest_size;
  index.resize(std::size_t(dest_size));
  weight.resize(std::size_t(dest_size));
  // Source position of destination centre i: (i + 0.5) * from / to - 0.5, in 16.16 fixed point.
  const i64 step = (i64(source_size) << 16) / dest_size;
  i64 position = step / 2 - 32768;
  for (int i = 0; i < dest_size; ++i, position += step) {
    const i64 clamped = std::clamp<i64>(position, 0, i64(source_size - 1) << 16);
    index[std::size_t(i)] = int(clamped >> 16);
    weight[std::size_t(i)] = u16((clamped >> 8) & 0xFF);
  }
}

namespace {

// Both scalers prepare their taps alike and read the columns the same way.
struct ColumnTaps {
  const int* index;
  const u16* weight;
  int last;
};

ColumnTaps PrepareTaps(ScaleTaps& columns, ScaleTaps& rows, int source_width, int source_height,
                       int dest_width, int dest_height) {
  columns.Prepare(source_width, dest_width);
  rows.Prepare(source_height, dest_height);
  return {columns.index.data(), columns.weight.data(), source_width - 1};
}

// One destination row of 32-bit pixels: each channel mixes its two source rows, the lower
// weighing wy, then its two columns at the taps' weights, (a * (256 - w) + b * w) >> 8 each way
// as the plane scaler does, straight from the two source rows: only the pixels the taps read are
// mixed, and no blended row is stored between the two steps. The next row's source rows are
// fetched ahead at the same columns: the picture is far larger than the caches, and its rows are
// read two at a time with rows skipped between, too short a run for the hardware to fetch ahead.
void MixRgb32Row(const u32* top, const u32* bottom, u32 wy, const ColumnTaps& c, int width,
                 const u32* next_top, const u32* next_bottom, u32* out) {
  int x = 0;
#if defined(__SSE2__)
  // A pair read at the last source pixel would pass the row's end: those go one by one.
  int paired = width;
  while (paired > 0 && c.index[paired - 1] >= c.last) --paired;
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(int(kOpaque));
  const __m128i lower = _mm_set1_epi16(short(wy)), upper = _mm_set1_epi16(short(256 - wy));
  // The source pixel at pixel i's tap and the one to its right, then the same for i + 1.
  const auto pairs = [&](const u32* row, int i) {
    return _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c.index[i])),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c.index[i + 1])));
  };
  // Down the rows in 16-bit lanes: at most 255 * 256 summed, so no lane overflows.
  const auto down = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, upper), _mm_mullo_epi16(b, lower)), 8);
  };
  // Across one pixel's pair (lanes 0-3 the left pixel, 4-7 the right) at weight w of 256; the
  // sum lands in lanes 0-3.
  const auto across = [&](__m128i pair, int w) {
    const __m128i weights =
        _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - w)), _mm_set1_epi16(short(w)));
    const __m128i products = _mm_mullo_epi16(pair, weights);
    return _mm_add_epi16(products, _mm_srli_si128(products, 8));
  };
  // Pixels i and i + 1 in 16-bit lanes 0-3 and 4-7.
  const auto two = [&](int i) {
    const __m128i a = pairs(top, i), b = pairs(bottom, i);
    const __m128i first = down(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i second = down(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_srli_epi16(
        _mm_unpacklo_epi64(across(first, c.weight[i]), across(second, c.weight[i + 1])), 8);
  };
  for (; x + 4 <= paired; x += 4) {
    _mm_prefetch(reinterpret_cast<const char*>(next_top + c.index[x]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(next_bottom + c.index[x]), _MM_HINT_T0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_packus_epi16(two(x), two(x + 2)), opaque));
  }
#else
  (void)next_top;
  (void)next_bottom;
#endif
  for (; x < width; ++x) {
    const int sx = c.index[x], next = sx < c.last ? sx + 1 : sx;
    out[x] =
        Mix(Mix(top[sx], bottom[sx], wy), Mix(top[next], bottom[next], wy), c.weight[x]) | kOpaque;
  }
}

}  // namespace

void ScaleRgb32(const u8* source, int source_width, int source_height, std::ptrdiff_t source_pitch,
                u8* dest, int dest_width, int dest_height, std::ptrdiff_t dest_pitch,
                ScaleTaps& columns, ScaleTaps& rows) {
  if (source_width == dest_width && source_height == dest_height) {
    for (int y = 0; y < dest_height; ++y) {
      const auto* in = reinterpret_cast<const u32*>(source + y * source_pitch);
      auto* out = reinterpret_cast<u32*>(dest + y * dest_pitch);
      for (int x = 0; x < dest_width; ++x) out[x] = in[x] | kOpaque;
    }
    return;
  }
  const ColumnTaps c = PrepareTaps(columns, rows, source_width, source_height, dest_width, dest_height);
  const auto row = [&](int y) { return reinterpret_cast<const u32*>(source + y * source_pitch); };
  for (int y = 0; y < dest_height; ++y) {
    const int sy = rows.index[std::size_t(y)];
    const u32 wy = rows.weight[std::size_t(y)];
    // A row on its source row mixes with weight 0: the same row stands in below.
    const u32* top = row(sy);
    const u32* bottom = wy ? row(std::min(sy + 1, source_height - 1)) : top;
    const int next = rows.index[std::size_t(std::min(y + 1, dest_height - 1))];
    MixRgb32Row(top, bottom, wy, c, dest_width, row(next),
                row(std::min(next + 1, source_height - 1)),
                reinterpret_cast<u32*>(dest + y * dest_pitch));
  }
}

}  // namespace vx

namespace vx {

void ScalePlane(const u8* source, int source_width, int source_height, std::ptrdiff_t source_pitch,
                u8* dest, int dest_width, int dest_height, std::ptrdiff_t dest_pitch,
                ScaleTaps& columns, ScaleTaps& rows) {
  if (source_width == dest_width && source_height == dest_height) {
    for (int y = 0; y < dest_height; ++y)
      std::memcpy(dest + y * dest_pitch, source + y * source_pitch, std::size_t(dest_width));
    return;
  }
  const ColumnTaps c = PrepareTaps(columns, rows, source_width, source_height, dest_width, dest_height);
  // The blended row lives in the row taps' line, four samples to a word.
  rows.line.resize((std::size_t(source_width) + 3) / 4);
  u8* line = reinterpret_cast<u8*>(rows.line.data());
  for (int y = 0; y < dest_height; ++y) {
    const int sy = rows.index[std::size_t(y)];
    const u32 wy = rows.weight[std::size_t(y)];
    const u8* mixed = source + sy * source_pitch;
    if (wy != 0) {
      const int next = rows.index[std::size_t(std::min(y + 1, dest_height - 1))];
      MixPlaneRows(mixed, source + std::min(sy + 1, source_height - 1) * source_pitch, wy,
                   source_width, source + next * source_pitch,
                   source + std::min(next + 1, source_height - 1) * source_pitch, line);
      mixed = line;
    }
    MixColumns(mixed, c.index, c.weight, c.last, dest_width, dest + y * dest_pitch);
  }
}

}  // namespace vx
