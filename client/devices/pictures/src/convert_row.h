// The conversion of one row of blue, green, red pixels to its Y row, and to Cb and Cr from each
// even pixel when cb is given:
//   Y = 0.299 R + 0.587 G + 0.114 B, Cb = 0.5 B - 0.16874 R - 0.33126 G + 128,
//   Cr = 0.5 R - 0.41869 G - 0.08131 B + 128, in doubles in this order, each truncated to a byte.
// The vector forms give the scalar one's bytes.
#pragma once

#include "vx/types.h"

namespace vx::bmp_internal {

void ConvertRowScalar(const u8* bgr, int from, int width, u8* y, u8* cb, u8* cr);
// Converts a leading part of the row (a whole number of even-sized groups) and returns how many
// pixels it did; null where the build or the processor lacks AVX2.
using ConvertRowHeadFn = int (*)(const u8* bgr, int width, u8* y, u8* cb, u8* cr);
ConvertRowHeadFn Avx2ConvertRowHead();

}  // namespace vx::bmp_internal
