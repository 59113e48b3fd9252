#include "amr_decoder.h"

#include <new>

#include "amr_kit.h"

namespace vx {

namespace {
constexpr i32 kOutputSamples = kAudioOutputBytes / 2;
}

i32 FindAmrFrame(const u8* data, i32 length, i32* frame_length) {
  for (i32 i = 0; i < length; ++i) {
    const int payload = amr_kit::GetLength(amr_kit::kStorageFormat, data[i]);
    if (payload < 0) continue;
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

CAmrDecoder::~CAmrDecoder() { amr_kit::DecodeExit(decoder_); }

int CAmrDecoder::Decode(const u8* input, i32 length, const u8** out, i32* out_length) {
  if (!ValidCodecCall(input, length, out, out_length)) return -1;
  const u8* data;
  i32 size;
  if (!carry_.Join(input, length, &data, &size)) return -1;
  i32 pos = 0;
  i32 samples = 0;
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
  carry_.Keep(data, size, pos);
  *out = reinterpret_cast<const u8*>(output_.get());
  *out_length = samples * 2;
  return 0;
}

CAudioCodec* NewAmrDecoder() { return MakeAudioCodec<CAmrDecoder>(); }

}  // namespace vx
