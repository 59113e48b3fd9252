// FourCC codes: four ASCII characters stored in reading order (the first in the lowest byte).
#pragma once

#include "vx/types.h"

namespace vx {

constexpr u32 MakeFourCC(char a, char b, char c, char d) {
  return u32(u8(a)) | (u32(u8(b)) << 8) | (u32(u8(c)) << 16) | (u32(u8(d)) << 24);
}

}  // namespace vx
