/*
 * Bytes of an incomplete frame go in front of the next input: a caller joins, consumes whole
 * frames from the joined data, then hands that data to Keep, which makes the unconsumed tail the
 * new carry.
 */
#include "input_carry.h"

#include <cstring>

namespace vx {

CInputCarry::CInputCarry(i32 slack_bytes)
    : buffer_(new u8[kAudioCarryBytes + slack_bytes]()), slack_(slack_bytes) {}

bool CInputCarry::Join(const u8* input, i32 length, const u8** data, i32* size) {
  if (length > kAudioCarryBytes - length_) {
    length_ = 0;
    return false;
  }
  if (length_ == 0) {
    *data = input;
    *size = length;
    return true;
  }
  if (length > 0) std::memcpy(buffer_.get() + length_, input, length);
  length_ += length;
  *data = buffer_.get();
  *size = length_;
  return true;
}

bool CInputCarry::JoinCopy(const u8* input, i32 length, const u8** data, i32* size) {
  if (!Join(input, length, data, size)) return false;
  if (*data == input) {
    if (length > 0) std::memcpy(buffer_.get(), input, length);
    // Join leaves length_ at 0 on this path, so the copied input has to be counted as carried
    // here.
    length_ = length;
    *data = buffer_.get();
  }
  std::memset(buffer_.get() + *size, 0, slack_);
  return true;
}

void CInputCarry::Keep(const u8* data, i32 size, i32 consumed) {
  const i32 rest = size - consumed;
  // memmove, because data may be this very buffer and the ranges then overlap.
  if (rest > 0) std::memmove(buffer_.get(), data + consumed, rest);
  length_ = rest > 0 ? rest : 0;
}

void CInputCarry::KeepNewest(const u8* data, i32 size) {
  if (size > kAudioCarryBytes) {
    data += size - kAudioCarryBytes;
    size = kAudioCarryBytes;
  }
  Keep(data, size, 0);
}

}  // namespace vx
