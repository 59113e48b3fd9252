/*
 * Builds 24-bit BMP images from planar YUV pictures, in a caller's buffer or straight to a file.
 * Building and saving both take the file size from BmpSnapshotSize, whose 0 means the size is
 * refused. Saving allocates exactly that many bytes, passes the count to the builder as the
 * capacity and writes the filled buffer out.
 */
#include "jpeg/bmp_snapshot.h"

#include <cstring>
#include <memory>
#include <new>

#include "convert/colour_convert.h"
#include "vx/bytes.h"
#include "vx/file.h"

namespace vx {

std::size_t BmpRowBytes(int width) {
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 gives 15 bytes,
  // and 18 & ~3 is 16.
  return width > 0 ? (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3} : 0;
}

std::size_t BmpSnapshotSize(int width, int height) {
  if (width < 1 || height < 1) return 0;
  const std::size_t total = BmpRowBytes(width) * static_cast<std::size_t>(height) + kBmpHeaderSize;
  return total > 0x7FFFFFFF ? 0 : total;  // the header's fields and the callers' sizes are 32-bit
}

void WriteBmpHeader(u8* out, int width, int height) {
  // The size must be one BmpSnapshotSize accepts, because the pixel byte count below is total
  // minus the header.
  const std::size_t total = BmpSnapshotSize(width, height);
  std::memset(out, 0, kBmpHeaderSize);
  out[0] = 'B', out[1] = 'M';
  PutLe32(out + 2, static_cast<u32>(total));
  PutLe32(out + 10, kBmpHeaderSize);
  PutLe32(out + 14, 40);
  PutLe32(out + 18, static_cast<u32>(width));
  PutLe32(out + 22, static_cast<u32>(height));
  PutLe16(out + 26, 1);
  PutLe16(out + 28, 24);
  PutLe32(out + 34, static_cast<u32>(total - kBmpHeaderSize));
}

int BuildBmpSnapshot(const u8* y, const u8* u, const u8* v, int width, int height, int y_pitch,
                     int uv_pitch, bool vertical_flip, u8* buffer, int* size) {
  if (!size) return -1;
  // Read before *size is cleared, so each later failure leaves 0 there.
  const int capacity = *size;
  *size = 0;
  const std::size_t total = BmpSnapshotSize(width, height);
  // The sign test comes before the cast, which would turn a negative capacity into a huge one.
  if (!y || !u || !v || !buffer || total == 0 || capacity < 0 ||
      static_cast<std::size_t>(capacity) < total) {
    return -1;
  }
  const std::size_t row = BmpRowBytes(width);
  u8* pixels = buffer + kBmpHeaderSize;
  // The padding bytes at the row ends stay zero.
  if (row != static_cast<std::size_t>(width) * 3) std::memset(pixels, 0, total - kBmpHeaderSize);
  // Rows are stored bottom-up, so an unflipped display needs the flipped conversion.
  ConvertYuvToRgb24(y, u, v, width, height, y_pitch, uv_pitch, pixels, static_cast<int>(row),
                    !vertical_flip);
  WriteBmpHeader(buffer, width, height);
  *size = static_cast<int>(total);
  return 0;
}

int SaveBmpSnapshot(const std::string& path, const u8* y, const u8* u, const u8* v, int width,
                    int height, int y_pitch, int uv_pitch, bool vertical_flip) {
  const std::size_t total = BmpSnapshotSize(width, height);
  if (total == 0) return -1;
  std::unique_ptr<u8[]> file(new (std::nothrow) u8[total]);
  if (!file) return -1;
  int size = static_cast<int>(total);
  if (BuildBmpSnapshot(y, u, v, width, height, y_pitch, uv_pitch, vertical_flip, file.get(), &size) != 0)
    return -1;
  return WriteFileAtomic(path, file.get(), static_cast<std::size_t>(size)) ? 0 : -1;
}

}  // namespace vx
