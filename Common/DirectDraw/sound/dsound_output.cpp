/*
 * Feeds PCM blocks into a looping device ring and keeps the gap between writing and hearing short.
 * Init opens the backend and builds the ring, and Write calls it when no ring exists. Write then
 * measures its lead over the play cursor, copies the block, starts playback if due and pulls a
 * late cursor forward. Methods call one another while holding lock_, so the mutex must let its
 * owner lock it again.
 */
#include "sound/dsound_output.h"

#include "containers/mutex_lock.h"

namespace vx {

CDSoundOutput::CDSoundOutput(SoundBackend& backend) : backend_(backend) {}

CDSoundOutput::~CDSoundOutput() {
  Stop();
  CMutexLock lock(lock_);
  sound_buffer_.reset();
  sound_ = nullptr;
}

void CDSoundOutput::Init(u32 sample_rate, u16 channels, u16 bits_per_sample) {
  CMutexLock lock(lock_);
  if (sound_ && sound_buffer_ && sample_rate == sample_rate_ && channels == channels_ &&
      bits_per_sample == bits_per_sample_) {
    return;
  }
  // Must run before the reset, while there is still a ring to halt; it also zeroes the write
  // position for the next one.
  Stop();
  sound_buffer_.reset();
  buffer_size_ = 0;
  if (!sound_) {
    if (!backend_.Open()) return;  // no sound here: every write is dropped
    sound_ = &backend_;
  }
  const PcmFormat format{sample_rate, channels, bits_per_sample};
  if (!format.Valid()) return;
  const u32 size = 3 * format.BytesPerSecond();
  sound_buffer_ = sound_->CreateRing(format, size);
  if (!sound_buffer_) return;
  // Stored only once the ring exists, so a refused format leaves the previous one for Restart and
  // Write.
  sample_rate_ = sample_rate;
  channels_ = channels;
  bits_per_sample_ = bits_per_sample;
  buffer_size_ = size;
  sound_buffer_->SetVolume(volume_);
}

int CDSoundOutput::Restart() {
  CMutexLock lock(lock_);
  Init(sample_rate_, channels_, bits_per_sample_);
  return 1;
}

void CDSoundOutput::Write(const void* pcm, u32 length) {
  CMutexLock lock(lock_);
  if (!pcm || length == 0) return;
  // The ring first: before it exists its size is 0 and every block would look too long.
  if (!sound_buffer_) {
    Init(sample_rate_, channels_, 16);
    if (!sound_buffer_) return;
  }
  if (length > buffer_size_) return;

  bool late = false;
  if (playing_) {
    // Adding the ring size first keeps the unsigned difference from wrapping: writer 1000, cursor
    // 47000, ring 48000 gives 2000.
    const u32 ahead = (write_position_ + buffer_size_ - sound_buffer_->PlayCursor()) % buffer_size_;
    late = ahead > u32{channels_} * sample_rate_;
  }
  if (!sound_buffer_->Write(write_position_, pcm, length)) return;  // the block is dropped
  write_position_ = (write_position_ + length) % buffer_size_;

  const u32 tenth = buffer_size_ / 10;
  // If Play fails, playing_ stays 0 and a later Write tries again.
  if (!playing_ && write_position_ >= tenth && sound_buffer_->Play()) playing_ = 1;
  // Drop the backlog: 0.3 s stay between what is heard and what was written.
  if (late) sound_buffer_->SetPlayCursor((write_position_ + buffer_size_ - tenth) % buffer_size_);
}

void CDSoundOutput::Stop() {
  CMutexLock lock(lock_);
  if (playing_ && sound_buffer_) {
    sound_buffer_->Stop();
    sound_buffer_->SetPlayCursor(0);
  }
  playing_ = 0;
  write_position_ = 0;
}

void CDSoundOutput::FillSilence() {
  // Under the lock too: Init on another thread may replace the ring.
  CMutexLock lock(lock_);
  if (!sound_buffer_) return;
  sound_buffer_->Fill(0, buffer_size_, sound_buffer_->format().SilenceByte());
}

int CDSoundOutput::SetVolume(i32 volume) {
  CMutexLock lock(lock_);
  // Stored before the ring check, so Init can apply it later; 7000 becomes -3000.
  volume_ = volume - 10000;
  if (!sound_buffer_) return 0;
  return sound_buffer_->SetVolume(volume_) ? 1 : 0;
}

u32 CDSoundOutput::GetWritePosition() const {
  CMutexLock lock(lock_);
  return write_position_;
}

u32 CDSoundOutput::GetBufferSize() const {
  CMutexLock lock(lock_);
  return buffer_size_;
}

bool CDSoundOutput::IsPlaying() const {
  CMutexLock lock(lock_);
  return playing_ != 0;
}

i32 CDSoundOutput::GetVolume() const {
  CMutexLock lock(lock_);
  return volume_;
}

}  // namespace vx
