/*
 * Finds MPEG-4 layer headers in a raw buffer and reads just enough of each to learn the declared
 * size. Mpeg4DeclaresSizeAbove scans for start codes and hands the rest of the buffer to
 * ReadMpeg4LayerSize, which walks the fields in stream order with a BitReader. The fields have no
 * index, so an optional one must be skipped by its exact length or width and height come from the
 * wrong bits.
 */
#include "kit/mpeg4_headers.h"

namespace vx::kit {

namespace {

class BitReader {
 public:
  BitReader(const u8* data, std::size_t length) : data_(data), bits_(length * 8) {}
  // Takes bits from the top of each byte down. pos_ moves only after the bounds check, so it never
  // passes bits_ and the unsigned subtraction can't wrap; a failed read consumes nothing and
  // leaves *value alone.
  bool Read(int count, u32* value) {
    if (count > 32 || bits_ - pos_ < std::size_t(count)) return false;
    u32 v = 0;
    for (int i = 0; i < count; ++i, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    *value = v;
    return true;
  }
  bool Skip(int count) {
    u32 ignored;
    while (count > 32) {
      if (!Read(32, &ignored)) return false;
      count -= 32;
    }
    return Read(count, &ignored);
  }

 private:
  const u8* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
};

constexpr u32 kShapeRectangular = 0;
constexpr u32 kShapeGreyscale = 3;
constexpr u32 kAspectExtended = 15;

}  // namespace

bool ReadMpeg4LayerSize(const u8* header, std::size_t length, Mpeg4LayerSize* size) {
  BitReader in(header, length);
  u32 start = 0, identified = 0, verid = 1, aspect = 0, control = 0, vbv = 0, shape = 0;
  u32 resolution = 0, fixed_rate = 0, width = 0, height = 0;
  if (!in.Read(32, &start) || (start & 0xFFFFFFF0u) != 0x120u) return false;
  // random_accessible_vol, video_object_type_indication
  if (!in.Skip(9) || !in.Read(1, &identified)) return false;
  if (identified && (!in.Read(4, &verid) || !in.Skip(3))) return false;
  if (!in.Read(4, &aspect)) return false;
  if (aspect == kAspectExtended && !in.Skip(16)) return false;
  if (!in.Read(1, &control)) return false;
  if (control) {
    // chroma_format, low_delay, then the rate and buffer parameters
    if (!in.Skip(3) || !in.Read(1, &vbv)) return false;
    if (vbv && !in.Skip(79)) return false;
  }
  if (!in.Read(2, &shape)) return false;
  if (shape == kShapeGreyscale && verid != 1 && !in.Skip(4)) return false;
  if (!in.Skip(1) || !in.Read(16, &resolution) || !in.Skip(1) || !in.Read(1, &fixed_rate))
    return false;
  if (fixed_rate) {
    // The increment has as many bits as the values below `resolution` need, at least one: 25 gives
    // 5 (16 < 25 <= 32), 30000 gives 15.
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    if (!in.Skip(bits)) return false;
  }
  if (shape != kShapeRectangular) return false;
  if (!in.Skip(1) || !in.Read(13, &width) || !in.Skip(1) || !in.Read(13, &height)) return false;
  size->width = i32(width);
  size->height = i32(height);
  return true;
}

bool Mpeg4DeclaresSizeAbove(const u8* data, std::size_t length, i32 max_dimension) {
  for (std::size_t i = 0; i + 4 <= length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0xF0) != 0x20)
      continue;
    Mpeg4LayerSize size{};
    if (ReadMpeg4LayerSize(data + i, length - i, &size) &&
        (size.width > max_dimension || size.height > max_dimension))
      return true;
  }
  return false;
}

}  // namespace vx::kit
