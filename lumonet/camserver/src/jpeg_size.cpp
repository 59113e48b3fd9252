/*
 * Finds a JPEG's picture size by walking its marker segments, without decoding. The walk ends at
 * the first frame header whose size passes the range check; one that fails is skipped like other
 * segments. Failure leaves both outputs zero.
 */
#include "camserver/jpeg_size.h"

namespace lumo {
namespace {

using vx::u32;
using vx::u8;

u32 Be16(const u8* p) { return u32{p[0]} << 8 | p[1]; }

bool IsFrameHeader(u8 marker) {
  // SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsStandalone(u8 marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

}  // namespace

bool IsPictureSizeValid(u32 width, u32 height) {
  if (width == 0 || height == 0) return false;
  // Widened to 64 bits before the sums and product, which could wrap in 32: 65535x3000 passes,
  // 65535x4000 does not.
  return (static_cast<vx::u64>(width) + 128) * (static_cast<vx::u64>(height) + 128) < 268435455u;
}

bool ParseJpegSize(const u8* data, std::size_t length, u32* width, u32* height) {
  *width = 0;
  *height = 0;
  if (!data) return false;
  std::size_t i = 0;
  while (i + 1 < length) {
    if (data[i] != 0xFF) {
      ++i;
      continue;
    }
    const u8 marker = data[i + 1];
    if (marker == 0xFF) {  // a fill byte before the marker
      ++i;
      continue;
    }
    if (marker == 0x00 || (marker > 0x01 && marker < 0xC0)) {  // not a marker
      i += 2;
      continue;
    }
    if (IsStandalone(marker)) {
      i += 2;
      continue;
    }
    if (marker == 0xDA) break;  // the scan: no frame header came before it
    if (i + 4 > length) break;
    const u32 segment = Be16(data + i + 2);
    if (segment < 2) break;
    // Seven bytes hold the length, precision, height and width.
    if (IsFrameHeader(marker) && segment >= 7 && i + 9 <= length) {
      const u32 h = Be16(data + i + 5);
      const u32 w = Be16(data + i + 7);
      if (IsPictureSizeValid(w, h)) {
        *width = w;
        *height = h;
        return true;
      }
    }
    // The length counts its own two bytes but not the marker's: 11 at offset 2 leads to 15.
    i += 2 + segment;
  }
  return false;
}

}  // namespace lumo
