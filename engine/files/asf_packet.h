// Parsing of ASF data packets and payload heads from memory, for the .asf reader and its
// repair. Every field is bounded by the packet; nothing is read outside it.
#pragma once

#include "asf_records.h"

namespace vx {

struct AsfPacketInfo {
  u32 payload_start;   // offset of the first payload head
  u32 payload_end;     // where payload data ends (the padding follows)
  u32 send_time;       // ms
  u32 payload_count;   // 1 in a single-payload packet
  bool multiple;
  u8 replicated_type;  // length types: 0 none, 1 u8, 2 u16, 3 u32
  u8 offset_type;
  u8 object_type;
  u8 length_type;      // payload length, multiple-payload packets
};

struct AsfPayload {
  u32 start;           // offset of its head in the packet
  u8 stream;           // stream number (low 7 bits)
  bool key;
  u32 object_number;
  u32 object_offset;   // offset into the media object
  u32 object_size;
  u32 presentation_time;  // ms
  u32 data;            // offset of the payload bytes
  u32 length;
  u32 next;            // offset of the next payload head
};

// False when the packet head runs past the packet or uses what the reader does not handle.
bool ParseAsfPacket(const u8* packet, u32 size, AsfPacketInfo& out);
// The payload whose head is at pos. False when damaged: an unknown or compressed replicated
// data length (below 8), or fields or bytes that run past the packet's payload data.
bool ParseAsfPayload(const u8* packet, const AsfPacketInfo& info, u32 pos, AsfPayload& out);

}  // namespace vx
