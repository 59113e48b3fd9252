#include "pictures/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace vx {
namespace {

u32 Le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u16 Le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void Put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
void Put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

bool KnownHeaderSize(u32 size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// One pixel's raw value in a row (palette index or packed colour).
u32 PixelAt(const u8* row, u32 bits, u32 x) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return Le16(row + 2 * x);
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    default: return Le32(row + 4 * x);
  }
}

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
    case 16: Put16(row + 2 * x, v); break;
    case 24:
      row[3 * x] = static_cast<u8>(v);
      row[3 * x + 1] = static_cast<u8>(v >> 8);
      row[3 * x + 2] = static_cast<u8>(v >> 16);
      break;
    default: Put32(row + 4 * x, v); break;
  }
}

// A channel of a packed colour brought to 8 bits by repeating its top bits.
struct Channel {
  u32 mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(u32 m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::popcount(m);
    }
  }
  u8 Take(u32 pixel) const {
    if (!bits) return 0;
    u32 v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<u8>(v >> (bits - 8));
    u32 out = 0;
    for (int filled = 0; filled < 8; filled += bits) out = out << bits | v;
    const int total = ((8 + bits - 1) / bits) * bits;
    return static_cast<u8>(out >> (total - 8));
  }
};

// The sampled source index of destination index d of dn, from sn (pixel centres).
u32 Sample(u32 d, u32 dn, u32 sn) {
  return static_cast<u32>((static_cast<u64>(2 * d + 1) * sn) / (2 * static_cast<u64>(dn)));
}

}  // namespace

u32 DibStride(u32 bit_count, u32 planes, i32 width) {
  if (width < 0) return 0;
  const u64 bytes = ((u64{bit_count} * planes * static_cast<u64>(width) + 31) / 8) & ~u64{3};
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<u32>(bytes);
}

int ReadDibLayout(const u8* dib, std::size_t size, DibLayout* out) {
  if (!dib || !out || size < 12) return -2;
  DibLayout l;
  l.header_size = Le32(dib);
  if (!KnownHeaderSize(l.header_size) || l.header_size > size) return -2;
  l.core = l.header_size == 12;
  u32 colours_used = 0;
  if (l.core) {
    l.width = Le16(dib + 4);
    l.height = Le16(dib + 6);
    l.planes = Le16(dib + 8);
    l.bit_count = Le16(dib + 10);
  } else {
    l.width = static_cast<i32>(Le32(dib + 4));
    l.height = static_cast<i32>(Le32(dib + 8));
    l.planes = Le16(dib + 12);
    l.bit_count = Le16(dib + 14);
    l.compression = Le32(dib + 16);
    l.image_size = Le32(dib + 20);
    colours_used = Le32(dib + 32);
  }
  if (l.width <= 0 || l.width > kMaxDibSide || l.height == 0 || l.height < -kMaxDibSide ||
      l.height > kMaxDibSide || l.planes != 1)
    return -2;
  switch (l.bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return -2;
  }
  if (l.compression != kBmpRgb &&
      !(l.compression == kBmpBitFields && (l.bit_count == 16 || l.bit_count == 32)))
    return -2;

  if (!l.core && colours_used != 0) {
    if (colours_used > (l.bit_count <= 8 ? (1u << l.bit_count) : 65536u)) return -2;
    l.colour_count = colours_used;
  } else {
    l.colour_count = l.bit_count == 1 ? 2 : l.bit_count == 4 ? 16 : l.bit_count == 8 ? 256 : 0;
  }
  u64 colour_bytes = u64{l.colour_count} * l.colour_entry();
  if (l.compression == kBmpBitFields) {
    if (l.header_size == 40) {
      // The three masks follow a 40-byte header, ahead of any colour table.
      if (size < 52) return -2;
      for (int i = 0; i < 3; ++i) l.masks[i] = Le32(dib + 40 + 4 * i);
      colour_bytes += 12;
    } else {
      for (int i = 0; i < 3; ++i) l.masks[i] = Le32(dib + 40 + 4 * i);
    }
  }
  l.stride = DibStride(l.bit_count, l.planes, l.width);
  const u64 pixels = u64{l.stride} * l.rows();
  if (l.stride == 0 || pixels > kMaxDibImageBytes) return -2;
  if (l.image_size == 0) l.image_size = static_cast<u32>(pixels);
  if (l.image_size < pixels) return -2;
  const u64 pixel_offset = l.header_size + colour_bytes;
  if (pixel_offset + pixels > size) return -2;
  // An image-size field beyond the bytes given sizes nothing: the rows are what counts.
  if (pixel_offset + l.image_size > size) l.image_size = static_cast<u32>(pixels);
  l.colour_bytes = static_cast<u32>(colour_bytes);
  l.pixel_offset = static_cast<u32>(pixel_offset);
  l.total_size = pixel_offset + l.image_size;
  *out = l;
  return 0;
}

int ReadBmpFile(const u8* file, std::size_t size, DibLayout* out) {
  if (!file || size < sizeof(BmpFileHeader) || file[0] != 'B' || file[1] != 'M') return -2;
  const u32 file_size = Le32(file + 2);
  const u32 offset = Le32(file + 10);
  if (file_size > size || offset > size) return -2;
  const std::size_t dib_size = size - sizeof(BmpFileHeader);
  DibLayout l;
  if (ReadDibLayout(file + sizeof(BmpFileHeader), dib_size, &l) != 0) return -2;
  if (offset >= sizeof(BmpFileHeader) + l.pixel_offset) {
    const u64 at = offset - sizeof(BmpFileHeader);
    if (at + u64{l.stride} * l.rows() > dib_size) return -2;
    l.pixel_offset = static_cast<u32>(at);
    l.total_size = at + l.image_size;
  }
  *out = l;
  return 0;
}

int DibToBgr24(const u8* dib, std::size_t size, const DibLayout& l, std::vector<u8>& out) {
  if (!dib || l.pixel_offset + u64{l.stride} * l.rows() > size || l.width <= 0) return -2;
  const u32 width = static_cast<u32>(l.width), rows = l.rows();
  try {
    out.assign(std::size_t{width} * rows * 3, 0);
  } catch (const std::bad_alloc&) {
    return -4;
  }
  const u8* palette = dib + l.header_size + (l.compression == kBmpBitFields && l.header_size == 40 ? 12 : 0);
  u32 masks[3] = {l.masks[0], l.masks[1], l.masks[2]};
  if (l.bit_count == 16) {
    const bool five_six_five = l.compression == kBmpBitFields && masks[0] == 0xF800 &&
                               masks[1] == 0x07E0 && masks[2] == 0x001F;
    if (!five_six_five) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (l.bit_count == 32 && l.compression != kBmpBitFields) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  for (u32 y = 0; y < rows; ++y) {
    const u32 source_row = l.top_down() ? y : rows - 1 - y;
    const u8* row = dib + l.pixel_offset + std::size_t{source_row} * l.stride;
    u8* o = out.data() + std::size_t{y} * width * 3;
    for (u32 x = 0; x < width; ++x, o += 3) {
      const u32 v = PixelAt(row, l.bit_count, x);
      if (l.bit_count <= 8) {
        if (v < l.colour_count) std::memcpy(o, palette + std::size_t{v} * l.colour_entry(), 3);
      } else if (l.bit_count == 24) {
        o[0] = static_cast<u8>(v), o[1] = static_cast<u8>(v >> 8), o[2] = static_cast<u8>(v >> 16);
      } else {
        o[0] = blue.Take(v), o[1] = green.Take(v), o[2] = red.Take(v);
      }
    }
  }
  return 0;
}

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
  if (!l.core && Le32(block.data() + 20) == 0) Put32(block.data() + 20, l.image_size);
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
  std::memcpy(block.data() + packed, dib + l.pixel_offset,
              std::min<u64>(l.image_size, dib_size - l.pixel_offset));
  if (!l.core && Le32(block.data() + 20) == 0) Put32(block.data() + 20, l.image_size);
  l.pixel_offset = packed;
  l.total_size = block.size();
  block_ = std::move(block);
  layout_ = l;
  return 1;
}

void CDib::Resize(i32 width, i32 height) {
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
  std::memcpy(block.data(), block_.data(), n.pixel_offset);
  if (n.core) {
    Put16(block.data() + 4, static_cast<u32>(width));
    Put16(block.data() + 6, static_cast<u32>(height));
  } else {
    Put32(block.data() + 4, static_cast<u32>(width));
    Put32(block.data() + 8, static_cast<u32>(height));
    Put32(block.data() + 20, n.image_size);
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
               PixelAt(src, old.bit_count, Sample(x, width, static_cast<u32>(old.width))));
  }
  block_ = std::move(block);
  layout_ = n;
}

void CDib::CopyOut(void* buffer, u32* length) const {
  if (!length) return;
  const u32 whole = static_cast<u32>(block_.size());
  if (buffer && whole) std::memcpy(buffer, block_.data(), std::min(*length, whole));
  *length = whole;
}

}  // namespace vx
