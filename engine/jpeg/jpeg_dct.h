// What the encoder's quantisers share: the zig-zag order, the forward DCT pass and the rounding
// of a scaled coefficient.
#pragma once

#include <array>

#include "vx/types.h"

namespace vx::jpeg_internal {

// Zig-zag position k to natural index, walking the anti-diagonals.
constexpr std::array<u8, 64> MakeZigzag() {
  std::array<u8, 64> z{};
  int r = 0, c = 0;
  for (int k = 0; k < 64; ++k) {
    z[k] = static_cast<u8>(r * 8 + c);
    if ((r + c) % 2 == 0) {  // going up and right
      if (c == 7) ++r;
      else if (r == 0) ++c;
      else --r, ++c;
    } else {  // going down and left
      if (r == 7) ++c;
      else if (c == 0) ++r;
      else ++r, --c;
    }
  }
  return z;
}
inline constexpr std::array<u8, 64> kZigzag = MakeZigzag();
static_assert(kZigzag[2] == 8 && kZigzag[3] == 16 && kZigzag[63] == 63 && kZigzag[62] == 62);

// One pass of the Arai-Agui-Nakajima forward DCT over 8 values (float, or 4 lanes at a time).
template <typename T, typename Mul>
inline void Aan(T& d0, T& d1, T& d2, T& d3, T& d4, T& d5, T& d6, T& d7, Mul mul) {
  const T t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
  const T t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
  // Even part.
  const T t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  d0 = t10 + t11;
  d4 = t10 - t11;
  const T z1 = mul(t12 + t13, 0.707106781f);
  d2 = t13 + z1;
  d6 = t13 - z1;
  // Odd part.
  const T o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  const T z5 = mul(o10 - o12, 0.382683433f);
  const T z2 = mul(o10, 0.541196100f) + z5;
  const T z4 = mul(o12, 1.306562965f) + z5;
  const T z3 = mul(o11, 0.707106781f);
  const T z11 = t7 + z3, z13 = t7 - z3;
  d5 = z13 + z2;
  d3 = z13 - z2;
  d1 = z11 + z4;
  d7 = z11 - z4;
}

inline int Quantise(float coefficient, float divisor) {
  return static_cast<int>(coefficient * divisor + 16384.5f) - 16384;
}

}  // namespace vx::jpeg_internal
