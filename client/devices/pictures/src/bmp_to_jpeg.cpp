#include "bmp_to_jpeg/bmp_to_jpeg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "jpeg/jpeg_encoder.h"
#include "vx/bmp.h"
#include "vx/file.h"

namespace vx {

namespace {

// Up to 16384 x 16384 pixels of 32 bits, with room for headers and a colour table.
constexpr std::size_t kMaxBmpFileBytes = (std::size_t{16384} * 16384 * 4) + (1u << 16);

struct Bgr {
  u8 b, g, r;
};

// One source row to blue, green, red pixels, as the bitmap's depth says.
class RowReader {
 public:
  // The import's table leaves the low bits of a narrow channel 0 (5 bits 0x1F -> 0xF8).
  RowReader(const u8* dib, const DibLayout& l) : reader_(dib, l, DibWidening::kZeroLowBits) {}

  void Read(const u8* row, int width, Bgr* out) const {
    reader_.Read(row, static_cast<u32>(width), reinterpret_cast<u8*>(out));
  }

 private:
  DibRowReader reader_;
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
