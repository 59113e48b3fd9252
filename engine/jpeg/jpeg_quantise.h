// The quantisers behind JpegQuantiseBlock: one 8 x 8 block whose rows lie `stride` bytes apart,
// forward DCT, quantised, in zig-zag order. Every one gives the scalar one's values (the same
// float operations in the same order, lane for lane), so the files do not depend on the machine.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace vx::jpeg_internal {

using QuantiseFn = void (*)(const u8* block, std::ptrdiff_t stride, const float* divisors,
                            i16* zigzag);

void QuantiseScalar(const u8* block, std::ptrdiff_t stride, const float* divisors, i16* zigzag);
// Null where the build or the processor lacks the instructions.
QuantiseFn Sse2Quantiser();
QuantiseFn Avx2Quantiser();
// The fastest this processor runs.
QuantiseFn BestQuantiser();

}  // namespace vx::jpeg_internal
