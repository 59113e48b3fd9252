// The find-row parse over arbitrary names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/find_row.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64) size = 64;  // the name's field
  devices::ParseFindRow(std::string_view(reinterpret_cast<const char*>(data), size), 2026, 1, 1);
  return 0;
}
