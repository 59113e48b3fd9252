// The row conversion on AVX2, four pixels a vector of doubles, built with -mavx2 and never
// -mfma: the same products and sums as the scalar conversion, rounded alike.
#include "convert_row.h"

#if defined(__AVX2__) && !defined(__FMA__)
#include <immintrin.h>

namespace vx::bmp_internal {
namespace {

// Byte k of a mask picks source byte k; 0x80 clears.
inline __m128i Lanes(int a, int b, int c, int d) {
  auto at = [](int v) { return v < 0 ? -128 : v; };
  return _mm_setr_epi8(char(at(a)), -128, -128, -128, char(at(b)), -128, -128, -128, char(at(c)),
                       -128, -128, -128, char(at(d)), -128, -128, -128);
}

inline __m256d Doubles(__m128i v, __m128i mask) {
  return _mm256_cvtepi32_pd(_mm_shuffle_epi8(v, mask));
}

// Clamped to 0..255 and truncated, as four 32-bit values.
inline __m128i Truncated(__m256d v) {
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

inline __m128i Bytes8(__m128i a, __m128i b) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
}

int ConvertRowHeadAvx2(const u8* bgr, int width, u8* y, u8* cb, u8* cr) {
  const __m256d yr = _mm256_set1_pd(0.299), yg = _mm256_set1_pd(0.587), yb = _mm256_set1_pd(0.114);
  const __m256d half = _mm256_set1_pd(0.5), bias = _mm256_set1_pd(128.0);
  const __m256d cbr = _mm256_set1_pd(0.16874), cbg = _mm256_set1_pd(0.33126);
  const __m256d crg = _mm256_set1_pd(0.41869), crb = _mm256_set1_pd(0.08131);
  const __m128i b4 = Lanes(0, 3, 6, 9), g4 = Lanes(1, 4, 7, 10), r4 = Lanes(2, 5, 8, 11);
  // Pixels 0 and 2 of a vector into lanes 0, 1 (first) or 2, 3 (second).
  const __m128i b_first = Lanes(0, 6, -1, -1), g_first = Lanes(1, 7, -1, -1), r_first = Lanes(2, 8, -1, -1);
  const __m128i b_second = Lanes(-1, -1, 0, 6), g_second = Lanes(-1, -1, 1, 7), r_second = Lanes(-1, -1, 2, 8);
  int x = 0;
  // Eight pixels a step from two 16-byte loads at pixels x and x + 4; the second reads 28
  // bytes past pixel x, so the last steps stay inside the row.
  for (; x + 10 <= width; x += 8) {
    const u8* p = bgr + 3 * x;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    auto luma = [&](__m128i v) {
      const __m256d b = Doubles(v, b4), g = Doubles(v, g4), r = Doubles(v, r4);
      return Truncated(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(yr, r), _mm256_mul_pd(yg, g)),
                                     _mm256_mul_pd(yb, b)));
    };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), Bytes8(luma(lo), luma(hi)));
    if (!cb) continue;
    const __m256d b = _mm256_cvtepi32_pd(_mm_or_si128(_mm_shuffle_epi8(lo, b_first), _mm_shuffle_epi8(hi, b_second)));
    const __m256d g = _mm256_cvtepi32_pd(_mm_or_si128(_mm_shuffle_epi8(lo, g_first), _mm_shuffle_epi8(hi, g_second)));
    const __m256d r = _mm256_cvtepi32_pd(_mm_or_si128(_mm_shuffle_epi8(lo, r_first), _mm_shuffle_epi8(hi, r_second)));
    const __m128i u = Truncated(_mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(half, b), _mm256_mul_pd(cbr, r)), _mm256_mul_pd(cbg, g)), bias));
    const __m128i v = Truncated(_mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(half, r), _mm256_mul_pd(crg, g)), _mm256_mul_pd(crb, b)), bias));
    const __m128i both = Bytes8(u, v);  // four Cb bytes, then four Cr bytes
    const int cb4 = _mm_cvtsi128_si32(both), cr4 = _mm_extract_epi32(both, 1);
    __builtin_memcpy(cb + x / 2, &cb4, 4);
    __builtin_memcpy(cr + x / 2, &cr4, 4);
  }
  return x;
}

}  // namespace

ConvertRowHeadFn Avx2ConvertRowHead() {
  return __builtin_cpu_supports("avx2") ? ConvertRowHeadAvx2 : nullptr;
}

}  // namespace vx::bmp_internal

#else

namespace vx::bmp_internal {
ConvertRowHeadFn Avx2ConvertRowHead() { return nullptr; }
}  // namespace vx::bmp_internal

#endif
