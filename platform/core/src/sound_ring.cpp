/*
 * Keeps PCM in a ring of bytes shared by a caller and an audio device, for output and for capture.
 * The caller reaches the bytes through locked spans, while the device side pulls sound out with
 * Render or pushes it in with Deliver, moving a cursor round the ring. mutex_ guards bytes,
 * cursors and flags for short steps, and control_ lets one start or stop run at a time. control_
 * is taken first, and mutex_ is let go before StartDevice or StopDevice, as a device thread may
 * need it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound_internal.h"

namespace vx {

bool PcmFormat::Valid() const {
  return (bits == 8 || bits == 16) && channels >= 1 && channels <= 8 && rate >= 100 &&
         rate <= 200000;
}

WaveFormatEx PcmWaveFormat(u32 rate, u16 channels, u16 bits) {
  WaveFormatEx f{};
  f.format_tag = kWaveFormatPcm;
  f.channels = channels;
  f.samples_per_sec = rate;
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, so 44100 Hz makes 176400 bytes a second.
  f.block_align = static_cast<u16>(u32{channels} * bits / 8);
  f.avg_bytes_per_sec = rate * f.block_align;
  f.bits_per_sample = bits;
  return f;
}

void RingSpan::Unlock() {
  if (lock_.owns_lock()) lock_.unlock();
  data1 = data2 = nullptr;
  size1 = size2 = 0;
}

// The span carries the mutex away with it, so its holder must unlock it before calling another
// method that locks this ring. In a ring of 1000 bytes, offset 900 and length 300 give 100 bytes
// at the end and 200 from the start. A range that does not fit gives an empty span without the
// lock.
RingSpan PcmRing::Lock(u32 offset, u32 length) {
  RingSpan span;
  std::unique_lock<std::mutex> lock(mutex_);
  const u32 n = size();
  if (offset >= n || length == 0 || length > n) return span;
  span.data1 = bytes_.data() + offset;
  span.size1 = std::min(length, n - offset);
  if (span.size1 < length) {
    span.data2 = bytes_.data();
    span.size2 = length - span.size1;
  }
  span.lock_ = std::move(lock);
  return span;
}

bool PcmRing::Write(u32 offset, const void* data, u32 length) {
  RingSpan span = Lock(offset, length);
  if (!span) return false;
  const u8* in = static_cast<const u8*>(data);
  std::memcpy(span.data1, in, span.size1);
  if (span.data2) std::memcpy(span.data2, in + span.size1, span.size2);
  return true;
}

bool PcmRing::Fill(u32 offset, u32 length, u8 value) {
  RingSpan span = Lock(offset, length);
  if (!span) return false;
  std::memset(span.data1, value, span.size1);
  if (span.data2) std::memset(span.data2, value, span.size2);
  return true;
}

void PcmRing::Reset(const PcmFormat& format, u32 size) {
  std::lock_guard<std::mutex> guard(mutex_);
  format_ = format;
  bytes_.assign(size, format.SilenceByte());
}

// Output

SoundRing::SoundRing(const PcmFormat& format, u32 size, u32 lead) : lead_(lead) {
  Reset(format, size);
}

bool SoundRing::Play(bool looping) {
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    looping_ = looping;
    if (playing_) return true;
    // Set before the device starts, or an early callback would find a stopped ring and render
    // silence.
    playing_ = true;
  }
  if (StartDevice()) return true;
  std::lock_guard<std::mutex> guard(mutex_);
  playing_ = false;
  return false;
}

void SoundRing::Stop() {
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!playing_) return;
    playing_ = false;
  }
  // A device that waits here for its callback would hang if Render were blocked on mutex_.
  StopDevice();
}

bool SoundRing::IsPlaying() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return playing_;
}

u32 SoundRing::PlayCursor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return play_;
}

u32 SoundRing::WriteCursor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // With size 1000, play_ 900 and lead_ 300 this gives 200.
  return playing_ ? static_cast<u32>((u64{play_} + lead_) % size()) : play_;
}

bool SoundRing::SetPlayCursor(u32 offset) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (offset >= size()) return false;
  // A cursor inside a sample frame would swap bytes and channels for good.
  play_ = offset - offset % format_.BlockAlign();
  return true;
}

bool SoundRing::SetVolume(i32 hundredths_db) {
  if (hundredths_db < kVolumeSilent || hundredths_db > kVolumeFull) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  volume_ = hundredths_db;
  // 2000 hundredths of a decibel down is a tenth of the amplitude.
  gain_ = static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
  return true;
}

i32 SoundRing::Volume() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return volume_;
}

namespace {

void ApplyGain(u8* samples, u32 length, u16 bits, float gain) {
  if (bits == 8) {
    for (u32 i = 0; i < length; ++i) {
      // 8-bit samples are unsigned around 128: 28 at half gain becomes 128 - 50 = 78.
      samples[i] = static_cast<u8>(128 + std::lround((samples[i] - 128) * gain));
    }
    return;
  }
  for (u32 i = 0; i + 1 < length; i += 2) {
    i16 s;
    std::memcpy(&s, samples + i, 2);
    s = static_cast<i16>(std::lround(s * gain));
    std::memcpy(samples + i, &s, 2);
  }
}

}  // namespace

void SoundRing::Render(u8* out, u32 length) {
  std::lock_guard<std::mutex> guard(mutex_);
  const u32 n = size();
  if (!playing_ || n == 0) {
    std::memset(out, format_.SilenceByte(), length);
    return;
  }
  u32 done = 0;
  while (done < length) {
    // A part ends at the ring's end at the latest, so play_ comes to exactly 0 there, which is how
    // the end of a sound that does not loop is noticed.
    const u32 part = std::min(length - done, n - play_);
    std::memcpy(out + done, bytes_.data() + play_, part);
    done += part;
    play_ = (play_ + part) % n;
    if (play_ == 0 && !looping_) {
      // The device keeps asking; a stopped ring gives it silence.
      playing_ = false;
      std::memset(out + done, format_.SilenceByte(), length - done);
      break;
    }
  }
  // Applied to the copy, so the ring keeps its samples at full level and a new volume holds from
  // the next call.
  if (volume_ != kVolumeFull) ApplyGain(out, length, format_.bits, gain_);
}

// Capture

bool CaptureDevice::Start(const PcmFormat& format, u32 block_bytes, u32 blocks) {
  // The size is multiplied in 64 bits, so that a product too large for 32 cannot wrap into one
  // that passes.
  if (!format.Valid() || block_bytes == 0 || block_bytes % format.BlockAlign() != 0 ||
      !sound_internal::RingSizeValid(format, u64{block_bytes} * blocks)) {
    return false;
  }
  std::lock_guard<std::mutex> control(control_);
  if (IsCapturing()) {
    StopDevice();
    std::lock_guard<std::mutex> guard(mutex_);
    // Cleared now, so that a failed restart leaves the device marked as stopped.
    capturing_ = false;
  }
  Reset(format, block_bytes * blocks);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    position_ = 0;
    block_bytes_ = block_bytes;
  }
  // Reset before the device starts: it may deliver a block before StartDevice returns, and a later
  // reset would lose that signal.
  notify_.Reset();
  stopped_.Reset();
  if (!StartDevice()) {
    stopped_.Set();
    return false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  capturing_ = true;
  return true;
}

// A derived class calls this from its own destructor, since its StopDevice can no longer be
// reached from the base's. stopped_ is set even when nothing was capturing, so waiters are let go.
void CaptureDevice::Stop() {
  std::lock_guard<std::mutex> control(control_);
  if (IsCapturing()) {
    StopDevice();
    std::lock_guard<std::mutex> guard(mutex_);
    capturing_ = false;
  }
  stopped_.Set();
}

bool CaptureDevice::IsCapturing() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return capturing_;
}

u32 CaptureDevice::ReadPosition() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return position_;
}

CaptureDevice::WaitResult CaptureDevice::Wait(u32 timeout_ms) {
  // The stop first: once stopped, every wait returns at once.
  switch (WaitAny({&stopped_, &notify_}, timeout_ms)) {
    case 0:
      return WaitResult::kStopped;
    case 1:
      return WaitResult::kBlock;
    default:
      return WaitResult::kTimeout;
  }
}

void CaptureDevice::Deliver(const u8* data, u32 length) {
  u32 completed = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const u32 n = size();
    if (n == 0 || block_bytes_ == 0) return;
    for (u32 done = 0; done < length;) {
      const u32 part = std::min(length - done, n - position_);
      std::memcpy(bytes_.data() + position_, data + done, part);
      // Counts the block ends passed: with blocks of 100, position 250 and a part of 150, (50 +
      // 150) / 100 = 2. The ring is a whole number of blocks, so its end is a block end too.
      completed += (position_ % block_bytes_ + part) / block_bytes_;
      done += part;
      position_ = (position_ + part) % n;
    }
  }
  // Set once however many blocks were completed, so a reader must go by ReadPosition and not count
  // wake-ups.
  if (completed > 0) notify_.Set();
}

}  // namespace vx
