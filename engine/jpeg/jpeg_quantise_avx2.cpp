// The quantiser on AVX2, built with -mavx2 (and never -mfma: a fused multiply-add would round
// differently from the scalar one): both DCT passes eight lanes at a time. Everything here has
// internal linkage, so no function built for AVX2 stands in for a shared one.
#include "jpeg_quantise.h"

#if defined(__AVX2__) && !defined(__FMA__)
#include <immintrin.h>

#include <array>

#include "jpeg_dct.h"

namespace vx::jpeg_internal {
namespace {

struct F8 {
  __m256 v;
};
inline F8 operator+(F8 a, F8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline F8 operator-(F8 a, F8 b) { return {_mm256_sub_ps(a.v, b.v)}; }

inline void Transpose8(F8* m) {
  const __m256 t0 = _mm256_unpacklo_ps(m[0].v, m[1].v), t1 = _mm256_unpackhi_ps(m[0].v, m[1].v);
  const __m256 t2 = _mm256_unpacklo_ps(m[2].v, m[3].v), t3 = _mm256_unpackhi_ps(m[2].v, m[3].v);
  const __m256 t4 = _mm256_unpacklo_ps(m[4].v, m[5].v), t5 = _mm256_unpackhi_ps(m[4].v, m[5].v);
  const __m256 t6 = _mm256_unpacklo_ps(m[6].v, m[7].v), t7 = _mm256_unpackhi_ps(m[6].v, m[7].v);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  m[0].v = _mm256_permute2f128_ps(s0, s4, 0x20);
  m[1].v = _mm256_permute2f128_ps(s1, s5, 0x20);
  m[2].v = _mm256_permute2f128_ps(s2, s6, 0x20);
  m[3].v = _mm256_permute2f128_ps(s3, s7, 0x20);
  m[4].v = _mm256_permute2f128_ps(s0, s4, 0x31);
  m[5].v = _mm256_permute2f128_ps(s1, s5, 0x31);
  m[6].v = _mm256_permute2f128_ps(s2, s6, 0x31);
  m[7].v = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The zig-zag order as byte shuffles: output group g (positions 8g..8g+7) is the OR of one
// shuffle of each natural row it takes values from, the other lanes zeroed.
struct ZigzagPart {
  int group = 0, row = 0;
  alignas(16) u8 mask[16] = {};
};
constexpr int CountZigzagParts() {
  int n = 0;
  for (int g = 0; g < 8; ++g)
    for (int r = 0; r < 8; ++r) {
      bool used = false;
      for (int i = 0; i < 8; ++i) used |= kZigzag[8 * g + i] / 8 == r;
      n += used;
    }
  return n;
}
constexpr std::array<ZigzagPart, CountZigzagParts()> MakeZigzagParts() {
  std::array<ZigzagPart, CountZigzagParts()> parts{};
  int n = 0;
  for (int g = 0; g < 8; ++g)
    for (int r = 0; r < 8; ++r) {
      bool used = false;
      ZigzagPart p;
      p.group = g;
      p.row = r;
      for (int i = 0; i < 8; ++i) {
        const int natural = kZigzag[8 * g + i];
        const bool here = natural / 8 == r;
        used |= here;
        p.mask[2 * i] = here ? u8(2 * (natural % 8)) : 0x80;
        p.mask[2 * i + 1] = here ? u8(2 * (natural % 8) + 1) : 0x80;
      }
      if (used) parts[n++] = p;
    }
  return parts;
}
alignas(16) constexpr std::array<ZigzagPart, CountZigzagParts()> kZigzagParts = MakeZigzagParts();

inline void Pass(F8* m) {
  auto mul = [](F8 a, float b) { return F8{_mm256_mul_ps(a.v, _mm256_set1_ps(b))}; };
  Aan(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], mul);
}

void QuantiseAvx2(const u8* block, std::ptrdiff_t stride, const float* divisors, i16* zigzag) {
  F8 m[8];
  const __m256i bias = _mm256_set1_epi32(128);
  for (int r = 0; r < 8; ++r)
    m[r].v = _mm256_cvtepi32_ps(_mm256_sub_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * stride))),
        bias));
  Transpose8(m);  // rows pass: each lane one row
  Pass(m);
  Transpose8(m);  // columns pass: each lane one column
  Pass(m);
  __m128i rows[8];
  const __m256 half = _mm256_set1_ps(16384.5f);
  const __m256i offset = _mm256_set1_epi32(16384);
  for (int i = 0; i < 8; i += 2) {
    const __m256i a = _mm256_sub_epi32(
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(m[i].v, _mm256_loadu_ps(divisors + 8 * i)), half)),
        offset);
    const __m256i b = _mm256_sub_epi32(
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(m[i + 1].v, _mm256_loadu_ps(divisors + 8 * i + 8)), half)),
        offset);
    // packs works within each 128-bit half: a0-3 b0-3 a4-7 b4-7, put back in row order.
    const __m256i two = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    rows[i] = _mm256_castsi256_si128(two);
    rows[i + 1] = _mm256_extracti128_si256(two, 1);
  }
  __m128i out[8];
  for (__m128i& o : out) o = _mm_setzero_si128();
#pragma GCC unroll 64
  for (const ZigzagPart& p : kZigzagParts)
    out[p.group] = _mm_or_si128(
        out[p.group],
        _mm_shuffle_epi8(rows[p.row], _mm_load_si128(reinterpret_cast<const __m128i*>(p.mask))));
  for (int g = 0; g < 8; ++g) _mm_storeu_si128(reinterpret_cast<__m128i*>(zigzag + 8 * g), out[g]);
}

// Eight blocks at once, lane i holding block i: both DCT passes are plain vertical operations
// with no transposition, and the transposition back to blocks puts the coefficients in zig-zag
// order for free (each group of eight is transposed from the rows of its eight positions).
void QuantiseBatchAvx2(const u8* const* blocks, const std::ptrdiff_t* strides, int count,
                       const float* divisors, i16* zigzag) {
  const u8* from[8];
  std::ptrdiff_t step[8];
  for (int i = 0; i < 8; ++i) {
    const int k = i < count ? i : 0;  // lanes past count repeat block 0 and are not stored
    from[i] = blocks[k];
    step[i] = strides[k];
  }
  F8 m[64];  // natural position 8 r + c
  const __m256i bias = _mm256_set1_epi32(128);
  auto widen = [&](__m128i eight) {
    return F8{_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(eight), bias))};
  };
  for (int r = 0; r < 8; ++r) {
    __m128i q[8];
    for (int i = 0; i < 8; ++i)
      q[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[i] + r * step[i]));
    // Row r of the eight blocks, transposed: column c's eight samples in one 64-bit half.
    const __m128i t0 = _mm_unpacklo_epi8(q[0], q[1]), t1 = _mm_unpacklo_epi8(q[2], q[3]);
    const __m128i t2 = _mm_unpacklo_epi8(q[4], q[5]), t3 = _mm_unpacklo_epi8(q[6], q[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                          _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
    for (int j = 0; j < 4; ++j) {
      m[8 * r + 2 * j] = widen(v[j]);
      m[8 * r + 2 * j + 1] = widen(_mm_unpackhi_epi64(v[j], v[j]));
    }
  }
  auto mul = [](F8 a, float b) { return F8{_mm256_mul_ps(a.v, _mm256_set1_ps(b))}; };
  for (int r = 0; r < 8; ++r) {
    F8* d = m + 8 * r;
    Aan(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], mul);
  }
  for (int c = 0; c < 8; ++c) {
    F8* d = m + c;
    Aan(d[0], d[8], d[16], d[24], d[32], d[40], d[48], d[56], mul);
  }
  const __m256 half = _mm256_set1_ps(16384.5f);
  const __m256i offset = _mm256_set1_epi32(16384);
  auto quantised = [&](int n) {
    return _mm256_sub_epi32(
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(m[n].v, _mm256_set1_ps(divisors[n])), half)),
        offset);
  };
  // Zig-zag groups g and g + 1 side by side in the two 128-bit halves: row j holds the
  // positions 8 g + j and 8 (g + 1) + j of the eight blocks as 16-bit values.
  for (int g = 0; g < 8; g += 2) {
    __m256i x[8];
    for (int j = 0; j < 8; ++j)
      x[j] = _mm256_permute4x64_epi64(
          _mm256_packs_epi32(quantised(kZigzag[8 * g + j]), quantised(kZigzag[8 * g + 8 + j])), 0xD8);
    const __m256i a0 = _mm256_unpacklo_epi16(x[0], x[1]), a1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(x[2], x[3]), a3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(x[4], x[5]), a5 = _mm256_unpackhi_epi16(x[4], x[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(x[6], x[7]), a7 = _mm256_unpackhi_epi16(x[6], x[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    const __m256i block[8] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                              _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                              _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                              _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
    for (int i = 0; i < count; ++i) {
      i16* z = zigzag + 64 * i + 8 * g;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z), _mm256_castsi256_si128(block[i]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z + 8), _mm256_extracti128_si256(block[i], 1));
    }
  }
}

}  // namespace

QuantiseFn Avx2Quantiser() { return __builtin_cpu_supports("avx2") ? QuantiseAvx2 : nullptr; }
QuantiseBatchFn Avx2BatchQuantiser() {
  return __builtin_cpu_supports("avx2") ? QuantiseBatchAvx2 : nullptr;
}

}  // namespace vx::jpeg_internal

#else

namespace vx::jpeg_internal {
QuantiseFn Avx2Quantiser() { return nullptr; }
QuantiseBatchFn Avx2BatchQuantiser() { return nullptr; }
}  // namespace vx::jpeg_internal

#endif
