// The WAVE reader on any bytes: parse, then read the data to its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave/wave_riff_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::CWaveRiffFile wave;
  if (wave.OpenMemory(std::vector<vx::u8>(data, data + size)) != vx::kWaveOk) return 0;
  vx::u8 buffer[512];
  vx::u32 read = 0;
  while (wave.Read(sizeof buffer, buffer, &read) == vx::kWaveOk && read > 0) {
  }
  return 0;
}
