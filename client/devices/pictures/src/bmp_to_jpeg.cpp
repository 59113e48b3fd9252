#include "bmp_to_jpeg/bmp_to_jpeg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "convert_row.h"
#include "jpeg/jpeg_encoder.h"
#include "vx/bmp.h"
#include "vx/file.h"

namespace vx {

namespace bmp_internal {
namespace {

// Each product of a coefficient and a byte, made once: the sums below then add the very
// products the equations give, in their order, so every value is the one they give.
struct Products {
  double y_r[256], y_g[256], y_b[256];
  double cb_b[256], cb_r[256], cb_g[256];
  double cr_r[256], cr_g[256], cr_b[256];
  Products() {
    for (int i = 0; i < 256; ++i) {
      const double v = i;
      y_r[i] = 0.299 * v, y_g[i] = 0.587 * v, y_b[i] = 0.114 * v;
      cb_b[i] = 0.5 * v, cb_r[i] = 0.16874 * v, cb_g[i] = 0.33126 * v;
      cr_r[i] = 0.5 * v, cr_g[i] = 0.41869 * v, cr_b[i] = 0.08131 * v;
    }
  }
};

u8 Truncated(double v) { return static_cast<u8>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

void ConvertRowScalar(const u8* bgr, int from, int width, u8* y, u8* cb, u8* cr) {
  static const Products p;
  bgr += 3 * from;
  for (int x = from; x < width; ++x, bgr += 3) {
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    y[x] = Truncated(p.y_r[r] + p.y_g[g] + p.y_b[b]);
    if (!cb || (x & 1)) continue;  // chroma from each 2 x 2 square's top-left pixel only
    cb[x / 2] = Truncated(p.cb_b[b] - p.cb_r[r] - p.cb_g[g] + 128);
    cr[x / 2] = Truncated(p.cr_r[r] - p.cr_g[g] - p.cr_b[b] + 128);
  }
}

}  // namespace bmp_internal

namespace {

// Up to 16384 x 16384 pixels of 32 bits, with room for headers and a colour table.
constexpr std::size_t kMaxBmpFileBytes = (std::size_t{16384} * 16384 * 4) + (1u << 16);

struct Bgr {
  u8 b, g, r;
};
static_assert(sizeof(Bgr) == 3);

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

// One padded row of blue, green, red pixels to its Y row, and to Cb and Cr from each even
// pixel when cb is given (the rows of the even picture rows), as convert_row.h says.
void ConvertRow(const u8* bgr, int padded_width, u8* y, u8* cb, u8* cr) {
  static const bmp_internal::ConvertRowHeadFn head = bmp_internal::Avx2ConvertRowHead();
  const int done = head ? head(bgr, padded_width, y, cb, cr) : 0;
  bmp_internal::ConvertRowScalar(bgr, done, padded_width, y, cb, cr);
}

// Y, Cb and Cr over the padded size, chroma at half that size both ways.
struct Planes {
  int width = 0, height = 0, padded_width = 0, padded_height = 0;
  std::unique_ptr<u8[]> y, cb, cr;

  Planes(int w, int h, int pw, int ph) : width(w), height(h), padded_width(pw), padded_height(ph) {
    const std::size_t luma = std::size_t(pw) * std::size_t(ph);
    y = Uninitialised(luma), cb = Uninitialised(luma / 4), cr = Uninitialised(luma / 4);
  }
  // Row `row` of the padded picture from its blue, green, red pixels.
  void Convert(int row, const u8* bgr) {
    const std::size_t pw = std::size_t(padded_width);
    const bool chroma = (row & 1) == 0;
    const std::size_t c = std::size_t(row / 2) * (pw / 2);
    ConvertRow(bgr, padded_width, y.get() + std::size_t(row) * pw, chroma ? cb.get() + c : nullptr,
               chroma ? cr.get() + c : nullptr);
  }
};

// The planes as a JPEG file into out (JpegBufferBound of the padded size); its length or -1.
long EncodePlanes(const Planes& p, int quality, u8* out, u64 capacity) {
  auto e = std::make_unique<JpegEncoder>();
  JpegScaleQuantTable(*e, JpegQualityToScale(quality));
  JpegInitDctScale(*e);
  JpegInitBitCountTable(*e);
  JpegBuildHuffmanCodes(*e);
  const int pw = p.padded_width, ph = p.padded_height;
  JpegBeginOutput(*e, out, capacity);
  const bool ok = JpegWriteSOI(*e) >= 0 && JpegWriteAPP0(*e) >= 0 && JpegWriteDQT(*e) >= 0 &&
                  JpegWriteSOF0(*e, p.width, p.height) >= 0 &&
                  JpegWriteDHT(*e, JpegTableOrder::kFrameFirst) >= 0 && JpegWriteSOS(*e) >= 0 &&
                  JpegEncodePlanes(*e, p.y.get(), p.cb.get(), p.cr.get(), pw, ph, pw, pw / 2) >= 0 &&
                  JpegWriteEOI(*e) >= 0;
  return ok ? long(e->length) : -1;
}

// The bitmap's layout, checked for the forms the conversion reads; its sides in width, rows.
int CheckedLayout(const u8* file, std::size_t size, DibLayout& l) {
  if (!file || ReadBmpFile(file, size, &l) != 0) return -1;
  const u32 rows = l.rows();
  if (l.width < 1 || l.width > kMaxBmpToJpegSide || rows < 1 || rows > u32{kMaxBmpToJpegSide})
    return -1;
  if (l.compression != 0 && l.compression != kBmpBitFields) return -1;
  const std::size_t dib_size = size - sizeof(BmpFileHeader);
  if (u64{l.pixel_offset} + u64{l.stride} * rows > dib_size) return -1;
  return 0;
}

// Each padded row of the picture, top first, as blue, green, red pixels to row(y, pixels):
// the bitmap's rows turned upright, the edge pixel repeated to the padded width and the last row
// to the padded height.
template <class Row>
void ForEachPaddedRow(const u8* file, const DibLayout& l, Row&& row) {
  const u8* dib = file + sizeof(BmpFileHeader);
  const int width = l.width, rows = int(l.rows());
  const int padded_width = JpegPaddedSize(width), padded_height = JpegPaddedSize(rows);
  const RowReader reader(dib, l);
  std::vector<Bgr> line(static_cast<std::size_t>(padded_width));
  for (int y = 0; y < rows; ++y) {
    // Bottom-up rows are turned upright; top-down rows are already.
    const u32 source = l.top_down() ? u32(y) : u32(rows - 1 - y);
    reader.Read(dib + l.pixel_offset + std::size_t(l.stride) * source, width, line.data());
    // The padding repeats the edge, so the last blocks code no false edge.
    for (int x = width; x < padded_width; ++x) line[std::size_t(x)] = line[std::size_t(width - 1)];
    row(y, reinterpret_cast<const u8*>(line.data()));
  }
  for (int y = rows; y < padded_height; ++y) row(y, reinterpret_cast<const u8*>(line.data()));
}

}  // namespace

int BmpToPaddedBgr(const u8* file, std::size_t size, PaddedBgr& out) {
  DibLayout l;
  if (CheckedLayout(file, size, l) != 0) return -1;
  out.width = l.width;
  out.height = static_cast<int>(l.rows());
  out.padded_width = JpegPaddedSize(out.width);
  out.padded_height = JpegPaddedSize(out.height);
  const std::size_t line = std::size_t(out.padded_width) * 3;
  out.pixels.resize(line * std::size_t(out.padded_height));
  ForEachPaddedRow(file, l, [&](int y, const u8* bgr) {
    std::memcpy(out.pixels.data() + line * std::size_t(y), bgr, line);
  });
  return 0;
}

int PaddedBgrToJpeg(const PaddedBgr& picture, int quality, std::vector<u8>& jpeg) {
  const int pw = picture.padded_width, ph = picture.padded_height;
  if (pw <= 0 || ph <= 0 || pw % 16 || ph % 16 ||
      picture.pixels.size() != std::size_t(pw) * std::size_t(ph) * 3)
    return -1;
  Planes planes(picture.width, picture.height, pw, ph);
  for (int row = 0; row < ph; ++row)
    planes.Convert(row, picture.pixels.data() + std::size_t(row) * std::size_t(pw) * 3);
  const u64 bound = JpegBufferBound(pw, ph);
  if (bound == 0) return -1;
  const auto out = Uninitialised(bound);
  const long length = EncodePlanes(planes, quality, out.get(), bound);
  if (length < 0) return -1;
  jpeg.assign(out.get(), out.get() + length);
  return 0;
}

int BmpFileToJpgFile(const char* bmp_path, const char* jpg_path, int quality) {
  if (!bmp_path || !jpg_path) return -1;
  // The file read whole into a buffer that is not zeroed first, and the planes made from its
  // rows one by one: no picture-sized copy in between.
  File f;
  if (f.Open(bmp_path, File::kRead, File::kShareReadWrite, File::Disposition::OpenExisting) !=
      FileError::Ok)
    return -1;
  const i64 size = f.Size();
  if (size < 0 || u64(size) > kMaxBmpFileBytes) return -1;
  const auto file = Uninitialised(std::size_t(size) + 1);
  if (f.Read(file.get(), std::size_t(size)) != size) return -1;
  f.Close();
  DibLayout l;
  if (CheckedLayout(file.get(), std::size_t(size), l) != 0) return -1;
  Planes planes(l.width, int(l.rows()), JpegPaddedSize(l.width), JpegPaddedSize(int(l.rows())));
  ForEachPaddedRow(file.get(), l, [&](int y, const u8* bgr) { planes.Convert(y, bgr); });
  const u64 bound = JpegBufferBound(planes.padded_width, planes.padded_height);
  if (bound == 0) return -1;
  const auto out = Uninitialised(bound);
  const long length = EncodePlanes(planes, quality, out.get(), bound);
  if (length < 0) return -1;
  return WriteFileAtomic(jpg_path, out.get(), std::size_t(length)) ? 0 : -1;
}

}  // namespace vx
