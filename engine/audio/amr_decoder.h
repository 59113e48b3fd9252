// Tag 254: AMR-NB in the RFC 3267 storage format; encoding gives 12.2 kbit/s frames.
#pragma once

#include <memory>
#include <vector>

#include "audio/audio_codec.h"
#include "input_carry.h"

namespace vx {

// The offset of the first frame header in data and the whole frame's length (header byte
// included), or -1 when there is none or the first one found is incomplete.
i32 FindAmrFrame(const u8* data, i32 length, i32* frame_length);

class CAmrDecoder : public CAudioCodec {
 public:
  CAmrDecoder();
  ~CAmrDecoder() override;

  int Init(u32 sample_rate) override { return 0; }
  // Frames that do not fit the output buffer stay in the carry.
  int Decode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  // The frames of every whole 160 samples; a part of a frame waits for the next call.
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  void Reset() override {
    carry_.Clear();
    pcm_carry_.clear();
  }

 private:
  bool EncodeFrame(const u8* pcm);
  std::unique_ptr<i16[]> output_;
  CInputCarry carry_;
  void* decoder_ = nullptr;
  void* encoder_ = nullptr;  // made by the first Encode
  std::vector<u8> pcm_carry_;  // fewer than one frame's samples
  std::vector<u8> coded_;
};

}  // namespace vx
