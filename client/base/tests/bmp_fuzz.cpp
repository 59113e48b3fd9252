// The BMP reader on any bytes: what it accepts can be read pixel by pixel.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client_base/skin_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dib = vx::ui::ParseBmp(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!dib) return 0;
  volatile std::uint32_t sum = 0;
  for (int y = 0; y < dib->height; y += 1 + dib->height / 16)
    for (int x = 0; x < dib->width; x += 1 + dib->width / 16) sum = sum + dib->Pixel(x, y);
  return 0;
}
