// Fixed-width names used across the suite, and the calling-convention macro of the exports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
}  // namespace vx

// The exports were stdcall on 32-bit Windows; on Linux there is one convention.
#define VX_STDCALL

// Marks a symbol a product library exports (the rest is hidden by -fvisibility=hidden).
#define VX_EXPORT extern "C" __attribute__((visibility("default")))
