// Tag 85: MPEG audio through libmad, decode only. Samples are clipped to full scale.
#pragma once

#include <memory>

#include "audio/audio_codec.h"
#include "input_carry.h"

namespace vx {

class CMp3Decoder : public CAudioCodec {
 public:
  CMp3Decoder();
  ~CMp3Decoder() override;

  // Keeps the rate rounded down to a multiple of 1000.
  int Init(u32 sample_rate) override;
  // Frames whose samples do not fit the output buffer stay in the carry.
  int Decode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override { return 0; }
  void Reset() override;

  u32 SampleRate() const { return sample_rate_; }

  // A 28-bit fixed-point sample as 16-bit PCM: clipped to -1.0 .. 1.0, shifted right by 13.
  static i16 ToPcm16(i32 fixed);

 private:
  struct Mad;  // stream, frame and synthesis objects
  std::unique_ptr<Mad> mad_;
  std::unique_ptr<i16[]> output_;
  CInputCarry carry_;
  u32 sample_rate_ = 0;
  i32 samples_ = 0;  // synthesised in the present call
};

}  // namespace vx
