// Tag 1: 16-bit PCM passes through uncoded.
#pragma once

#include "audio/audio_codec.h"

namespace vx {

class CPcmCodec : public CAudioCodec {
 public:
  int Init(u32 sample_rate) override { return 0; }
  // Both hand out the input itself.
  int Decode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  void Reset() override {}
};

}  // namespace vx
