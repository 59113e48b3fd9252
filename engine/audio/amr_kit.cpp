#include "amr_kit.h"

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace vx::amr_kit {

namespace {

// Payload bytes of the frame types: the eight speech modes, SID, four unused types, NO_DATA.
constexpr int kPayloadBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};

}  // namespace

void* DecodeInit() { return Decoder_Interface_init(); }

void DecodeExit(void* handle) {
  if (handle != nullptr) Decoder_Interface_exit(handle);
}

int GetLength(int frame_format, u8 byte) {
  // The padding bits must be clear; that keeps the search from syncing on most stray bytes.
  if (frame_format != kStorageFormat || (byte & 0x83) != 0) return -1;
  return kPayloadBytes[(byte >> 3) & 0x0F];
}

int DecodeFrame(void* handle, const u8* frame, i16* out, int frame_format) {
  if (handle == nullptr || GetLength(frame_format, frame[0]) < 0) return -1;
  Decoder_Interface_Decode(handle, frame, out, 0);
  return 0;
}

void* EncodeInit() { return Encoder_Interface_init(0); }

void EncodeExit(void* handle) {
  if (handle != nullptr) Encoder_Interface_exit(handle);
}

int EncodeFrame(void* handle, const i16* pcm, u8* out) {
  if (handle == nullptr) return -1;
  const int bytes = Encoder_Interface_Encode(handle, MR122, pcm, out, 0);
  return bytes > 0 && bytes <= kMaxFrameBytes ? bytes : -1;
}

}  // namespace vx::amr_kit
