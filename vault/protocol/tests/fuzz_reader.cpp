// Any byte stream through the packet reader, as a receive path sees it.
#include <cstddef>
#include <cstdint>

#include "vault_protocol/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::vault::PacketReader reader(8192);
  while (size) {
    std::size_t used = 0;
    const auto r = reader.Feed(data, size, &used);
    data += used;
    size -= used;
    if (r == vx::vault::PacketReader::Result::kComplete) {
      volatile std::uint8_t sink = reader.length() ? reader.payload()[reader.length() - 1] : 0;
      (void)sink;
      reader.Reset();
    } else if (r != vx::vault::PacketReader::Result::kMore) {
      break;
    }
  }
  return 0;
}
