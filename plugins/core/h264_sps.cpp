/*
 * Reads the cropped picture size out of H.264 sequence parameter sets. FindSpsSize splits the
 * buffer at start codes and hands units of type 7 to ParseSps, which copies the payload into an
 * Rbsp and walks its fields with a BitReader. Fields of no interest are still read, since their
 * lengths vary and the next field begins where they end. Running out of bits sets a lasting flag,
 * which ParseSps tests before it trusts the size.
 */
#include "h264_sps.h"

#include <array>

namespace plugin_core {
namespace {

using vx::u32;
using vx::u8;

// The first bytes of a NAL unit's payload with its emulation-prevention bytes removed (the size
// fields lie well inside them), on the stack so decoding allocates nothing.
struct Rbsp {
  std::array<u8, 512> bytes;
  std::size_t size = 0;
};

// Bits of the payload; reads past the end mark the reader failed.
class BitReader {
 public:
  explicit BitReader(const Rbsp& rbsp) : rbsp_(rbsp) {}
  bool failed() const { return failed_; }
  u32 Bit() {
    if (at_ >= rbsp_.size * 8) {
      failed_ = true;
      return 0;
    }
    const u32 bit = (rbsp_.bytes[at_ / 8] >> (7 - at_ % 8)) & 1;
    ++at_;
    return bit;
  }
  u32 Bits(int n) {
    u32 v = 0;
    while (n-- > 0) v = (v << 1) | Bit();
    return v;
  }
  // Exp-Golomb code: count the zeros before the first 1, then read that many bits. 00101 has two
  // zeros, so it gives 3 + 1 = 4. The limit of 31 zeros keeps the shift within 32 bits.
  u32 Ue() {
    int zeros = 0;
    while (!failed_ && Bit() == 0)
      if (++zeros > 31) failed_ = true;
    if (failed_) return 0;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
  vx::i32 Se() {
    const u32 v = Ue();
    return (v & 1) ? vx::i32((v + 1) / 2) : -vx::i32(v / 2);
  }

 private:
  const Rbsp& rbsp_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

std::optional<SpsSize> ParseSps(const u8* nal, std::size_t length) {
  Rbsp rbsp;
  int zeros = 0;
  for (std::size_t i = 1; i < length && rbsp.size < rbsp.bytes.size(); ++i) {  // after the NAL header
    // 00 00 03 01 becomes 00 00 01. The count restarts, so zeros after the dropped byte are
    // counted afresh.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.bytes[rbsp.size++] = nal[i];
  }
  BitReader r(rbsp);
  const u32 profile = r.Bits(8);
  r.Bits(16);  // constraints, level
  r.Ue();      // id
  u32 chroma = 1;
  static constexpr u32 kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  bool high = false;
  for (u32 p : kHigh) high = high || p == profile;
  if (high) {
    chroma = r.Ue();
    if (chroma > 3) return std::nullopt;
    if (chroma == 3) r.Bit();
    r.Ue();
    r.Ue();
    r.Bit();
    if (r.Bit()) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.failed(); ++i) {
        if (!r.Bit()) continue;
        int last = 8, next = 8;
        for (int j = 0; j < (i < 6 ? 16 : 64) && !r.failed(); ++j) {
          // Once next is 0 the list has no more deltas in the stream; reading on would eat bits of
          // the following fields.
          if (next != 0) next = (last + r.Se() + 256) % 256;
          last = next == 0 ? last : next;
        }
      }
    }
  }
  r.Ue();  // log2 of the frame number's range
  const u32 poc = r.Ue();
  if (poc == 0) {
    r.Ue();
  } else if (poc == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const u32 cycle = r.Ue();
    if (cycle > 255) return std::nullopt;
    for (u32 i = 0; i < cycle && !r.failed(); ++i) r.Se();
  }
  r.Ue();  // reference frames
  r.Bit();
  const u32 width_mbs = r.Ue() + 1, height_units = r.Ue() + 1;
  const u32 frame_only = r.Bit();
  if (!frame_only) return std::nullopt;
  r.Bit();  // direct 8x8
  u32 crop[4] = {0, 0, 0, 0};
  if (r.Bit())
    for (u32& c : crop) c = r.Ue();
  if (r.failed() || width_mbs > 512 || height_units > 512) return std::nullopt;
  const u32 unit_x = (chroma == 1 || chroma == 2) ? 2 : 1, unit_y = chroma == 1 ? 2 : 1;
  const vx::i64 width = vx::i64(width_mbs) * 16 - vx::i64(unit_x) * (crop[0] + crop[1]);
  // For 4:2:0, 68 units with a bottom crop of 4 give 68 * 16 - 2 * 4 = 1080 rows.
  const vx::i64 height = vx::i64(height_units) * 16 - vx::i64(unit_y) * (crop[2] + crop[3]);
  if (width < 1 || height < 1) return std::nullopt;
  return SpsSize{vx::i32(width), vx::i32(height)};
}

}  // namespace

std::optional<SpsSize> FindSpsSize(const u8* data, std::size_t length) {
  std::optional<SpsSize> found;
  std::size_t i = 0;
  while (i + 3 < length) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const std::size_t start = i + 3;
      std::size_t end = start;
      // Stopping at three zeros too keeps the leading zero of a four-byte start code out of the
      // unit.
      while (end + 2 < length && !(data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1 || data[end + 2] == 0)))
        ++end;
      // Too few bytes are left for another start code, so the last unit takes them all.
      if (end + 2 >= length) end = length;
      // The low five bits hold the unit type: 0x67 gives 7. A set that does not parse leaves an
      // earlier size in place.
      if ((data[start] & 0x1F) == 7)
        if (auto size = ParseSps(data + start, end - start)) found = size;
      i = end;
    } else {
      ++i;
    }
  }
  return found;
}

}  // namespace plugin_core
