// CAudioCodec: the one interface of every audio codec of the engine, and the factory that picks
// the codec for an audio format tag. Codecs produce and take 16-bit little-endian PCM.
#pragma once

#include "vx/types.h"

namespace vx {

// Every codec that buffers owns an output buffer of this size; Decode and Encode hand out a
// pointer into it, valid until the next call on the same codec.
constexpr i32 kAudioOutputBytes = 196608;
// Input bytes of an incomplete frame kept from one call to the next.
constexpr i32 kAudioCarryBytes = 16384;

class CAudioCodec {
 public:
  CAudioCodec() = default;
  virtual ~CAudioCodec() = default;
  CAudioCodec(const CAudioCodec&) = delete;
  CAudioCodec& operator=(const CAudioCodec&) = delete;

  // 0. Only the MP3 decoder keeps the rate.
  virtual int Init(u32 sample_rate) = 0;
  // 0 with the PCM of every complete frame of the input (out length 0 when there is none), -1 on
  // failure. The output belongs to the codec.
  virtual int Decode(const u8* input, i32 length, const u8** out, i32* out_length) = 0;
  // 16-bit PCM in; 0 with the coded bytes of every complete frame. A codec without an encoder
  // returns 0 and leaves the outputs untouched.
  virtual int Encode(const u8* input, i32 length, const u8** out, i32* out_length) = 0;
  // Drops carried input (and coder state where the codec says so).
  virtual void Reset() = 0;
};

// The codec for an AvFormat audio tag (1, 2, 37, 85, 100, 101, 254); null for any other tag or
// when the codec cannot be set up. The caller deletes it. (The codec constructors themselves
// throw std::bad_alloc when their buffers or library state cannot be had.)
CAudioCodec* CreateAudioCodec(u32 format_tag);

}  // namespace vx
