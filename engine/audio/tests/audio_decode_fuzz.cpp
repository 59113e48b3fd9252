// Every codec's Decode (and Encode) on arbitrary input, fed in pieces so the carry is exercised.
// Byte 0 picks the codec, byte 1 the piece size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/audio_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vx::u32 kTags[] = {1, 2, 37, 85, 100, 101, 254};
  static const vx::AudioCodecMaker kMakers[] = {
      vx::NewPcmCodec,   vx::NewAdpcmCodec, vx::NewG711Codec,   vx::NewMp3Decoder,
      vx::NewG726Codec,  vx::NewG722Codec,  vx::NewAmrDecoder};
  if (size < 2) return 0;
  // Both tables are indexed by the same remainder, 0 to 6, so a new codec needs its tag and its
  // maker at the same position, and both 7s raised.
  const vx::u32 tag = kTags[data[0] % 7];
  const vx::AudioCodecMaker make = kMakers[data[0] % 7];
  // Pieces run from 1 byte to 1 + 255 * 67 = 17086 bytes; the added 1 keeps the loop advancing
  // when the byte is 0.
  const size_t piece = 1 + static_cast<size_t>(data[1]) * 67;
  data += 2;
  size -= 2;
  std::unique_ptr<vx::CAudioCodec> decoder(make());
  std::unique_ptr<vx::CAudioCodec> encoder(make());
  if (!decoder || !encoder) return 0;
  decoder->Init(8000);
  encoder->Init(8000);
  volatile vx::u8 sink = 0;
  for (size_t pos = 0; pos < size; pos += piece) {
    const vx::i32 n = static_cast<vx::i32>(size - pos < piece ? size - pos : piece);
    for (vx::CAudioCodec* codec : {decoder.get(), encoder.get()}) {
      const vx::u8* out = nullptr;
      vx::i32 length = 0;
      const int r = codec == decoder.get() ? codec->Decode(data + pos, n, &out, &length)
                                           : codec->Encode(data + pos, n, &out, &length);
      if (r == 0 && out != nullptr && length > 0) {
        // The trap makes the fuzzer report output beyond the shared bound; tag 1 is exempt from
        // it.
        if (length > vx::kAudioOutputBytes && tag != 1) __builtin_trap();
        sink = sink + out[0] + out[length - 1];  // the whole output must be readable
      }
    }
    // The first byte of a piece doubles as a reset trigger in mid-stream. The encoder is left
    // alone, so its state runs on.
    if (data[pos] == 0xA5) decoder->Reset();
  }
  return 0;
}
