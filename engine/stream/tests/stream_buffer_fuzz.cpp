// Feeds arbitrary packets into a stream buffer and plays out what it queues. Byte 0: the minimum
// (low bits), whether held frames stay counted (0x40 clear) and what becomes of an unfinished
// frame (0x80: abandoned).
#include <algorithm>
#include <cstring>
#include <vector>

#include "stream/stream_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vx::u8 first = data && size ? data[0] : 0;
  vx::StreamBufferRules rules;
  rules.held_frames_count = !(first & 0x40);
  rules.unfinished = first & 0x80 ? vx::StreamBufferRules::Unfinished::kAbandon
                                  : vx::StreamBufferRules::Unfinished::kQueue;
  vx::CStreamBuffer buffer(nullptr, rules);
  buffer.SetLimits((first & 0x3F) % 5, 100);
  std::size_t pos = size ? 1 : 0;
  while (pos < size) {
    // Each record: one control byte (1 = as a whole frame), then a packet head, then data.
    const bool as_frame = data[pos++] & 1;
    vx::StreamPacketHeader head{};
    std::size_t n = std::min(sizeof head, size - pos);
    std::memcpy(&head, data + pos, n);
    pos += n;
    std::size_t avail = size - pos;
    std::size_t length = std::min<std::size_t>(head.data_length, avail);
    if (as_frame) {
      vx::u32 video = std::min<vx::u32>(vx::u32(head.frame.video_length) % 4096, vx::u32(length));
      vx::u32 audio = std::min<vx::u32>(head.frame.audio_length, vx::u32(length - video));
      buffer.InputOneFrame(head.frame.key_frame, data + pos, video, data + pos + video, audio,
                           head.frame.timestamp, 0, 0, 0, 0);
    } else {
      // The packet as a receiver would hand it over: head and the bytes that arrived.
      std::vector<vx::u8> packet(sizeof head + head.data_length);
      std::memcpy(packet.data(), &head, sizeof head);
      std::memcpy(packet.data() + sizeof head, data + pos, length);
      buffer.InputOnePacket(packet.data(), 0);
    }
    pos += length;
    vx::FrameBlock* out;
    vx::i32 left;
    while (buffer.GetFrame(&out, &left) == 0) {
      volatile vx::u8 sink = 0;
      vx::u32 bytes = vx::FrameDataLength(out->head);
      if (bytes <= out->capacity && bytes) sink = out->data[bytes - 1];
      (void)sink;
      buffer.ReleaseFrame(out);
    }
  }
  return 0;
}
