/*
 * Makes random GUIDs and prints them as braced uppercase hex.
 */
#include "vx/guid.h"

#include <cstdio>
#include <cstring>

#include "vx/random.h"

namespace vx {

Guid CreateGuid() {
  u8 bytes[16];
  SystemRandom(bytes, sizeof bytes);
  Guid g;
  std::memcpy(&g, bytes, sizeof g);
  g.Data3 = static_cast<u16>((g.Data3 & 0x0FFF) | 0x4000);  // version 4
  // Keeps the low six bits and sets the top two to 10, so 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<u8>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::string GuidToString(const Guid& g) {
  // The text takes 38 characters plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace vx
