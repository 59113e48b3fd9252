// CDSoundOutput: plays the PCM a player's audio codec produces through one looping ring of three
// seconds. Blocks are written one behind the other; playing starts once a tenth of the ring is
// filled; when the written sound runs more than channels x rate bytes (half a second of 16-bit
// sound) ahead of the play cursor, the cursor is pulled up to a tenth of the ring behind the
// write position. Without a sound device every write is dropped and pictures play on.
#pragma once

#include "vx/mutex.h"
#include "vx/sound.h"
#include "vx/types.h"

namespace vx {

class CDSoundOutput {
 public:
  // The backend must outlive the output; tests pass a FakeSoundBackend.
  explicit CDSoundOutput(SoundBackend& backend = DefaultSoundBackend());
  virtual ~CDSoundOutput();
  CDSoundOutput(const CDSoundOutput&) = delete;
  CDSoundOutput& operator=(const CDSoundOutput&) = delete;

  // (Re)creates the ring when there is none or the format changed; the same format keeps it.
  void Init(u32 sample_rate, u16 channels, u16 bits_per_sample);
  // Init with the stored format; 1.
  int Restart();
  // Puts a block behind the previous one; a block longer than the ring is dropped.
  void Write(const void* pcm, u32 length);
  // Stops and rewinds: play cursor and write position 0.
  void Stop();
  // The whole ring to silence; playing and positions stay, so the loop plays silence until new
  // blocks overwrite it.
  void FillSilence();
  // 0 (silence, -100 dB) .. 10000 (full volume); 1 applied, 0 without a ring or refused.
  int SetVolume(i32 volume);

  u32 GetWritePosition() const;
  u32 GetBufferSize() const;
  bool IsPlaying() const;
  // Attenuation in hundredths of a decibel.
  i32 GetVolume() const;

 private:
  u32 write_position_ = 0;
  u32 buffer_size_ = 0;
  i32 playing_ = 0;
  SoundBackend* sound_ = nullptr;  // the opened device layer, in place of the DirectSound object
  std::unique_ptr<SoundRing> sound_buffer_;
  u32 sample_rate_ = 44100;
  u16 channels_ = 1;
  u16 bits_per_sample_ = 16;
  i32 volume_ = 0;
  mutable Mutex lock_;
  SoundBackend& backend_;
};

}  // namespace vx
