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

// Holds the SDL audio subsystem up while it lives (SDL counts the holders), so the last device
// to go takes it down and a failed open leaves nothing behind.
class SdlAudio {
 public:
  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  // False when SDL has no audio here.
  bool up() const { return up_; }

 private:
  bool up_;
};

}  // namespace vx::sound_internal
