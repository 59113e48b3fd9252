/*
 * Keeps one packed DIB as a block of bytes plus the layout that describes it, and loads, stretches
 * and copies it out. Loading and resizing build a new block and layout on the side and move them
 * in at the end, so a failure leaves the picture held before untouched. Resize goes row by row,
 * picking source pixels with Sample and writing them with SetPixel at the same bit count.
 */
#include "pictures/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "vx/bytes.h"

namespace vx {
namespace {

// Writes one pixel and keeps its neighbours in a shared byte. The leftmost pixel has the highest
// bits: at 1 bit, x = 10 is mask 0x20 of byte 1; at 4 bits, an even x is the upper half.
void SetPixel(u8* row, u32 bits, u32 x, u32 v) {
  switch (bits) {
    case 1: {
      const u8 bit = static_cast<u8>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<u8>(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = static_cast<u8>((row[x >> 1] & ~(15 << shift)) | (v & 15) << shift);
      break;
    }
    case 8: row[x] = static_cast<u8>(v); break;
    case 16: PutLe16(row + 2 * x, v); break;
    case 24:
      row[3 * x] = static_cast<u8>(v);
      row[3 * x + 1] = static_cast<u8>(v >> 8);
      row[3 * x + 2] = static_cast<u8>(v >> 16);
      break;
    default: PutLe32(row + 4 * x, v); break;
  }
}

// The sampled source index of destination index d of dn, from sn (pixel centres).
u32 Sample(u32 d, u32 dn, u32 sn) {
  // Going from 4 pixels to 2 gives 4 / 4 = 1 and 12 / 4 = 3. For d below dn the result stays below
  // sn.
  return static_cast<u32>((static_cast<u64>(2 * d + 1) * sn) / (2 * static_cast<u64>(dn)));
}

}  // namespace

int CDib::Load(const void* dib, std::size_t size) {
  DibLayout l;
  if (!dib || ReadDibLayout(static_cast<const u8*>(dib), size, &l) != 0) return 0;
  std::vector<u8> block;
  try {
    block.assign(l.total_size, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(block.data(), dib, std::min<u64>(l.total_size, size));
  // The image size at offset 20 may be 0 in an uncompressed DIB, so it is filled in for whoever
  // gets the copy. A core header has no such field.
  if (!l.core && Le32(block.data() + 20) == 0) PutLe32(block.data() + 20, l.image_size);
  block_ = std::move(block);
  layout_ = l;
  return 1;
}

int CDib::LoadBmpFile(const void* file, std::size_t size) {
  const u8* bytes = static_cast<const u8*>(file);
  DibLayout l;
  if (!bytes || ReadBmpFile(bytes, size, &l) != 0) return 0;
  const u8* dib = bytes + sizeof(BmpFileHeader);
  const std::size_t dib_size = size - sizeof(BmpFileHeader);
  const u32 packed = l.header_size + l.colour_bytes;
  std::vector<u8> block;
  try {
    block.assign(u64{packed} + l.image_size, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(block.data(), dib, packed);
  // l.pixel_offset still counts from the DIB in the file and may leave a gap after the colour
  // table, which is dropped here. It may be set to packed only after this copy.
  std::memcpy(block.data() + packed, dib + l.pixel_offset,
              std::min<u64>(l.image_size, dib_size - l.pixel_offset));
  if (!l.core && Le32(block.data() + 20) == 0) PutLe32(block.data() + 20, l.image_size);
  l.pixel_offset = packed;
  l.total_size = block.size();
  block_ = std::move(block);
  layout_ = l;
  return 1;
}

void CDib::Resize(i32 width, i32 height) {
  // A negative height is accepted down to -kMaxDibSide and asks for a top-down result.
  if (block_.empty() || width <= 0 || width > kMaxDibSide || height == 0 ||
      height < -kMaxDibSide || height > kMaxDibSide)
    return;
  const DibLayout& old = layout_;
  if (old.core && height < 0) return;  // a core header has no room for a top-down sign
  DibLayout n = old;
  n.width = width;
  n.height = height;
  n.stride = DibStride(n.bit_count, n.planes, width);
  const u64 pixels = u64{n.stride} * n.rows();
  if (n.stride == 0 || pixels > kMaxDibImageBytes) return;
  n.image_size = static_cast<u32>(pixels);
  n.total_size = n.pixel_offset + pixels;
  std::vector<u8> block;
  try {
    block.assign(n.total_size, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Everything before the pixels is taken over, then the changed header fields are overwritten.
  std::memcpy(block.data(), block_.data(), n.pixel_offset);
  if (n.core) {
    PutLe16(block.data() + 4, static_cast<u16>(width));
    PutLe16(block.data() + 6, static_cast<u16>(height));
  } else {
    PutLe32(block.data() + 4, static_cast<u32>(width));
    PutLe32(block.data() + 8, static_cast<u32>(height));
    PutLe32(block.data() + 20, n.image_size);
  }
  // Picture rows are counted from the top in both pictures, whatever their row order.
  const u32 old_rows = old.rows(), new_rows = n.rows();
  for (u32 y = 0; y < new_rows; ++y) {
    const u32 sy = Sample(y, new_rows, old_rows);
    const u8* src = block_.data() + old.pixel_offset +
                    std::size_t{old.top_down() ? sy : old_rows - 1 - sy} * old.stride;
    u8* dst = block.data() + n.pixel_offset +
              std::size_t{n.top_down() ? y : new_rows - 1 - y} * n.stride;
    for (u32 x = 0; x < static_cast<u32>(width); ++x)
      SetPixel(dst, n.bit_count, x,
               DibPixelValue(src, old.bit_count, Sample(x, width, static_cast<u32>(old.width))));
  }
  block_ = std::move(block);
  layout_ = n;
}

void CDib::CopyOut(void* buffer, u32* length) const {
  if (!length) return;
  const u32 whole = static_cast<u32>(block_.size());
  // With a null buffer the caller learns the size alone.
  if (buffer && whole) std::memcpy(buffer, block_.data(), std::min(*length, whole));
  *length = whole;
}

}  // namespace vx
