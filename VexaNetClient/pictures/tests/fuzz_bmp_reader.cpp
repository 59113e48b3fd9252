// The BMP reader, the conversion to 24-bit rows and a stretch, on any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/dib.h"

// Reads the bytes first as a whole file, then, past the 14-byte file header, as a bare block that
// is resized, converted and copied out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::DibLayout layout;
  std::vector<vx::u8> out;
  // Fewer than 2^22 pixels, so the converted rows stay under 12 MiB.
  if (vx::ReadBmpFile(data, size, &layout) == 0 && vx::u64(layout.width) * layout.rows() < (1u << 22))
    vx::DibToBgr24(data + 14, size - 14, layout, out);
  if (size < 14) return 0;
  vx::CDib dib;
  if (dib.Load(data + 14, size - 14) && vx::u64(dib.layout().width) * dib.layout().rows() < (1u << 22)) {
    dib.Resize(13, 7);
    dib.Resize(1, -3);
    vx::DibToBgr24(dib.data(), dib.size(), dib.layout(), out);
    vx::u32 length = 64;
    vx::u8 head[64];
    dib.CopyOut(head, &length);
  }
  return 0;
}
