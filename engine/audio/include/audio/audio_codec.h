// CAudioCodec: the one interface of every audio codec of the engine, and the factory that picks
// the codec for an audio format tag. Codecs produce and take 16-bit little-endian PCM.
#pragma once

#include <span>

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

// Makes a codec, or gives null when it cannot be set up. The caller deletes it. (The codec
// constructors themselves throw std::bad_alloc; the makers catch it.)
using AudioCodecMaker = CAudioCodec* (*)();

// Which codec serves an AvFormat audio tag; a tag not in the entries gets the fallback (null:
// no codec, so the sound is not played).
struct AudioCodecEntry {
  u32 tag;
  AudioCodecMaker make;
};
struct AudioCodecTable {
  std::span<const AudioCodecEntry> entries;
  AudioCodecMaker fallback;
};

AudioCodecMaker FindAudioCodecMaker(const AudioCodecTable& table, u32 format_tag);
// A new codec for the tag by the table, or null.
CAudioCodec* CreateAudioCodec(const AudioCodecTable& table, u32 format_tag);

// The codecs: PCM (tag 1), IMA ADPCM (2), G.711 A-law (37), G.726 (100), G.722 (101) in
// engine_audio; MP3 (85, libmad) in engine_audio_mp3; AMR-NB (254, opencore) in engine_audio_amr.
CAudioCodec* NewPcmCodec();
CAudioCodec* NewAdpcmCodec();
CAudioCodec* NewG711Codec();
CAudioCodec* NewG726Codec();
CAudioCodec* NewG722Codec();
CAudioCodec* NewMp3Decoder();
CAudioCodec* NewAmrDecoder();

// Runs a codec constructor, giving null for std::bad_alloc.
template <class Codec>
CAudioCodec* MakeAudioCodec() noexcept {
  try {
    return new Codec;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace vx
