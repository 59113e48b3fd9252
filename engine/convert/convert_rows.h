// Row kernels behind the converters. A kernel converts one or two destination rows that share
// one chroma row (y1 and d1 null for a single row), pixels x_begin (even) to width - 1.
#pragma once

#include "convert/colour_convert.h"

namespace vx::convert_detail {

using RowKernel = void (*)(const u8* y0, const u8* y1, const u8* u, const u8* v, u8* d0, u8* d1,
                           int x_begin, int width);
// Interleaves chroma samples x_begin to count - 1 into U, V pairs.
using ChromaKernel = void (*)(const u8* u, const u8* v, u8* dest, int x_begin, int count);

// Kernels of the packed and RGB outputs; null for the planar ones.
RowKernel ScalarRowKernel(ConvertOutput output);
RowKernel Sse2RowKernel(ConvertOutput output);
// The SSSE3 kernel where one is faster (RGB24), the SSE2 one otherwise; null where the build or
// the processor lacks SSSE3.
RowKernel Ssse3RowKernel(ConvertOutput output);
// Kernels of 4:4:4 planes into the RGB outputs (each chroma sample serves its own pixel, y1 and
// d1 always null); null for the other outputs.
RowKernel ScalarFullChromaKernel(ConvertOutput output);
RowKernel Sse2FullChromaKernel(ConvertOutput output);
void InterleaveChromaScalar(const u8* u, const u8* v, u8* dest, int x_begin, int count);
void InterleaveChromaSse2(const u8* u, const u8* v, u8* dest, int x_begin, int count);

// The fixed-point arithmetic of the RGB outputs, one pixel at a time.
inline int SaturateI16(int x) { return x < -32768 ? -32768 : (x > 32767 ? 32767 : x); }
// High 16 bits of (x * 8) times a signed 16-bit coefficient, rounded toward minus infinity.
inline int HighProduct(int x, int coefficient) {
  return static_cast<i16>((x * 8 * coefficient) >> 16);
}
inline constexpr int kCoefY = 0x2568;
inline constexpr int kCoefRv = 0x3343;
inline constexpr int kCoefBu = 0x40CF;
inline constexpr int kCoefGu = static_cast<i16>(0xF36E);  // -3218
inline constexpr int kCoefGv = static_cast<i16>(0xE5E2);  // -6686

struct ChromaTerms {
  int r, g, b;
};
inline ChromaTerms ChromaTermsOf(int u_sample, int v_sample) {
  const int u = u_sample - 128, v = v_sample - 128;
  return {HighProduct(v, kCoefRv),
          SaturateI16(HighProduct(u, kCoefGu) + HighProduct(v, kCoefGv)),
          HighProduct(u, kCoefBu)};
}
inline int LumaTermOf(int y_sample) { return HighProduct(y_sample > 16 ? y_sample - 16 : 0, kCoefY); }
inline u8 Channel(int luma_term, int chroma_term) {
  const int x = SaturateI16(luma_term + chroma_term);
  return static_cast<u8>(x < 0 ? 0 : (x > 255 ? 255 : x));
}

}  // namespace vx::convert_detail
