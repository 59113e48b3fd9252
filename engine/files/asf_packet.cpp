/*
 * Turns raw packet bytes into offsets and values, copying no payload data. ParseAsfPacket comes
 * first: it leaves in AsfPacketInfo the payload range and the length types without which
 * ParseAsfPayload cannot read a payload head. A caller starts at payload_start and passes one
 * payload's next as the following position, payload_count times. Neither function keeps state, and
 * either may leave its output partly filled when it returns false.
 */
#include "asf_packet.h"

#include <cstring>

#include "vx/bytes.h"

namespace vx {

namespace {

// A field of length type `type` at pos, moving pos past it.
bool ReadTyped(const u8* p, u32 end, u32& pos, u8 type, u32& value) {
  static constexpr u32 kBytes[4] = {0, 1, 2, 4};
  u32 n = kBytes[type & 3];
  if (end - pos < n) return false;
  value = 0;
  for (u32 i = 0; i < n; ++i) value |= u32(p[pos + i]) << (8 * i);
  pos += n;
  return true;
}

}  // namespace

bool ParseAsfPacket(const u8* p, u32 size, AsfPacketInfo& out) {
  if (!p || size < 2) return false;
  u32 pos = 0;
  u8 flags = p[pos++];
  if (flags & 0x80) {
    // Error correction present: its bytes follow; only the plain kind (length type 0).
    if (flags & 0x70) return false;
    u32 skip = flags & 0x0F;
    if (size - pos < skip + 1) return false;
    pos += skip;
    flags = p[pos++];
  }
  if (size - pos < 1) return false;
  u8 property = p[pos++];
  u32 packet_length = 0, sequence = 0, padding = 0, duration = 0;
  if (!ReadTyped(p, size, pos, u8(flags >> 5), packet_length) ||
      !ReadTyped(p, size, pos, u8(flags >> 1), sequence) ||
      !ReadTyped(p, size, pos, u8(flags >> 3), padding) || !ReadTyped(p, size, pos, 3, out.send_time) ||
      !ReadTyped(p, size, pos, 2, duration))
    return false;
  // A packet length below the packet size leaves the rest as padding too.
  if (packet_length && packet_length < size) padding += size - packet_length;
  out.multiple = flags & 1;
  out.replicated_type = property & 3;
  out.offset_type = (property >> 2) & 3;
  out.object_type = (property >> 4) & 3;
  if (out.multiple) {
    if (size - pos < 1) return false;
    u8 payload_flags = p[pos++];
    out.payload_count = payload_flags & 0x3F;
    out.length_type = (payload_flags >> 6) & 3;
    // Without a length field there would be no way to find where one payload ends and the next
    // begins.
    if (out.length_type == 0) return false;
  } else {
    out.payload_count = 1;
    out.length_type = 0;
  }
  // For size 8000, a packet length of 7000 and a padding of 12 add up to 1012 here, so payload_end
  // becomes 6988.
  if (padding > size - pos) return false;
  out.payload_start = pos;
  out.payload_end = size - padding;
  return true;
}

bool ParseAsfPayload(const u8* p, const AsfPacketInfo& info, u32 pos, AsfPayload& out) {
  const u32 end = info.payload_end;
  if (pos >= end) return false;
  out.start = pos;
  u8 stream = p[pos++];
  out.stream = stream & 0x7F;
  out.key = (stream & 0x80) != 0;
  u32 replicated = 0;
  // The object size and presentation time are read from the first 8 replicated bytes, hence the
  // minimum; further ones are skipped.
  if (!ReadTyped(p, end, pos, info.object_type, out.object_number) ||
      !ReadTyped(p, end, pos, info.offset_type, out.object_offset) || info.replicated_type == 0 ||
      !ReadTyped(p, end, pos, info.replicated_type, replicated) || replicated < 8 ||
      end - pos < replicated)
    return false;
  out.object_size = Le32(p + pos);
  out.presentation_time = Le32(p + pos + 4);
  pos += replicated;
  if (info.multiple) {
    if (!ReadTyped(p, end, pos, info.length_type, out.length) || end - pos < out.length)
      return false;
  } else {
    // A lone payload has no length field and takes what is left before the padding.
    out.length = end - pos;
  }
  out.data = pos;
  out.next = pos + out.length;
  // Bytes past the object's end are damage.
  if (out.object_offset > out.object_size || out.object_size - out.object_offset < out.length)
    return false;
  return true;
}

}  // namespace vx
