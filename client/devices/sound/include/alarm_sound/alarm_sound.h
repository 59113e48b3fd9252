// CAlarmSound: one alarm sound loaded whole into an output ring and played once or in a loop.
// The sound comes from a WAVE file or, when no such file exists, from the program's built-in
// "WAVE" (or "WAV") resource of that name.
#pragma once

#include <memory>

#include "vx/sound.h"
#include "vx/types.h"
#include "vx/window_registry.h"

namespace vx {

class CAlarmSound {
 public:
  // Rings come from backend (the sound device unless a test gives another).
  explicit CAlarmSound(SoundBackend& backend = DefaultSoundBackend());
  virtual ~CAlarmSound();
  CAlarmSound(const CAlarmSound&) = delete;
  CAlarmSound& operator=(const CAlarmSound&) = delete;

  // Opens the sound device for window (its owner while sounds play). 0, or -1 without a
  // device; any earlier sound is released.
  int Create(WindowId window);
  // Loads the sound of name; its length in ms goes to *duration_ms (may be null). 0, or -1
  // without Create, -2 when the file cannot be opened or holds no data, -3 when the device
  // takes no buffer of its format (anything but 8- or 16-bit PCM), -10 for a format without
  // channels, rate or bits. A failure leaves no sound loaded.
  int Load(const char16_t* name, u32* duration_ms);
  // Plays the sound from its start, once (loop 0) or until Stop. -1 without a sound, else 0.
  int Play(int loop);
  int Stop();

  // For tests: the ring holding the loaded sound, or null.
  const SoundRing* ring() const { return ring_.get(); }

 private:
  void ReleaseSound();

  SoundBackend& backend_;
  bool created_ = false;
  WindowId window_ = 0;
  u32 length_ = 0;  // bytes of the loaded sound
  std::unique_ptr<SoundRing> ring_;
};

}  // namespace vx
