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

// Up to kBatchBlocks blocks with the same divisors at once: block i's rows lie strides[i] bytes
// apart from blocks[i]; its zig-zag coefficients go to zigzag + 64 i. The same values as
// `count` calls of a QuantiseFn.
inline constexpr int kBatchBlocks = 8;
using QuantiseBatchFn = void (*)(const u8* const* blocks, const std::ptrdiff_t* strides,
                                 int count, const float* divisors, i16* zigzag);
QuantiseBatchFn Avx2BatchQuantiser();
// The fastest this processor runs: the AVX2 one, or BestQuantiser block by block.
QuantiseBatchFn BestBatchQuantiser();

}  // namespace vx::jpeg_internal
