// Bytes of the 32-bit layout: little-endian fields read and written a byte at a time (so neither
// alignment nor the host's order matters), and wipes of secrets the optimiser may not drop.
#pragma once

#include <cstddef>
#include <string>

#include "vx/types.h"

namespace vx {

constexpr u16 Le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
constexpr u32 Le32(const u8* p) {
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

constexpr void PutLe16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
constexpr void PutLe32(u8* p, u32 v) {
  PutLe16(p, static_cast<u16>(v));
  PutLe16(p + 2, static_cast<u16>(v >> 16));
}

// Appends to a byte container (std::string, std::vector<u8>, ...).
template <class Bytes>
void AppendLe16(Bytes& out, u16 v) {
  using Byte = typename Bytes::value_type;
  out.push_back(static_cast<Byte>(v));
  out.push_back(static_cast<Byte>(v >> 8));
}
template <class Bytes>
void AppendLe32(Bytes& out, u32 v) {
  AppendLe16(out, static_cast<u16>(v));
  AppendLe16(out, static_cast<u16>(v >> 16));
}

// Zeroes memory that held a secret; the stores are kept even when the memory is not read again.
void Wipe(void* data, std::size_t length);

// Zeroes a text's characters, then empties it.
template <class Ch, class Traits, class Alloc>
void Wipe(std::basic_string<Ch, Traits, Alloc>& s) {
  Wipe(s.data(), s.size() * sizeof(Ch));
  s.clear();
}

}  // namespace vx
