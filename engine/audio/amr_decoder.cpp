/*
 * Converts between AMR-NB frames and 16-bit PCM through the kit. Both directions accept input cut
 * at any byte: whole frames are processed at once and the rest is carried to the next call. The
 * two directions have separate carries, library states and output buffers, so neither disturbs the
 * other.
 */
#include "amr_decoder.h"

#include <algorithm>
#include <new>

#include "amr_kit.h"

namespace vx {

namespace {
// 98304 samples, which is room for 614 whole frames per Decode call.
constexpr i32 kOutputSamples = kAudioOutputBytes / 2;
}

// Bytes that are no header are skipped. For 0x3C the type is 7 with 31 payload bytes, so the frame
// length is 32.
i32 FindAmrFrame(const u8* data, i32 length, i32* frame_length) {
  for (i32 i = 0; i < length; ++i) {
    const int payload = amr_kit::GetLength(amr_kit::kStorageFormat, data[i]);
    if (payload < 0) continue;
    // Stops instead of searching on, so the caller can keep this start until its remaining bytes
    // arrive.
    if (length - i - 1 < payload) return -1;
    *frame_length = payload + 1;
    return i;
  }
  return -1;
}

CAmrDecoder::CAmrDecoder() : output_(new i16[kOutputSamples]) {
  decoder_ = amr_kit::DecodeInit();
  if (decoder_ == nullptr) throw std::bad_alloc();
}

CAmrDecoder::~CAmrDecoder() {
  amr_kit::DecodeExit(decoder_);
  // Without any Encode call the handle is still null, which EncodeExit accepts.
  amr_kit::EncodeExit(encoder_);
}

bool CAmrDecoder::EncodeFrame(const u8* pcm) {
  i16 samples[amr_kit::kFrameSamples];
  for (int i = 0; i < amr_kit::kFrameSamples; ++i) samples[i] = LoadPcm16(pcm + 2 * i);
  u8 frame[amr_kit::kMaxFrameBytes];
  const int bytes = amr_kit::EncodeFrame(encoder_, samples, frame);
  if (bytes < 0) return false;
  coded_.insert(coded_.end(), frame, frame + bytes);
  return true;
}

int CAmrDecoder::Encode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  constexpr i32 kFrameBytes = amr_kit::kFrameSamples * 2;
  if (!encoder_) encoder_ = amr_kit::EncodeInit();
  if (!encoder_) return -1;
  coded_.clear();
  coded_.reserve(std::size_t(pcm_carry_.size() + std::size_t(length)) / kFrameBytes * amr_kit::kMaxFrameBytes);
  i32 at = 0;
  // Example: with 100 bytes carried and 700 new ones, 220 complete the first 320-byte frame, the
  // next 320 are coded in place and the last 160 are carried.
  if (!pcm_carry_.empty()) {
    const i32 take = std::min<i32>(kFrameBytes - i32(pcm_carry_.size()), length);
    pcm_carry_.insert(pcm_carry_.end(), input, input + take);
    at = take;
    if (i32(pcm_carry_.size()) == kFrameBytes) {
      if (!EncodeFrame(pcm_carry_.data())) return -1;
      pcm_carry_.clear();
    }
  }
  for (; length - at >= kFrameBytes; at += kFrameBytes)
    if (!EncodeFrame(input + at)) return -1;
  if (at < length) pcm_carry_.insert(pcm_carry_.end(), input + at, input + length);
  *out = coded_.data();
  *out_length = i32(coded_.size());
  return 0;
}

int CAmrDecoder::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  const u8* data;
  i32 size;
  if (!carry_.Join(input, length, &data, &size)) return -1;
  i32 pos = 0;
  i32 samples = 0;
  // A single remaining byte waits for the next call.
  while (size - pos > 1 && kOutputSamples - samples >= amr_kit::kFrameSamples) {
    i32 frame_length = 0;
    const i32 found = FindAmrFrame(data + pos, size - pos, &frame_length);
    if (found < 0) break;
    pos += found;
    if (amr_kit::DecodeFrame(decoder_, data + pos, output_.get() + samples,
                             amr_kit::kStorageFormat) != 0)
      break;
    pos += frame_length;
    samples += amr_kit::kFrameSamples;
  }
  // Everything from pos on, undecoded, is kept for the next call.
  carry_.Keep(data, size, pos);
  *out = reinterpret_cast<const u8*>(output_.get());
  *out_length = samples * 2;
  return 0;
}

CAudioCodec* NewAmrDecoder() { return MakeAudioCodec<CAmrDecoder>(); }

}  // namespace vx
