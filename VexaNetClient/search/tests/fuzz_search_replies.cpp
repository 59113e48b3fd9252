// The search and configuration answer readers on any datagram.
#include <cstddef>
#include <cstdint>

#include "search/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::FoundDevice device;
  vx::ReadSearchReply(data, size, &device);
  const vx::u8 mac[6] = {2, 0, 0, 0, 0, 1};
  vx::u32 result = 0;
  vx::ReadConfigReply(data, size, mac, &result);
  return 0;
}
