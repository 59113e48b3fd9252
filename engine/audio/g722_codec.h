// Tag 101: wideband speech after ITU-T G.722 in its 48 kbit/s mode. A code word is 6 bits (bits
// 2-5 the 4-bit lower-band code, bits 0-1 the higher-band code) for two 16 kHz samples; four code
// words are packed into 3 bytes as a 24-bit little-endian value, code word n in bits 6n..6n+5.
#pragma once

#include <memory>

#include "audio/audio_codec.h"

namespace vx {

class CG722Codec : public CAudioCodec {
 public:
  // The adaptive predictor and quantiser scale of one sub-band.
  struct Band {
    i32 s = 0;   // predicted signal
    i32 sp = 0;  // pole part of the prediction
    i32 sz = 0;  // zero part of the prediction
    i32 r[3] = {};
    i32 a[3] = {};
    i32 ap[3] = {};
    i32 p[3] = {};
    i32 d[7] = {};
    i32 b[7] = {};
    i32 bp[7] = {};
    i32 nb = 0;   // log scale factor
    i32 det = 0;  // scale factor
  };

  CG722Codec();
  int Init(u32 sample_rate) override { return 0; }
  // Whole groups of 3 bytes to PCM; bytes after the last whole group are dropped. out_length may
  // be null.
  int Decode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  // PCM to groups of 3 bytes; a code word is formed after every sample at an even position of
  // the call's input, and the code words of an incomplete last group are dropped.
  int Encode(const u8* input, i32 length, const u8** out, i32* out_length) override;
  // The coder states run on for the life of the object.
  void Reset() override {}

  // The coder resets of G.722 (lower-band scale factor 32, higher-band 8, all memories 0).
  void ResetEncoder();
  void ResetDecoder();

 private:
  // One code word from the transmit filter's present sub-band signals.
  int EncodeWord();
  // Two output samples from one code word.
  void DecodeWord(int word, i16* pcm);

  std::unique_ptr<i16[]> output_;
  // Encoder: transmit filter delay line (newest last), lower and higher band.
  i32 tx_[24] = {};
  Band tx_low_;
  Band tx_high_;
  // Decoder: receive filter delay lines (sum and difference of the bands, newest first).
  i32 rx_sum_[12] = {};
  i32 rx_diff_[12] = {};
  Band rx_low_;
  Band rx_high_;
};

}  // namespace vx
