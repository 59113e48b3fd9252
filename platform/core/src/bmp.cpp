/*
 * Reads uncompressed device-independent bitmaps (DIBs), alone or inside a BMP file, and turns
 * their pixels into rows of blue, green, red bytes, top row first. ReadDibLayout checks the header
 * against the bytes given and yields the layout the other functions work from; ReadBmpFile and
 * BmpFileOfDib deal with the file header in front. DibToBgr24 picks the source rows and hands them
 * to DibRowReader, which copies 24-bit pixels, looks up palette colours up to 8 bits and splits
 * 16- and 32-bit pixels by channel masks.
 */
#include "vx/bmp.h"

#include <bit>
#include <cstring>
#include <new>

#include "vx/bytes.h"

namespace vx {
namespace {

// From 52 bytes on, the header itself holds the colour masks; with 40 they follow it.
bool KnownHeaderSize(u32 size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

}  // namespace

DibChannel::DibChannel(u32 m) : mask(m) {
  // Mask 0x03E0 gives shift 5 and 5 bits. A zero mask sets neither, and Take then yields 0 for the
  // channel.
  if (m) {
    shift = std::countr_zero(m);
    bits = std::bit_width(m) - shift;  // lowest to highest set bit, gaps and all
  }
}

u8 DibChannel::Take(u32 pixel, DibWidening widening) const {
  if (!bits) return 0;
  const u32 v = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<u8>(v >> (bits - 8));
  if (widening == DibWidening::kZeroLowBits) return static_cast<u8>(v << (8 - bits));
  u32 out = 0;
  int filled = 0;
  // Repeats the bits until 8 are filled, so full intensity stays full: 5-bit 10110 becomes
  // 1011010110, and its top 8 bits are 181. Zeroed low bits would give 176.
  for (; filled < 8; filled += bits) out = out << bits | v;
  return static_cast<u8>(out >> (filled - 8));
}

DibChannels::DibChannels(u32 bit_count, u32 compression, const u32 masks[3], DibWidening widening)
    : widening_(widening) {
  u32 r = masks[0], g = masks[1], b = masks[2];
  // The masks passed in count for bit fields alone. Otherwise 16-bit pixels are 5-5-5 and deeper
  // ones 8-8-8.
  if (bit_count == 16 && compression != kBmpBitFields) {
    r = 0x7C00, g = 0x03E0, b = 0x001F;
  } else if (bit_count != 16 && compression != kBmpBitFields) {
    r = 0xFF0000, g = 0xFF00, b = 0xFF;
  }
  red_ = DibChannel(r), green_ = DibChannel(g), blue_ = DibChannel(b);
}

// The leftmost pixel sits in the highest bits of its byte: at 1 bit, x = 5 is bit 2 of byte 0; at
// 4 bits, x = 3 is the low half of byte 1.
u32 DibPixelValue(const u8* row, u32 bits, u32 x) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return Le16(row + 2 * x);
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    default: return Le32(row + 4 * x);
  }
}

u32 DibStride(u32 bit_count, u32 planes, i32 width) {
  if (width < 0) return 0;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, stored as 16. A size that does
  // not fit 32 bits gives 0, which ReadDibLayout refuses.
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
  // A negative height means the rows are stored top first, so the limit holds for both signs. out
  // is written only once all checks have passed.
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
    // Deeper pixels do not index a table, but one may still be stored, and its bytes must be
    // counted to find the pixels.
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
      // These masks lie outside header_size, so they are added to the bytes skipped before the
      // pixels.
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
  // The file's offset is used when it lies at or past the end of the colour table, which allows a
  // gap there; a smaller one is ignored. pixel_offset still counts from the DIB, so the layout
  // goes with file + sizeof(BmpFileHeader), not with file.
  if (offset >= sizeof(BmpFileHeader) + l.pixel_offset) {
    const u64 at = offset - sizeof(BmpFileHeader);
    if (at + u64{l.stride} * l.rows() > dib_size) return -2;
    l.pixel_offset = static_cast<u32>(at);
    l.total_size = at + l.image_size;
  }
  *out = l;
  return 0;
}

std::string BmpFileOfDib(const u8* dib, std::size_t size) {
  DibLayout l;
  if (ReadDibLayout(dib, size, &l) != 0 || size > 0xFFFFFFFFu - sizeof(BmpFileHeader)) return {};
  std::string file(sizeof(BmpFileHeader), '\0');
  u8* head = reinterpret_cast<u8*>(file.data());
  head[0] = 'B';
  head[1] = 'M';
  PutLe32(head + 2, static_cast<u32>(sizeof(BmpFileHeader) + size));
  PutLe32(head + 10, static_cast<u32>(sizeof(BmpFileHeader) + l.pixel_offset));
  file.append(reinterpret_cast<const char*>(dib), size);
  return file;
}

// The reader points into dib for its palette, so dib must outlive it.
DibRowReader::DibRowReader(const u8* dib, const DibLayout& l, DibWidening widening)
    : layout_(l),
      palette_(dib + l.header_size + (l.compression == kBmpBitFields && l.header_size == 40 ? 12 : 0)),
      channels_(l.bit_count, l.compression, l.masks, widening) {}

void DibRowReader::Read(const u8* row, u32 width, u8* o) const {
  const u32 bits = layout_.bit_count;
  if (bits == 24) {  // already blue, green, red
    std::memcpy(o, row, std::size_t{width} * 3);
    return;
  }
  for (u32 x = 0; x < width; ++x, o += 3) {
    const u32 v = DibPixelValue(row, bits, x);
    if (bits <= 8) {
      // A short colour table is legal: with 10 entries, pixel value 200 has no colour and becomes
      // black.
      if (v < layout_.colour_count) {
        const u8* c = palette_ + std::size_t{v} * layout_.colour_entry();
        o[0] = c[0], o[1] = c[1], o[2] = c[2];
      } else {
        o[0] = o[1] = o[2] = 0;
      }
    } else {
      channels_.Unpack(v, o);
    }
  }
}

int DibToBgr24(const u8* dib, std::size_t size, const DibLayout& l, std::vector<u8>& out,
               DibWidening widening) {
  // The layout and the bytes arrive separately, so their fit is checked again before a row is
  // read.
  if (!dib || l.pixel_offset + u64{l.stride} * l.rows() > size || l.width <= 0) return -2;
  const u32 width = static_cast<u32>(l.width), rows = l.rows();
  try {
    out.assign(std::size_t{width} * rows * 3, 0);
  } catch (const std::bad_alloc&) {
    return -4;
  }
  const DibRowReader reader(dib, l, widening);
  for (u32 y = 0; y < rows; ++y) {
    // Bottom-up storage is turned over: of 3 rows, output row 0 comes from stored row 2.
    const u32 source_row = l.top_down() ? y : rows - 1 - y;
    reader.Read(dib + l.pixel_offset + std::size_t{source_row} * l.stride, width,
                out.data() + std::size_t{y} * width * 3);
  }
  return 0;
}

}  // namespace vx
