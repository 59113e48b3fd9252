// The input carry of the framed codecs: bytes of an incomplete frame kept between calls.
#pragma once

#include <memory>

#include "audio/audio_codec.h"
#include "vx/bytes.h"

namespace vx {

class CInputCarry {
 public:
  // slack_bytes: zeroed room behind the data for decoders that read a little past a frame.
  explicit CInputCarry(i32 slack_bytes = 0);

  // The bytes to work on: the input itself when nothing is carried, else the carry with the
  // input appended. False, with the carry emptied, when they would exceed kAudioCarryBytes.
  bool Join(const u8* input, i32 length, const u8** data, i32* size);
  // As Join, but the data always lies in the carry buffer, followed by the zeroed slack.
  bool JoinCopy(const u8* input, i32 length, const u8** data, i32* size);
  // Keeps data[consumed, size) as the carry. data may be the carry itself.
  void Keep(const u8* data, i32 size, i32 consumed);
  // Replaces the carry with the newest bytes of data that fit.
  void KeepNewest(const u8* data, i32 size);
  // Drops the oldest carried bytes so that at most count remain.
  void TrimToNewest(i32 count) {
    if (length_ > count) Keep(buffer_.get(), length_, length_ - count);
  }
  void Clear() { length_ = 0; }
  i32 Length() const { return length_; }

 private:
  std::unique_ptr<u8[]> buffer_;
  i32 slack_;
  i32 length_ = 0;
};

// The arguments every Decode and Encode checks: both out pointers, a length that is not negative,
// and input wherever the length is not 0.
inline bool ValidCodecCall(const u8* input, i32 length, const u8** out, const i32* out_length) {
  return out != nullptr && out_length != nullptr && length >= 0 && (input != nullptr || length == 0);
}

// A little-endian PCM sample of input that may lie at any address.
inline i16 LoadPcm16(const u8* p) { return static_cast<i16>(Le16(p)); }

}  // namespace vx
