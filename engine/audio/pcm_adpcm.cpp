/*
 * Implements the pass-through PCM codec and the IMA ADPCM codec. ADPCM stores each sample as a
 * 4-bit difference from a predicted value, scaled by a step size that adapts after every nibble.
 * Decoder and encoder keep separate states that run on from call to call until Reset, so the
 * blocks of a stream must be coded in order and without gaps.
 */
#include <algorithm>

#include "adpcm_codec.h"
#include "input_carry.h"
#include "pcm_codec.h"

namespace vx {

int CPcmCodec::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  // Nothing is copied, so the output stays usable only as long as the caller's input does.
  if (out == nullptr || out_length == nullptr) return -1;
  *out = input;
  *out_length = length;
  return 0;
}

int CPcmCodec::Encode(const u8* input, i32 length, const u8** out, i32* out_length) {
  return Decode(input, length, out, out_length);
}

namespace {

constexpr i16 kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr i8 kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

i16 Clamp16(i32 v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); }

// Shared by both directions, so that equal nibbles move equal states alike. Bit 3 is the sign; the
// index clamp keeps the next kStepTable lookup within its 89 entries.
void Advance(CAdpcmCodec::State& s, int nibble, i32 difference) {
  s.predicted = Clamp16(s.predicted + ((nibble & 8) ? -difference : difference));
  s.index = static_cast<i8>(std::clamp(s.index + kIndexTable[nibble], 0, 88));
}

i16 DecodeNibble(CAdpcmCodec::State& s, int nibble) {
  const i32 step = kStepTable[s.index];
  i32 difference = step >> 3;
  if (nibble & 4) difference += step;
  if (nibble & 2) difference += step >> 1;
  if (nibble & 1) difference += step >> 2;
  Advance(s, nibble, difference);
  return s.predicted;
}

// Picks the magnitude bits greedily against step, step/2 and step/4, summing the same difference
// that DecodeNibble will form, so the prediction follows the decoder's output and not the input.
// From {0, 0}, sample 10 has step 7: bit 4 leaves 3, bit 2 leaves 0, giving nibble 6, prediction
// 10 and index 6.
int EncodeSample(CAdpcmCodec::State& s, i16 sample) {
  i32 d = sample - s.predicted;
  int nibble = 0;
  if (d < 0) {
    nibble = 8;
    d = -d;
  }
  const i32 step = kStepTable[s.index];
  i32 difference = step >> 3;
  if (d >= step) {
    nibble |= 4;
    d -= step;
    difference += step;
  }
  if (d >= step >> 1) {
    nibble |= 2;
    d -= step >> 1;
    difference += step >> 1;
  }
  if (d >= step >> 2) {
    nibble |= 1;
    difference += step >> 2;
  }
  Advance(s, nibble, difference);
  return nibble;
}

}  // namespace

CAdpcmCodec::CAdpcmCodec() : output_(new u8[kAudioOutputBytes]) {}

void CAdpcmCodec::Reset() {
  decoder_ = State{};
  encoder_ = State{};
}

int CAdpcmCodec::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  // Unlike Encode, an empty input is a failure here.
  if (!ValidCodecCall(input, length, out, out_length) || length == 0) return -1;
  const i32 bytes = std::min(length, kMaxDecodeInputBytes);
  u8* pcm = output_.get();
  for (i32 i = 0; i < bytes; ++i) {
    // The high nibble is the earlier sample and must go through the state first.
    PutLe16(pcm, static_cast<u16>(DecodeNibble(decoder_, input[i] >> 4)));
    PutLe16(pcm + 2, static_cast<u16>(DecodeNibble(decoder_, input[i] & 0x0F)));
    pcm += 4;
  }
  *out = output_.get();
  *out_length = bytes * 4;
  return 0;
}

int CAdpcmCodec::Encode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  // Samples past what the output buffer holds are dropped.
  const i32 samples = std::min(length / 2, kAudioOutputBytes * 2);
  u8* coded = output_.get();
  for (i32 i = 0; i < samples; i += 2) {
    int byte = EncodeSample(encoder_, LoadPcm16(input + i * 2)) << 4;
    // With an odd sample count the last low nibble stays 0 and does not advance the encoder state,
    // though a decoder will still turn it into a sample.
    if (i + 1 < samples) byte |= EncodeSample(encoder_, LoadPcm16(input + i * 2 + 2));
    *coded++ = static_cast<u8>(byte);
  }
  *out = output_.get();
  *out_length = static_cast<i32>(coded - output_.get());
  return 0;
}

}  // namespace vx
