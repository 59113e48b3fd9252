// The quantiser on SSE2: both DCT passes four lanes at a time, in the scalar one's arithmetic,
// so both give the same coefficients.
#include "jpeg/jpeg_encoder.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg_dct.h"
#include "jpeg_quantise.h"

namespace vx::jpeg_internal {

#if defined(__SSE2__)
namespace {

struct F4 {
  __m128 v;
};
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }

// 8 x 8 floats as rows of two halves: m[2 r] columns 0..3, m[2 r + 1] columns 4..7.
__attribute__((always_inline)) inline void Transpose8(F4* m) {
  auto t4 = [&](int r0, int half) {  // 4 x 4 quarter starting at row r0, column half * 4
    __m128 a = m[2 * r0 + half].v, b = m[2 * (r0 + 1) + half].v;
    __m128 c = m[2 * (r0 + 2) + half].v, d = m[2 * (r0 + 3) + half].v;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    m[2 * r0 + half].v = a, m[2 * (r0 + 1) + half].v = b;
    m[2 * (r0 + 2) + half].v = c, m[2 * (r0 + 3) + half].v = d;
  };
  t4(0, 0), t4(0, 1), t4(4, 0), t4(4, 1);
  for (int r = 0; r < 4; ++r) std::swap(m[2 * r + 1], m[2 * (r + 4)]);  // swap the off-diagonal quarters
}

__attribute__((always_inline)) inline void AanColumns(F4* m) {
  auto mul = [](F4 a, float b) { return F4{_mm_mul_ps(a.v, _mm_set1_ps(b))}; };
  for (int half = 0; half < 2; ++half)
    Aan(m[half], m[2 + half], m[4 + half], m[6 + half], m[8 + half], m[10 + half], m[12 + half],
        m[14 + half], mul);
}

void QuantiseSse2(const u8* block, std::ptrdiff_t stride, const float* divisors, i16* zigzag) {
  const __m128i zero = _mm_setzero_si128();
  F4 m[16];
  for (int r = 0; r < 8; ++r) {
    const __m128i px = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * stride)), zero),
        _mm_set1_epi16(128));
    m[2 * r].v = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(px, px), 16));
    m[2 * r + 1].v = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(px, px), 16));
  }
  Transpose8(m);  // rows pass: each lane one row
  AanColumns(m);
  Transpose8(m);  // columns pass: each lane one column
  AanColumns(m);
  alignas(16) i16 natural[64];
  const __m128 half = _mm_set1_ps(16384.5f);
  const __m128i offset = _mm_set1_epi32(16384);
  for (int i = 0; i < 8; ++i) {
    const __m128i lo = _mm_sub_epi32(
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(m[2 * i].v, _mm_loadu_ps(divisors + 8 * i)), half)), offset);
    const __m128i hi = _mm_sub_epi32(
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(m[2 * i + 1].v, _mm_loadu_ps(divisors + 8 * i + 4)), half)),
        offset);
    _mm_store_si128(reinterpret_cast<__m128i*>(natural + 8 * i), _mm_packs_epi32(lo, hi));
  }
#pragma GCC unroll 64
  for (int k = 0; k < 64; ++k) zigzag[k] = natural[kZigzag[k]];
}

}  // namespace

QuantiseFn Sse2Quantiser() { return QuantiseSse2; }
#else
QuantiseFn Sse2Quantiser() { return nullptr; }
#endif

}  // namespace vx::jpeg_internal
