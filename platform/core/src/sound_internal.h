// What the sound backends share inside the platform layer.
#pragma once

#include "vx/sound.h"

namespace vx::sound_internal {

// Rings and capture buffers stay below this many bytes (a minute of 8-channel 16-bit 48 kHz
// sound is far less).
constexpr u64 kMaxRingBytes = 64u << 20;

// A valid format and a size of whole sample frames within the limit.
inline bool RingSizeValid(const PcmFormat& format, u64 size) {
  return format.Valid() && size > 0 && size <= kMaxRingBytes && size % format.BlockAlign() == 0;
}

// Brings up the SDL audio subsystem once per process; false when SDL has no audio here.
bool SdlAudioUp();

}  // namespace vx::sound_internal
