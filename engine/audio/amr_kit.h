// The AMR-NB kit: one 160-sample frame per call, either way. Private to the audio room.
#pragma once

#include "vx/types.h"

namespace vx::amr_kit {

// Frame format 0: RFC 3267 storage format (a header byte 0 FT(4) Q 0 0, then the speech bits).
constexpr int kStorageFormat = 0;
constexpr int kFrameSamples = 160;

// Null when it cannot be had.
void* DecodeInit();
void DecodeExit(void* handle);
// Payload bytes that follow the header byte, or -1 when byte is no frame header of the format.
int GetLength(int frame_format, u8 byte);
// Decodes the frame at frame (header byte and payload) into kFrameSamples samples; 0, -1 when
// it is no frame.
int DecodeFrame(void* handle, const u8* frame, i16* out, int frame_format);

// The encoder (12.2 kbit/s, no discontinuous transmission); null when it cannot be had.
void* EncodeInit();
void EncodeExit(void* handle);
// The largest storage-format frame: its header byte and 31 payload bytes.
constexpr int kMaxFrameBytes = 32;
// Codes kFrameSamples samples into one storage-format frame at out (kMaxFrameBytes of room);
// its length, or -1.
int EncodeFrame(void* handle, const i16* pcm, u8* out);

}  // namespace vx::amr_kit
