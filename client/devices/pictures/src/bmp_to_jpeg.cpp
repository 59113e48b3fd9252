#include "bmp_to_jpeg/bmp_to_jpeg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "jpeg/jpeg_encoder.h"
#include "pictures/dib.h"
#include "vx/file.h"

namespace vx {

namespace {

// Up to 16384 x 16384 pixels of 32 bits, with room for headers and a colour table.
constexpr std::size_t kMaxBmpFileBytes = (std::size_t{16384} * 16384 * 4) + (1u << 16);

u32 Le16(const u8* p) { return u32{p[0]} | u32{p[1]} << 8; }
u32 Le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

struct Bgr {
  u8 b, g, r;
};

// One source row to blue, green, red pixels, as the bitmap's depth says.
class RowReader {
 public:
  RowReader(const u8* dib, const DibLayout& l) : layout_(l) {
    palette_ = dib + l.header_size;
    const u32 red = l.masks[0], green = l.masks[1], blue = l.masks[2];
    five_six_five_ = red == 0xF800 && green == 0x07E0 && blue == 0x001F;
  }

  void Read(const u8* row, int width, Bgr* out) const {
    const u32 bits = layout_.bit_count;
    const bool fields = layout_.compression == kBmpBitFields;
    const u32 rm = layout_.masks[0], gm = layout_.masks[1], bm = layout_.masks[2];
    for (int x = 0; x < width; ++x) {
      Bgr& o = out[x];
      switch (bits) {
        case 1: o = Colour((row[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: o = Colour((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF); break;
        case 8: o = Colour(row[x]); break;
        case 16: {
          const u32 v = Le16(row + 2 * x);
          if (!fields) {
            o = {u8((v & 0x1F) * 8), u8((v >> 2) & 0xF8), u8((v >> 7) & 0xF8)};
          } else if (five_six_five_) {
            o = {u8((v & bm) << 3), u8((v >> 3) & (gm >> 3)), u8((v >> 8) & (rm >> 8))};
          } else {
            o = {u8((v & bm) << 3), u8((v >> 2) & (gm >> 2)), u8((v >> 7) & (rm >> 7))};
          }
          break;
        }
        case 24: o = {row[3 * x], row[3 * x + 1], row[3 * x + 2]}; break;
        case 32:
          if (!fields) {
            o = {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
          } else {
            const u32 v = Le32(row + 4 * x);
            o = {u8(v & bm), u8((v >> 8) & (gm >> 8)), u8((v >> 16) & (rm >> 16))};
          }
          break;
        default: o = {0, 0, 0};
      }
    }
  }

 private:
  // An index beyond the colour table is black.
  Bgr Colour(u32 index) const {
    if (index >= layout_.colour_count) return {0, 0, 0};
    const u8* c = palette_ + index * layout_.colour_entry();
    return {c[0], c[1], c[2]};
  }

  const DibLayout& layout_;
  const u8* palette_;
  bool five_six_five_ = false;
};

// Buffers every byte of which is written before it is read: not zeroed first (at 1080p the
// zeroing cost more than the colour conversion).
std::unique_ptr<u8[]> Uninitialised(std::size_t n) { return std::unique_ptr<u8[]>(new u8[n]); }

u8 Truncated(double v) { return static_cast<u8>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

int BmpToPaddedBgr(const u8* file, std::size_t size, PaddedBgr& out) {
  DibLayout l;
  if (!file || ReadBmpFile(file, size, &l) != 0) return -1;
  const u32 rows = l.rows();
  if (l.width < 1 || l.width > kMaxBmpToJpegSide || rows < 1 || rows > u32{kMaxBmpToJpegSide})
    return -1;
  if (l.compression != 0 && l.compression != kBmpBitFields) return -1;
  const u8* dib = file + sizeof(BmpFileHeader);
  const std::size_t dib_size = size - sizeof(BmpFileHeader);
  if (u64{l.pixel_offset} + u64{l.stride} * rows > dib_size) return -1;

  out.width = l.width;
  out.height = static_cast<int>(rows);
  out.padded_width = JpegPaddedSize(out.width);
  out.padded_height = JpegPaddedSize(out.height);
  const std::size_t line = std::size_t(out.padded_width) * 3;
  out.pixels.assign(line * std::size_t(out.padded_height), 0);

  const RowReader reader(dib, l);
  for (int y = 0; y < out.height; ++y) {
    // Bottom-up rows are turned upright; top-down rows are already.
    const u32 source = l.top_down() ? u32(y) : rows - 1 - u32(y);
    auto* row = reinterpret_cast<Bgr*>(out.pixels.data() + line * std::size_t(y));
    reader.Read(dib + l.pixel_offset + std::size_t(l.stride) * source, out.width, row);
    // The padding repeats the edge, so the last blocks code no false edge.
    for (int x = out.width; x < out.padded_width; ++x) row[x] = row[out.width - 1];
  }
  for (int y = out.height; y < out.padded_height; ++y)
    std::memcpy(out.pixels.data() + line * std::size_t(y),
                out.pixels.data() + line * std::size_t(out.height - 1), line);
  return 0;
}

int PaddedBgrToJpeg(const PaddedBgr& picture, int quality, std::vector<u8>& jpeg) {
  const int pw = picture.padded_width, ph = picture.padded_height;
  if (pw <= 0 || ph <= 0 || pw % 16 || ph % 16 ||
      picture.pixels.size() != std::size_t(pw) * std::size_t(ph) * 3)
    return -1;
  const std::size_t luma = std::size_t(pw) * std::size_t(ph);
  const auto y = Uninitialised(luma), cb = Uninitialised(luma / 4), cr = Uninitialised(luma / 4);
  for (int row = 0; row < ph; ++row) {
    const u8* p = picture.pixels.data() + std::size_t(row) * std::size_t(pw) * 3;
    for (int x = 0; x < pw; ++x, p += 3) {
      const double b = p[0], g = p[1], r = p[2];
      y[std::size_t(row) * std::size_t(pw) + std::size_t(x)] = Truncated(0.299 * r + 0.587 * g + 0.114 * b);
      if ((row | x) & 1) continue;  // chroma from each 2 x 2 square's top-left pixel only
      const std::size_t c = std::size_t(row / 2) * std::size_t(pw / 2) + std::size_t(x / 2);
      cb[c] = Truncated(0.5 * b - 0.16874 * r - 0.33126 * g + 128);
      cr[c] = Truncated(0.5 * r - 0.41869 * g - 0.08131 * b + 128);
    }
  }

  auto e = std::make_unique<JpegEncoder>();
  JpegScaleQuantTable(*e, JpegQualityToScale(quality));
  JpegInitDctScale(*e);
  JpegInitBitCountTable(*e);
  JpegBuildHuffmanCodes(*e);
  const auto luma_blocks = Uninitialised(luma), cb_blocks = Uninitialised(luma / 4),
             cr_blocks = Uninitialised(luma / 4);
  JpegSplitLumaBlocks(y.get(), pw, ph, pw, luma_blocks.get());
  JpegSplitChromaBlocks(cb.get(), pw, ph, pw / 2, cb_blocks.get());
  JpegSplitChromaBlocks(cr.get(), pw, ph, pw / 2, cr_blocks.get());

  const u64 bound = JpegBufferBound(pw, ph);
  if (bound == 0) return -1;
  const auto out = Uninitialised(bound);
  JpegBeginOutput(*e, out.get(), bound);
  const bool ok = JpegWriteSOI(*e) >= 0 && JpegWriteAPP0(*e) >= 0 && JpegWriteDQT(*e) >= 0 &&
                  JpegWriteSOF0(*e, picture.width, picture.height) >= 0 &&
                  JpegWriteDHT(*e, JpegTableOrder::kFrameFirst) >= 0 && JpegWriteSOS(*e) >= 0 &&
                  JpegEncodeBlocks(*e, luma_blocks.get(), cb_blocks.get(), cr_blocks.get(),
                                   pw / 16, ph / 16) >= 0 &&
                  JpegWriteEOI(*e) >= 0;
  if (!ok) return -1;
  jpeg.assign(out.get(), out.get() + e->length);
  return 0;
}

int BmpFileToJpgFile(const char* bmp_path, const char* jpg_path, int quality) {
  if (!bmp_path || !jpg_path) return -1;
  std::string file;
  if (!ReadWholeFile(bmp_path, file, kMaxBmpFileBytes)) return -1;
  PaddedBgr picture;
  if (BmpToPaddedBgr(reinterpret_cast<const u8*>(file.data()), file.size(), picture) != 0)
    return -1;
  file = std::string();  // the bitmap is no longer needed
  std::vector<u8> jpeg;
  if (PaddedBgrToJpeg(picture, quality, jpeg) != 0) return -1;
  return WriteFileAtomic(jpg_path, jpeg.data(), jpeg.size()) ? 0 : -1;
}

}  // namespace vx
