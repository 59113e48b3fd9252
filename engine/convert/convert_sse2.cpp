// The vector kernels: 16 pixels a step in SSE2, the same arithmetic as the scalar kernels lane
// for lane (pmulhw is the high half of the signed product, paddsw the saturating add, packuswb
// the limit to 0..255), so both give the same bytes. Pixels after the last whole step go through
// the scalar kernel.
#include "convert_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>  // the SSSE3 kernels are built for that target alone, chosen at run time

namespace vx::convert_detail {
namespace {

// Reads 8 bytes and no more, which matters at the end of a chroma row: 16 pixels have just 8
// samples there. The upper half becomes zero.
inline __m128i Load8(const u8* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(u8* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }

// Chroma terms of 8 U and 8 V samples, each repeated for its two pixels: lo covers pixels 0..7,
// hi pixels 8..15.
struct ChromaVec {
  __m128i r_lo, r_hi, g_lo, g_hi, b_lo, b_hi;
};

// Widens each sample to 16 bits, removes the bias of 128 and multiplies by 8, giving -1024..1016.
// The high half of the product with a coefficient is then (sample - 128) * coefficient / 8192,
// rounded down. Forced inline so that the SSSE3 kernel takes it into its own loop too.
__attribute__((always_inline)) inline ChromaVec LoadChroma(const u8* u, const u8* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i u8x = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(Load8(u), zero), bias), 3);
  const __m128i v8x = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(Load8(v), zero), bias), 3);
  const __m128i rt = _mm_mulhi_epi16(v8x, _mm_set1_epi16(kCoefRv));
  const __m128i bt = _mm_mulhi_epi16(u8x, _mm_set1_epi16(kCoefBu));
  // Each product is rounded down before the sum. Adding the full products first could change the
  // result by one and break the match with the scalar bytes.
  const __m128i gt = _mm_adds_epi16(_mm_mulhi_epi16(u8x, _mm_set1_epi16(kCoefGu)),
                                    _mm_mulhi_epi16(v8x, _mm_set1_epi16(kCoefGv)));
  // Interleaving a register with itself doubles each term: t0 t1 t2 t3 become t0 t0 t1 t1 t2 t2 t3
  // t3, so sample 0 serves pixels 0 and 1.
  return {_mm_unpacklo_epi16(rt, rt), _mm_unpackhi_epi16(rt, rt), _mm_unpacklo_epi16(gt, gt),
          _mm_unpackhi_epi16(gt, gt), _mm_unpacklo_epi16(bt, bt), _mm_unpackhi_epi16(bt, bt)};
}

// Chroma terms of 16 U and 16 V samples, one a pixel.
__attribute__((always_inline)) inline ChromaVec LoadFullChroma(const u8* u, const u8* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i us = Load16(u), vs = Load16(v);
  ChromaVec c;
  __m128i* r[2] = {&c.r_lo, &c.r_hi};
  __m128i* g[2] = {&c.g_lo, &c.g_hi};
  __m128i* b[2] = {&c.b_lo, &c.b_hi};
  // Once widened, 16 samples need two registers: half 0 handles pixels 0..7 and half 1 pixels
  // 8..15.
  for (int half = 0; half < 2; ++half) {
    const __m128i uw = half ? _mm_unpackhi_epi8(us, zero) : _mm_unpacklo_epi8(us, zero);
    const __m128i vw = half ? _mm_unpackhi_epi8(vs, zero) : _mm_unpacklo_epi8(vs, zero);
    const __m128i u8x = _mm_slli_epi16(_mm_sub_epi16(uw, bias), 3);
    const __m128i v8x = _mm_slli_epi16(_mm_sub_epi16(vw, bias), 3);
    *r[half] = _mm_mulhi_epi16(v8x, _mm_set1_epi16(kCoefRv));
    *b[half] = _mm_mulhi_epi16(u8x, _mm_set1_epi16(kCoefBu));
    *g[half] = _mm_adds_epi16(_mm_mulhi_epi16(u8x, _mm_set1_epi16(kCoefGu)),
                              _mm_mulhi_epi16(v8x, _mm_set1_epi16(kCoefGv)));
  }
  return c;
}

struct RgbVec {
  __m128i r, g, b;  // 16 bytes each
};

__attribute__((always_inline)) inline RgbVec ToRgb(const u8* y, const ChromaVec& c) {
  const __m128i zero = _mm_setzero_si128();
  // The unsigned saturating subtraction holds luma below 16 at zero: Y 10 gives 0, not 250.
  const __m128i ys = _mm_subs_epu8(Load16(y), _mm_set1_epi8(16));
  const __m128i coef = _mm_set1_epi16(kCoefY);
  const __m128i yt_lo = _mm_mulhi_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(ys, zero), 3), coef);
  const __m128i yt_hi = _mm_mulhi_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(ys, zero), 3), coef);
  // The terms are added while still 16 bits wide and limited last. Y 255 has a luma term of 279;
  // cutting it to 255 before adding a negative chroma term would darken the pixel.
  return {_mm_packus_epi16(_mm_adds_epi16(yt_lo, c.r_lo), _mm_adds_epi16(yt_hi, c.r_hi)),
          _mm_packus_epi16(_mm_adds_epi16(yt_lo, c.g_lo), _mm_adds_epi16(yt_hi, c.g_hi)),
          _mm_packus_epi16(_mm_adds_epi16(yt_lo, c.b_lo), _mm_adds_epi16(yt_hi, c.b_hi))};
}

// Four B, G, R, 0 pixels to their 12 B, G, R bytes in the low bytes.
inline __m128i Compact4(__m128i p) {
  const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i next3 = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                      static_cast<int>(0xFF000000u));
  const __m128i six = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  // In each 8-byte half the first pixel keeps bytes 0..2, and the shift brings the second pixel's
  // bytes 4..6 down to 3..5, over the zero byte. Each half now holds six packed bytes and two
  // zeros.
  const __m128i a = _mm_or_si128(_mm_and_si128(p, low3), _mm_and_si128(_mm_srli_epi64(p, 8), next3));
  // Closes the gap between the halves: bytes 8..13 move to 6..11. Bytes 12..15 end up zero, which
  // StoreRgb needs because it ORs neighbouring groups together.
  return _mm_or_si128(_mm_and_si128(a, six), _mm_andnot_si128(six, _mm_srli_si128(a, 2)));
}

template <ConvertOutput kOut>
inline void StoreRgb(u8* d, const RgbVec& p) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (kOut == ConvertOutput::kRgb555 || kOut == ConvertOutput::kRgb565) {
    const __m128i rmask = _mm_set1_epi16(0xF8);
    const __m128i gmask = _mm_set1_epi16(kOut == ConvertOutput::kRgb555 ? 0xF8 : 0xFC);
    const __m128i halves[2][3] = {
        {_mm_unpacklo_epi8(p.r, zero), _mm_unpacklo_epi8(p.g, zero), _mm_unpacklo_epi8(p.b, zero)},
        {_mm_unpackhi_epi8(p.r, zero), _mm_unpackhi_epi8(p.g, zero), _mm_unpackhi_epi8(p.b, zero)}};
    for (int h = 0; h < 2; ++h) {
      const __m128i r = _mm_and_si128(halves[h][0], rmask);
      const __m128i g = _mm_and_si128(halves[h][1], gmask);
      // Blue needs no mask: the shift drops its low three bits, and the lane's upper byte is zero.
      const __m128i b = _mm_srli_epi16(halves[h][2], 3);
      __m128i px;
      if constexpr (kOut == ConvertOutput::kRgb555) {
        px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 7), _mm_slli_epi16(g, 2)), b);
      } else {
        px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 8), _mm_slli_epi16(g, 3)), b);
      }
      Store16(d + 16 * h, px);
    }
  } else {
    // Bytes pair up as B G and R 0, then these pairs interleave as 16-bit units into B G R 0, four
    // pixels a register.
    const __m128i bg_lo = _mm_unpacklo_epi8(p.b, p.g), bg_hi = _mm_unpackhi_epi8(p.b, p.g);
    const __m128i r0_lo = _mm_unpacklo_epi8(p.r, zero), r0_hi = _mm_unpackhi_epi8(p.r, zero);
    const __m128i px0 = _mm_unpacklo_epi16(bg_lo, r0_lo), px1 = _mm_unpackhi_epi16(bg_lo, r0_lo);
    const __m128i px2 = _mm_unpacklo_epi16(bg_hi, r0_hi), px3 = _mm_unpackhi_epi16(bg_hi, r0_hi);
    if constexpr (kOut == ConvertOutput::kRgb32) {
      Store16(d, px0);
      Store16(d + 16, px1);
      Store16(d + 32, px2);
      Store16(d + 48, px3);
    } else {
      const __m128i c0 = Compact4(px0), c1 = Compact4(px1), c2 = Compact4(px2), c3 = Compact4(px3);
      // Four groups of 12 bytes fill exactly 48, as 12 + 4, 8 + 8 and 4 + 12. Storing each group
      // with its own 16-byte write would run 4 bytes past the last pixel.
      Store16(d, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
      Store16(d + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
      Store16(d + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
    }
  }
}

template <ConvertOutput kOut>
constexpr int kBytesPerPixel = kOut == ConvertOutput::kRgb24 ? 3 : (kOut == ConvertOutput::kRgb32 ? 4 : 2);

// The loop stops once fewer than 16 pixels remain, so its loads and stores stay inside the row:
// width 35 takes steps at 0 and 16, and the scalar kernel does pixels 32..34. x_begin must be
// even, or x / 2 would start in the middle of a chroma pair. A null y1 means a single row.
template <ConvertOutput kOut>
void RgbRowsSse2(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                 int x_begin, int width) {
  constexpr int bpp = kBytesPerPixel<kOut>;
  int x = x_begin;
  for (; x + 16 <= width; x += 16) {
    const ChromaVec c = LoadChroma(u + x / 2, v + x / 2);
    StoreRgb<kOut>(d0 + x * bpp, ToRgb(y0 + x, c));
    if (y1) StoreRgb<kOut>(d1 + x * bpp, ToRgb(y1 + x, c));
  }
  // The scalar kernel indexes from the row starts, so it gets the unmoved pointers and the current
  // x.
  if (x < width) ScalarRowKernel(kOut)(y0, y1, u, v, d0, d1, x, width);
}

template <ConvertOutput kOut>
void RgbRowFullSse2(const u8* y, const u8*, const u8* u, const u8* v, u8* d, u8*, int x_begin,
                    int width) {
  constexpr int bpp = kBytesPerPixel<kOut>;
  int x = x_begin;
  // Chroma advances by x here, not x / 2, since each pixel has its own sample.
  for (; x + 16 <= width; x += 16) StoreRgb<kOut>(d + x * bpp, ToRgb(y + x, LoadFullChroma(u + x, v + x)));
  if (x < width) ScalarFullChromaKernel(kOut)(y, nullptr, u, v, d, nullptr, x, width);
}

// RGB24 with SSSE3's byte shuffle: each 16 output bytes gathered from the blue, green and red
// bytes by three shuffles, where SSE2 needs to spread, mask and shift every pixel.
// Shuffle masks: output byte j of part k (bytes 16 k + j of 16 pixels) takes byte i / 3 of the
// channel i % 3 (blue, green, red) holds, i = 16 k + j; the other channels give 0 there.
struct Rgb24Masks {
  // The aligned load in Rgb24Part requires this alignment; at 16 bytes each, all nine masks start
  // on such a boundary.
  alignas(16) u8 m[3][3][16];  // [part][channel][byte]
};
constexpr Rgb24Masks MakeRgb24Masks() {
  Rgb24Masks t{};
  for (int part = 0; part < 3; ++part)
    for (int channel = 0; channel < 3; ++channel)
      for (int j = 0; j < 16; ++j) {
        const int i = 16 * part + j;
        // An index with its top bit set makes the shuffle write 0, so the three results can be
        // ORed. Output byte 16 (part 1, j 0) has 16 % 3 = 1 and 16 / 3 = 5: the green of pixel 5.
        t.m[part][channel][j] = static_cast<u8>(i % 3 == channel ? i / 3 : 0x80);
      }
  return t;
}
constexpr Rgb24Masks kRgb24Masks = MakeRgb24Masks();

template <int kPart>
__attribute__((target("ssse3"), always_inline)) inline __m128i Rgb24Part(const RgbVec& p) {
  const auto mask = [](int channel) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kRgb24Masks.m[kPart][channel]));
  };
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p.b, mask(0)), _mm_shuffle_epi8(p.g, mask(1))),
                      _mm_shuffle_epi8(p.r, mask(2)));
}

// Holds SSSE3 instructions, which fault on a processor without them; Ssse3RowKernel checks for
// that before handing it out.
__attribute__((target("ssse3"))) void Rgb24RowsSsse3(const u8* y0, const u8* y1, const u8* u,
                                                     const u8* v, u8* d0, u8* d1, int x_begin,
                                                     int width) {
  // The lambda carries the target attribute itself because Rgb24Part is forced inline and needs a
  // caller built for SSSE3.
  auto store = [](u8* d, const RgbVec& p) __attribute__((target("ssse3"))) {
    Store16(d, Rgb24Part<0>(p));
    Store16(d + 16, Rgb24Part<1>(p));
    Store16(d + 32, Rgb24Part<2>(p));
  };
  int x = x_begin;
  for (; x + 16 <= width; x += 16) {
    const ChromaVec c = LoadChroma(u + x / 2, v + x / 2);
    store(d0 + x * 3, ToRgb(y0 + x, c));
    if (y1) store(d1 + x * 3, ToRgb(y1 + x, c));
  }
  if (x < width) ScalarRowKernel(ConvertOutput::kRgb24)(y0, y1, u, v, d0, d1, x, width);
}

// 16 luma bytes with their 8 chroma pairs into 32 bytes of the packed order.
template <ConvertOutput kOut>
inline void StorePacked(u8* d, __m128i y, __m128i chroma_pairs) {
  // Luma goes to the even bytes for YUY2 and YVYU and to the odd ones for UYVY and VYUY. The order
  // of U and V is already settled in chroma_pairs.
  if constexpr (kOut == ConvertOutput::kYuy2 || kOut == ConvertOutput::kYvyu) {
    Store16(d, _mm_unpacklo_epi8(y, chroma_pairs));
    Store16(d + 16, _mm_unpackhi_epi8(y, chroma_pairs));
  } else {
    Store16(d, _mm_unpacklo_epi8(chroma_pairs, y));
    Store16(d + 16, _mm_unpackhi_epi8(chroma_pairs, y));
  }
}

template <ConvertOutput kOut>
void PackedRowsSse2(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                    int x_begin, int width) {
  constexpr bool kUFirst = kOut == ConvertOutput::kYuy2 || kOut == ConvertOutput::kUyvy;
  int x = x_begin;
  for (; x + 16 <= width; x += 16) {
    const __m128i us = Load8(u + x / 2), vs = Load8(v + x / 2);
    const __m128i pairs = kUFirst ? _mm_unpacklo_epi8(us, vs) : _mm_unpacklo_epi8(vs, us);
    StorePacked<kOut>(d0 + 2 * x, Load16(y0 + x), pairs);
    if (y1) StorePacked<kOut>(d1 + 2 * x, Load16(y1 + x), pairs);
  }
  if (x < width) ScalarRowKernel(kOut)(y0, y1, u, v, d0, d1, x, width);
}

}  // namespace

// Returns null for the same outputs as ScalarRowKernel, so the scalar kernel that a vector kernel
// calls for its tail exists for every format listed here.
RowKernel Sse2RowKernel(ConvertOutput output) {
  switch (output) {
    case ConvertOutput::kRgb555: return RgbRowsSse2<ConvertOutput::kRgb555>;
    case ConvertOutput::kRgb565: return RgbRowsSse2<ConvertOutput::kRgb565>;
    case ConvertOutput::kRgb24: return RgbRowsSse2<ConvertOutput::kRgb24>;
    case ConvertOutput::kRgb32: return RgbRowsSse2<ConvertOutput::kRgb32>;
    case ConvertOutput::kYuy2: return PackedRowsSse2<ConvertOutput::kYuy2>;
    case ConvertOutput::kYvyu: return PackedRowsSse2<ConvertOutput::kYvyu>;
    case ConvertOutput::kUyvy: return PackedRowsSse2<ConvertOutput::kUyvy>;
    case ConvertOutput::kVyuy: return PackedRowsSse2<ConvertOutput::kVyuy>;
    default: return nullptr;
  }
}

RowKernel Sse2FullChromaKernel(ConvertOutput output) {
  switch (output) {
    case ConvertOutput::kRgb555: return RgbRowFullSse2<ConvertOutput::kRgb555>;
    case ConvertOutput::kRgb565: return RgbRowFullSse2<ConvertOutput::kRgb565>;
    case ConvertOutput::kRgb24: return RgbRowFullSse2<ConvertOutput::kRgb24>;
    case ConvertOutput::kRgb32: return RgbRowFullSse2<ConvertOutput::kRgb32>;
    default: return nullptr;
  }
}

// Without SSSE3 the answer is null even for the outputs that would get an SSE2 kernel here, so the
// path is either whole or absent.
RowKernel Ssse3RowKernel(ConvertOutput output) {
  if (!__builtin_cpu_supports("ssse3")) return nullptr;
  return output == ConvertOutput::kRgb24 ? Rgb24RowsSsse3 : Sse2RowKernel(output);
}

// Counts chroma samples: 16 U and 16 V make 32 bytes a step, and a row of 15 samples goes wholly
// to the scalar loop.
void InterleaveChromaSse2(const u8* u, const u8* v, u8* dest, int x_begin, int count) {
  int x = x_begin;
  for (; x + 16 <= count; x += 16) {
    const __m128i us = Load16(u + x), vs = Load16(v + x);
    Store16(dest + 2 * x, _mm_unpacklo_epi8(us, vs));
    Store16(dest + 2 * x + 16, _mm_unpackhi_epi8(us, vs));
  }
  if (x < count) InterleaveChromaScalar(u, v, dest, x, count);
}

}  // namespace vx::convert_detail

#else  // no SSE2: the table offers no vector path

namespace vx::convert_detail {
RowKernel Sse2RowKernel(ConvertOutput) { return nullptr; }
RowKernel Ssse3RowKernel(ConvertOutput) { return nullptr; }
RowKernel Sse2FullChromaKernel(ConvertOutput) { return nullptr; }
// Unlike the kernel getters this has no null to return, so it forwards the work and can be called
// in a build without SSE2 too.
void InterleaveChromaSse2(const u8* u, const u8* v, u8* dest, int x_begin, int count) {
  InterleaveChromaScalar(u, v, dest, x_begin, count);
}
}  // namespace vx::convert_detail

#endif
