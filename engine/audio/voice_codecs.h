// G.711 A-law (tag 37) and G.726 at 16 kbit/s (tag 100) in the voice kit's frames: a 4-byte
// header {u16 0x0100, u16 payload length in 16-bit words}, then the payload of 160 samples.
#pragma once

#include <memory>

#include "audio/audio_codec.h"
#include "g726_packing.h"
#include "input_carry.h"

namespace vx {

namespace voice_kit {
struct State;
}

// The offset of the first whole voice-kit frame in data and its payload length in words, or -1
// when there is none (a partial frame at the end also gives -1).
i32 FindVoiceFrame(const u8* data, i32 length, i32* payload_words);

// What G.711 and G.726 share: the frame decoder and the frame encoder loop.
class CVoiceKitCodec : public CAudioCodec {
 public:
  ~CVoiceKitCodec() override;

  int Init(u32 sample_rate) override { return 0; }
  int Decode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  // Empties the carries only; the coder states run on.
  void Reset() override {
    decode_carry_.Clear();
    encode_carry_.Clear();
  }

 protected:
  CVoiceKitCodec(int mode, G726Packing packing);
  // Codes the whole 160-sample frames of data[0, size) into the output; returns the bytes of
  // data consumed and the output bytes through out_bytes.
  i32 EncodeFrames(const u8* data, i32 size, i32* out_bytes);

  // Coded bytes and PCM are carried apart, so one object may code both ways.
  CInputCarry decode_carry_;
  CInputCarry encode_carry_;
  std::unique_ptr<i16[]> output_;

 private:
  voice_kit::State* decoder_ = nullptr;
  voice_kit::State* encoder_ = nullptr;
};

class CG711Codec : public CVoiceKitCodec {
 public:
  CG711Codec();
  // Without carried bytes the input is coded where it lies, whatever its length; with carried
  // bytes the oldest are dropped when carry and input exceed the carry buffer.
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override;
};

class CG726Codec : public CVoiceKitCodec {
 public:
  explicit CG726Codec(G726Packing packing = kG726DefaultPacking);
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override;
};

}  // namespace vx
