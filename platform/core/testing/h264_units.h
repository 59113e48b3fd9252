// The NAL units and access units of an H.264 byte stream (start codes 00 00 01 or 00 00 00 01),
// for the tests and benchmarks that cut clips into the frames a device would send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::h264_units {

constexpr int kNalIdr = 5;
constexpr int kNalDelimiter = 9;

struct Nal {
  std::size_t start;  // first byte of its start code, the leading zero of a 4-byte one included
  int type;
};

inline std::vector<Nal> FindNals(const std::uint8_t* data, std::size_t size) {
  std::vector<Nal> nals;
  for (std::size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    nals.push_back({i > 0 && data[i - 1] == 0 ? i - 1 : i, data[i + 3] & 0x1F});
    i += 2;
  }
  return nals;
}

// The start of the first NAL unit of that type, or size when there is none.
inline std::size_t FirstNal(const std::uint8_t* data, std::size_t size, int type) {
  for (const Nal& nal : FindNals(data, size))
    if (nal.type == type) return nal.start;
  return size;
}

// True when the bytes hold an IDR picture: a key frame.
inline bool HasIdr(const std::uint8_t* data, std::size_t size) {
  return FirstNal(data, size, kNalIdr) != size;
}

struct Unit {
  std::size_t begin, end;
  bool key;
};

// Access units, each from its delimiter (NAL type 9) to the next; bytes before the first
// delimiter belong to none.
inline std::vector<Unit> SplitAtDelimiters(const std::uint8_t* data, std::size_t size) {
  std::vector<Unit> units;
  for (const Nal& nal : FindNals(data, size)) {
    if (nal.type == kNalDelimiter) {
      if (!units.empty()) units.back().end = nal.start;
      units.push_back({nal.start, size, false});
    } else if (nal.type == kNalIdr && !units.empty()) {
      units.back().key = true;
    }
  }
  return units;
}

// The same over any contiguous container of bytes (std::vector<u8>, std::string).
template <class Bytes>
const std::uint8_t* BytesOf(const Bytes& bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}
template <class Bytes>
bool HasIdr(const Bytes& bytes) {
  return HasIdr(BytesOf(bytes), bytes.size());
}
template <class Bytes>
std::size_t FirstNal(const Bytes& bytes, int type) {
  return FirstNal(BytesOf(bytes), bytes.size(), type);
}
template <class Bytes>
std::vector<Unit> SplitAtDelimiters(const Bytes& bytes) {
  return SplitAtDelimiters(BytesOf(bytes), bytes.size());
}

}  // namespace vx::h264_units
