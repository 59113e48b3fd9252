// GUIDs in the Windows layout (Data1..Data3 little-endian in files), in place of CoCreateGuid.
#pragma once

#include <string>

#include "vx/types.h"

namespace vx {

struct Guid {
  u32 Data1;
  u16 Data2;
  u16 Data3;
  u8 Data4[8];
  bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16);

// A random (version 4) GUID.
Guid CreateGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string GuidToString(const Guid& g);

}  // namespace vx
