// CMemPicture::Load and a draw, on any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/mem_picture.h"

// Loads the bytes and, if they decode, draws them with clipping.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::CMemPicture picture;
  vx::i32 w = 0, h = 0;
  if (picture.Load(data, static_cast<vx::u32>(size), &w, &h)) {
    std::vector<vx::u8> pixels(32 * 24 * 3);
    vx::DrawCanvas canvas{pixels.data(), 32 * 3, 32, 24, vx::SurfaceKind::kRgb24};
    // The target overhangs left, right and bottom; the source, full size from 1,1, overhangs by
    // one pixel.
    picture.Render(canvas, -3, 2, 40, 30, 1, 1, w, h);
  }
  return 0;
}
