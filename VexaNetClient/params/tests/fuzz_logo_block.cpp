// The logo preparation (BMP reader, resize, conversion) on any caller block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "params/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<vx::u8> out;
  vx::PrepareLogoBlock(data, static_cast<vx::u32>(size), out);
  return 0;
}
