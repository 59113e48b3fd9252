// Helpers of the sound tests: deterministic PCM and files in the build folder.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vx/sound.h"
#include "vx/types.h"

namespace vx::sound_test {

// Noise over the whole 16-bit range, never a zero sample, so it cannot be mistaken for silence.
inline std::vector<u8> Noise16(std::size_t samples, u32 seed) {
  std::vector<u8> out(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    seed = seed * 1664525u + 1013904223u;
    u16 s = static_cast<u16>(seed >> 16);
    if (s == 0) s = 1;
    out[2 * i] = static_cast<u8>(s);
    out[2 * i + 1] = static_cast<u8>(s >> 8);
  }
  return out;
}

inline std::string BuildPath(const std::string& name) {
  const char* dir = std::getenv("VX_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

inline bool WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// Reads a capture the way its owner would: on each wake-up, every whole block between the
// reader's offset and the read position, in ring order. Stops once `wanted` bytes came, the
// capture stops, or no block comes for wait_ms. Each take is checked to be whole blocks.
inline std::vector<u8> CollectBlocks(CaptureDevice& capture, std::size_t wanted, u32 wait_ms,
                                     bool* whole_blocks) {
  std::vector<u8> got;
  u32 offset = 0;
  *whole_blocks = true;
  const u32 block = capture.block_bytes();
  while (got.size() < wanted && capture.Wait(wait_ms) == CaptureDevice::WaitResult::kBlock) {
    const u32 position = capture.ReadPosition();
    const u32 available = (position + capture.size() - offset) % capture.size();
    const u32 take = available - available % block;
    if (take == 0) continue;
    if (available % block != 0) *whole_blocks = false;
    RingSpan span = capture.Lock(offset, take);
    if (!span) break;
    got.insert(got.end(), span.data1, span.data1 + span.size1);
    if (span.data2) got.insert(got.end(), span.data2, span.data2 + span.size2);
    offset = (offset + take) % capture.size();
  }
  return got;
}

}  // namespace vx::sound_test
