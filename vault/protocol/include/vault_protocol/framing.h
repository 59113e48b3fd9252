// Reading and sending record-service packets. Every receive path (the server's first packets and
// sessions, the client's links) reads through PacketReader, whose payload cap is checked on the
// header before a byte of payload is taken.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "protocol/packet.h"
#include "protocol/packet_reader.h"
#include "vx/event.h"
#include "vx/types.h"

namespace vx::vault {

// The one framing reader, shared with the device and relay listener's first packets.
using PacketReader = ::vx::PacketReader;

// A header (status and value as given) and the parts, sent as one whole packet through the sink.
// What the sink gives (20 + length when whole), ERR_NOMEM, or ERR_PARAM over kMaxPayload.
int SendPacket(PacketSink& sink, u32 command, u32 status, u32 value,
               std::initializer_list<std::span<const u8>> parts);

template <class T>
std::span<const u8> Bytes(const T& record) {
  return {reinterpret_cast<const u8*>(&record), sizeof(T)};
}

}  // namespace vx::vault
