/*
 * Finds and decodes voice-kit frames in a byte stream, and cuts PCM into 160-sample blocks to code
 * as such frames. Both directions put the bytes left from the last call before the new input, work
 * through the whole frames and keep the rest. They have separate coder states and carries but
 * share one output buffer, so a result must be used before the next Decode or Encode on the same
 * object.
 */
#include "voice_codecs.h"

#include <cstring>
#include <new>

#include "voice_kit.h"

namespace vx {

namespace {

constexpr i32 kOutputSamples = kAudioOutputBytes / 2;
constexpr i32 kFrameInputBytes = voice_kit::kFrameSamples * 2;
// The largest frame the kit writes: an A-law frame.
constexpr i32 kMaxCodedFrameBytes = voice_kit::kFrameHeaderBytes + voice_kit::kFrameSamples;

}  // namespace

i32 FindVoiceFrame(const u8* data, i32 length, i32* payload_words) {
  if (length <= 3) return -1;
  // Moves one byte at a time, since stray bytes before a frame may be odd in number.
  for (i32 i = 0; i < length - 3; ++i) {
    if (Le16(data + i) != voice_kit::kFrameMark) continue;
    const i32 words = Le16(data + i + 2);
    // A frame that could never fit the carry buffer is no frame: waiting for it would stall
    // the stream until the carry overflows.
    if (words % 10 != 0 || words * 2 + voice_kit::kFrameHeaderBytes > kAudioCarryBytes) continue;
    // A plausible header with its payload still incomplete ends the search, so the caller keeps
    // these bytes until more input arrives.
    if (length - i < words * 2 + voice_kit::kFrameHeaderBytes) return -1;
    *payload_words = words;
    return i;
  }
  return -1;
}

CVoiceKitCodec::CVoiceKitCodec(int mode, G726Packing packing)
    : output_(new i16[kOutputSamples]) {
  decoder_ = voice_kit::CreateState(packing);
  encoder_ = voice_kit::CreateState(packing);
  if (decoder_ == nullptr || encoder_ == nullptr || voice_kit::DecReset(decoder_, mode) != 0 ||
      voice_kit::EncReset(encoder_, mode) != 0) {
    // The destructor does not run when a constructor throws, so the states are released here.
    voice_kit::DestroyState(decoder_);
    voice_kit::DestroyState(encoder_);
    throw std::bad_alloc();
  }
}

CVoiceKitCodec::~CVoiceKitCodec() {
  voice_kit::DestroyState(decoder_);
  voice_kit::DestroyState(encoder_);
}

int CVoiceKitCodec::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  const u8* data;
  i32 size;
  if (!decode_carry_.Join(input, length, &data, &size)) return -1;
  i32 pos = 0;
  i32 samples = 0;
  while (true) {
    i32 words = 0;
    const i32 found = FindVoiceFrame(data + pos, size - pos, &words);
    if (found < 0) break;
    pos += found;
    const i32 frame_samples = voice_kit::FrameSamples(decoder_, words);
    // pos already stands at this frame's header, so stopping here leaves the whole frame to the
    // carry, and it is decoded once into an empty output.
    if (frame_samples > kOutputSamples - samples) break;  // kept for the next call
    int produced = 0;
    if (voice_kit::DecodeFrame(decoder_, data + pos, output_.get() + samples, &produced) != 0) break;
    pos += words * 2 + voice_kit::kFrameHeaderBytes;
    samples += produced;
    if (size - pos < 5) break;
  }
  decode_carry_.Keep(data, size, pos);
  *out = reinterpret_cast<const u8*>(output_.get());
  *out_length = samples * 2;
  return 0;
}

i32 CVoiceKitCodec::EncodeFrames(const u8* data, i32 size, i32* out_bytes) {
  u8* out = reinterpret_cast<u8*>(output_.get());
  i16 pcm[voice_kit::kFrameSamples];
  i32 pos = 0;
  i32 bytes = 0;
  // Room is checked for the largest frame in either mode, so the loop may stop with space left
  // that a G.726 frame would fit.
  while (size - pos >= kFrameInputBytes && kAudioOutputBytes - bytes >= kMaxCodedFrameBytes) {
    for (int i = 0; i < voice_kit::kFrameSamples; ++i) pcm[i] = LoadPcm16(data + pos + i * 2);
    if (voice_kit::EncodeFrame(encoder_, pcm, out + bytes, voice_kit::kFrameSamples) != 0) break;
    // Byte 2 is the low byte of the payload's word count, enough for these sizes; the header adds
    // 2 words. G.726 has 20 words, (20 + 2) * 2 = 44 bytes; A-law has 80, giving 164.
    bytes += (out[bytes + 2] + 2) * 2;
    pos += kFrameInputBytes;
  }
  *out_bytes = bytes;
  return pos;
}

CG711Codec::CG711Codec() : CVoiceKitCodec(voice_kit::kModeAlaw, kG726DefaultPacking) {}

int CG711Codec::Encode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  const u8* data = input;
  i32 size = length;
  if (encode_carry_.Length() > 0) {
    if (length >= kAudioCarryBytes) {
      encode_carry_.Clear();  // every carried byte is older than the input
    } else {
      // Trimming must come before Join: it leaves room for exactly length more bytes, so the
      // joined data cannot exceed the carry buffer.
      encode_carry_.TrimToNewest(kAudioCarryBytes - length);
      encode_carry_.Join(input, length, &data, &size);
    }
  }
  i32 bytes = 0;
  const i32 consumed = EncodeFrames(data, size, &bytes);
  // Only an input too large for the output leaves more than the carry holds: the newest bytes
  // stay, as when carry and input overflow.
  encode_carry_.KeepNewest(data + consumed, size - consumed);
  *out = reinterpret_cast<const u8*>(output_.get());
  *out_length = bytes;
  return 0;
}

CG726Codec::CG726Codec(G726Packing packing) : CVoiceKitCodec(voice_kit::kModeG726_16, packing) {}

int CG726Codec::Encode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  const u8* data;
  i32 size;
  // Unlike A-law, nothing is dropped to make room: when Join refuses the input, the call fails.
  if (!encode_carry_.Join(input, length, &data, &size)) return -1;
  i32 bytes = 0;
  const i32 consumed = EncodeFrames(data, size, &bytes);
  // Samples short of a whole frame wait here: 1000 samples give six frames and leave 40, or 80
  // bytes, for the next call.
  encode_carry_.Keep(data, size, consumed);
  *out = reinterpret_cast<const u8*>(output_.get());
  *out_length = bytes;
  return 0;
}

}  // namespace vx
