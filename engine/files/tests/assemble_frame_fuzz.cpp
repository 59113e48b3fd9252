// Fragments cut from the input: each starts with a 24-byte head, a byte of extra length and
// that many data bytes, joined by one writer whose writes are checked against the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assembly_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::test::AssemblyWriter writer(size > 0 && (data[0] & 1));
  std::size_t at = size > 0 ? 1 : 0;
  while (at + sizeof(vx::StreamPacketHeader) + 2 <= size) {
    const std::size_t take = sizeof(vx::StreamPacketHeader) + data[at] * 8u;
    ++at;
    const std::size_t n = take < size - at ? take : size - at;
    std::vector<vx::u8> fragment(data + at, data + at + n);
    vx::test::Feed(writer, fragment);
    at += n;
  }
  for (const auto& frame : writer.frames)
    if (frame.video.size() + frame.audio.size() > vx::kMaxAssembledFrame) std::abort();
  return 0;
}
