// Tag 2: IMA ADPCM, 4 bits a sample, two samples a byte with the earlier in the high nibble, no
// block headers; the coder states run on from call to call.
#pragma once

#include <memory>

#include "audio/audio_codec.h"

namespace vx {

class CAdpcmCodec : public CAudioCodec {
 public:
  struct State {
    i16 predicted = 0;
    i8 index = 0;
  };

  CAdpcmCodec();
  int Init(u32 sample_rate) override { return 0; }
  // -1 when nothing was decoded. Input past what the output buffer holds (49152 bytes) is
  // dropped.
  int Decode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  // An odd sample count leaves the last sample in the high nibble of the last byte.
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  // Both states to {0, 0}.
  void Reset() override;

  static constexpr i32 kMaxDecodeInputBytes = kAudioOutputBytes / 4;

 private:
  std::unique_ptr<u8[]> output_;
  State decoder_;
  State encoder_;
};

}  // namespace vx
