// BMP files and packed DIBs (information header, colour table, pixel rows): the records, one
// bounded reader of their layout and one rule for turning their pixels into blue, green, red.
//
// Everything reads the same packed-DIB arithmetic: the colour count from the colours-used field
// of an information header or else from the bit count (1 -> 2, 4 -> 16, 8 -> 256, else 0), four
// bytes a colour (three for a 12-byte core header), rows of ((bits x planes x width + 31) / 8)
// rounded down to 4 bytes, the pixels right after the colour table. Information headers of 108
// and 124 bytes are read as the 40-byte header they extend (their bit-field masks at +40).
//
// Packed pixels (16 and 32 bits) go through their masks: 16 bits without bit fields are 5-5-5
// (0x7C00, 0x03E0, 0x001F), 32 bits without them blue, green, red, spare. Each channel is its
// masked bits shifted down; a channel of fewer than 8 bits is widened by repeating its top bits
// (5 bits 0x1F -> 0xFF, 0x10 -> 0x84), so full scale stays full scale; a wider one keeps its top 8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vx/types.h"

namespace vx {

#pragma pack(push, 1)

struct BmpFileHeader {
  char type[2];  // "BM"
  u32 file_size;
  u16 reserved1;
  u16 reserved2;
  u32 pixel_offset;
};

struct BmpInfoHeader {
  u32 size;  // 40, or 108/124 for the extended headers
  i32 width;
  i32 height;  // negative: rows from the top down
  u16 planes;
  u16 bit_count;
  u32 compression;
  u32 image_size;
  i32 x_pixels_per_metre;
  i32 y_pixels_per_metre;
  u32 colours_used;
  u32 colours_important;
};

struct BmpCoreHeader {
  u32 size;  // 12
  u16 width;
  u16 height;
  u16 planes;
  u16 bit_count;
};

#pragma pack(pop)

static_assert(sizeof(BmpFileHeader) == 14);
static_assert(offsetof(BmpFileHeader, file_size) == 2);
static_assert(offsetof(BmpFileHeader, pixel_offset) == 10);
static_assert(sizeof(BmpInfoHeader) == 40);
static_assert(offsetof(BmpInfoHeader, width) == 4);
static_assert(offsetof(BmpInfoHeader, height) == 8);
static_assert(offsetof(BmpInfoHeader, planes) == 12);
static_assert(offsetof(BmpInfoHeader, bit_count) == 14);
static_assert(offsetof(BmpInfoHeader, compression) == 16);
static_assert(offsetof(BmpInfoHeader, image_size) == 20);
static_assert(offsetof(BmpInfoHeader, colours_used) == 32);
static_assert(sizeof(BmpCoreHeader) == 12);
static_assert(offsetof(BmpCoreHeader, bit_count) == 10);

constexpr u32 kBmpRgb = 0;
constexpr u32 kBmpBitFields = 3;

// Sides beyond this are refused before anything is sized from them.
constexpr i32 kMaxDibSide = 32768;
// Pixel bytes beyond this are refused (a 32768 x 16384 picture of 32 bits still fits).
constexpr u64 kMaxDibImageBytes = u64{2} << 30;

// The arithmetic of one packed DIB.
struct DibLayout {
  u32 header_size = 0;
  bool core = false;       // a 12-byte core header: three-byte colours, 16-bit sides
  i32 width = 0;
  i32 height = 0;          // negative: rows from the top down
  u32 planes = 0;
  u32 bit_count = 0;
  u32 compression = 0;
  u32 colour_count = 0;
  u32 colour_bytes = 0;    // the colour table, with the masks that follow a 40-byte header
  u32 stride = 0;
  u32 image_size = 0;      // the header's field, or stride x rows when it is 0
  u32 pixel_offset = 0;    // header + colour table
  u64 total_size = 0;      // pixel_offset + image_size
  u32 masks[3] = {};       // red, green, blue of a bit-field picture, else 0

  u32 rows() const { return static_cast<u32>(height < 0 ? -static_cast<i64>(height) : height); }
  bool top_down() const { return height < 0; }
  u32 colour_entry() const { return core ? 3 : 4; }
};

// Row stride of a picture: ((bits x planes x width + 31) / 8) rounded down to 4; 0 when it does
// not fit 32 bits.
u32 DibStride(u32 bit_count, u32 planes, i32 width);

// Reads the header of a packed DIB of size bytes and bounds it against them: header size,
// sides, planes (1), bit count (1, 4, 8, 16, 24, 32), compression (none, or bit-fields at 16
// and 32 bits), colour table and pixel rows must all fit. 0, or -2.
int ReadDibLayout(const u8* dib, std::size_t size, DibLayout* out);

// A BMP file: "BM", a file-size field not beyond the bytes given, a pixel offset not beyond
// them, then a packed DIB. dib_size is what follows the 14-byte file header; the pixels are
// taken at the file's pixel offset when it lies past the colour table (pixel_offset then counts
// from the start of the DIB). 0, or -2.
int ReadBmpFile(const u8* file, std::size_t size, DibLayout* out);

// The BMP file of a packed DIB (as a "BITMAP" resource holds it): the 14-byte file header put
// back in front, its pixel offset past the colour table and masks. Empty when the DIB does not
// read (ReadDibLayout).
std::string BmpFileOfDib(const u8* dib, std::size_t size);

// How a channel of fewer than 8 bits becomes a byte.
enum class DibWidening {
  kRepeatTopBits,  // 0x1F -> 0xFF: full scale stays full scale
  kZeroLowBits,    // 0x1F -> 0xF8: the channel shifted up, low bits 0 (the JPEG import's rule)
};

// One channel of a packed pixel.
struct DibChannel {
  u32 mask = 0;
  int shift = 0;
  int bits = 0;
  DibChannel() = default;
  explicit DibChannel(u32 m);
  u8 Take(u32 pixel, DibWidening widening) const;
};

// The three channels of a picture of 16, 24 or 32 bits: its masks, or the defaults of its depth
// when it has no bit fields.
class DibChannels {
 public:
  DibChannels(u32 bit_count, u32 compression, const u32 masks[3],
              DibWidening widening = DibWidening::kRepeatTopBits);
  // Blue, green, red of a packed value.
  void Unpack(u32 value, u8* bgr) const {
    bgr[0] = blue_.Take(value, widening_);
    bgr[1] = green_.Take(value, widening_);
    bgr[2] = red_.Take(value, widening_);
  }
  // The same as 0x00RRGGBB.
  u32 Rgb(u32 value) const {
    return u32{red_.Take(value, widening_)} << 16 | u32{green_.Take(value, widening_)} << 8 |
           blue_.Take(value, widening_);
  }

 private:
  DibChannel red_, green_, blue_;
  DibWidening widening_;
};

// The raw value of pixel x of a row: a colour-table index, or the packed colour (24 bits as
// blue | green << 8 | red << 16).
u32 DibPixelValue(const u8* row, u32 bit_count, u32 x);

// Rows of one picture to blue, green, red pixels. dib holds the header at 0 (its colour table
// after it); an index beyond the colour table is black.
class DibRowReader {
 public:
  DibRowReader(const u8* dib, const DibLayout& layout,
               DibWidening widening = DibWidening::kRepeatTopBits);
  // width pixels of row to 3 x width bytes at bgr.
  void Read(const u8* row, u32 width, u8* bgr) const;

 private:
  DibLayout layout_;
  const u8* palette_;
  DibChannels channels_;
};

// The picture as 24-bit blue, green, red pixels, rows from the top down, no row padding, as
// DibRowReader reads them. dib holds the header at 0 and the pixels at layout.pixel_offset. 0, -2
// for a layout it cannot convert, -4 when out cannot be had.
int DibToBgr24(const u8* dib, std::size_t size, const DibLayout& layout, std::vector<u8>& out,
               DibWidening widening = DibWidening::kRepeatTopBits);

}  // namespace vx
