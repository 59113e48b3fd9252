/*
 * Builds a packet in one heap block, header first and the parts back to back, and passes it to the
 * sink in a single Send whose result is returned unchanged.
 */
#include "vault_protocol/framing.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "vault_protocol/records.h"
#include "vx/clock.h"
#include "vx/socket.h"

namespace vx::vault {

int SendPacket(PacketSink& sink, u32 command, u32 status, u32 value,
               std::initializer_list<std::span<const u8>> parts) {
  // Summed in 64 bits, so large parts cannot wrap round to a small length.
  u64 length = 0;
  for (const auto& part : parts) length += part.size();
  if (length > kMaxQueryReply + 4096) return ERR_PARAM;
  std::unique_ptr<u8[]> block(new (std::nothrow) u8[kHeaderSize + length]);
  if (!block) return ERR_NOMEM;
  const PacketHeader header = MakeHeader(command, u32(length), value, status);
  std::memcpy(block.get(), &header, kHeaderSize);
  u8* at = block.get() + kHeaderSize;
  for (const auto& part : parts) {
    // An empty part may hold a null pointer, which memcpy must not be given.
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  return sink.Send(block.get(), u32(kHeaderSize + length));
}

}  // namespace vx::vault
