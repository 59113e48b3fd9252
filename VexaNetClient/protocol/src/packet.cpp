/*
 * Builds and checks packet headers, sends a command as one framed packet, and moves text in and
 * out of fixed-size fields.
 */
#include "protocol/packet.h"

#include <cstring>
#include <memory>
#include <new>

namespace vx {

PacketHeader MakeHeader(u32 command, u32 length, u32 value, u32 status) {
  PacketHeader h;
  std::memcpy(h.magic, "QVEX", 4);
  h.command = command;
  h.status = status;
  h.length = length;
  h.value = value;
  return h;
}

bool HasMagic(const PacketHeader& header) { return std::memcmp(header.magic, "QVEX", 4) == 0; }

int SendCommand(PacketSink& sink, u32 command, const void* payload, u32 length, u32 value) {
  if ((!payload && length) || length > kMaxPayload) return ERR_PARAM;
  // Header and payload share one block so that the sink gets the whole packet in a single Send.
  std::unique_ptr<u8[]> block(new (std::nothrow) u8[kHeaderSize + length]);
  if (!block) return ERR_NOMEM;
  const PacketHeader header = MakeHeader(command, length, value);
  std::memcpy(block.get(), &header, kHeaderSize);
  if (length) std::memcpy(block.get() + kHeaderSize, payload, length);
  return sink.Send(block.get(), kHeaderSize + length);
}

void CopyText(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  if (!text) return;
  // Text as long as the field leaves no terminating zero, so such fields must be read with
  // ReadText, which stops at the field's size.
  std::memcpy(field, text, strnlen(text, size));
}

std::string_view ReadText(const char* field, std::size_t size) {
  return std::string_view(field, strnlen(field, size));
}

}  // namespace vx
