// Any bytes as a bitmap file: converted or refused, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp_to_jpeg/bmp_to_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::PaddedBgr picture;
  if (vx::BmpToPaddedBgr(data, size, picture) != 0) return 0;
  // Keep the encoder's share small: big sides only exercise the reader.
  if (picture.padded_width * picture.padded_height > 256 * 256) return 0;
  std::vector<vx::u8> jpeg;
  vx::PaddedBgrToJpeg(picture, 50, jpeg);
  return 0;
}
