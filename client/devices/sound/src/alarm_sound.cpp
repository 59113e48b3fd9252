/*
 * Loads a whole wave into one output ring and drives that ring. Create has to succeed before Load,
 * and Load before Play. Both Create and Load drop the earlier ring before they try anything that
 * can fail, so after a failure Play finds no ring and returns -1. A new ring is filled as a local
 * and becomes the member at the end.
 */
#include "alarm_sound/alarm_sound.h"

#include <algorithm>
#include <cstring>

#include "vx/trace.h"
#include "wave/wave_riff_file.h"

namespace vx {

CAlarmSound::CAlarmSound(SoundBackend& backend) : backend_(backend) {}

CAlarmSound::~CAlarmSound() { ReleaseSound(); }

int CAlarmSound::Create(WindowId window) {
  ReleaseSound();
  created_ = false;
  if (!backend_.Open()) return -1;
  created_ = true;
  window_ = window;
  return 0;
}

void CAlarmSound::ReleaseSound() {
  if (ring_) ring_->Stop();
  ring_.reset();
  length_ = 0;
}

int CAlarmSound::Load(const char16_t* name, u32* duration_ms) {
  if (!created_) return -1;
  ReleaseSound();
  if (!name) return -2;
  CWaveRiffFile reader;
  if (reader.OpenWide(name, nullptr, CWaveRiffFile::kRead) != kWaveOk || reader.data_size() < 1)
    return -2;
  const WaveFormatEx& wave = *reader.format();
  if (wave.channels < 1 || wave.samples_per_sec < 1 || wave.bits_per_sample < 1) return -10;
  // The output plays integer PCM only; other tags are refused before any buffer is made.
  if (wave.format_tag != kWaveFormatPcm) return -3;
  const PcmFormat format{wave.samples_per_sec, wave.channels, wave.bits_per_sample};
  // A ring holds whole sample frames: a stray last byte is not played.
  const u32 length = reader.data_size() - reader.data_size() % std::max(1u, format.BlockAlign());
  // One byte of 16-bit mono rounds down to length 0: no ring is requested and the result is -2,
  // not -3.
  std::unique_ptr<SoundRing> ring = length ? backend_.CreateRing(format, length) : nullptr;
  if (!ring) {
    VX_TRACE("alarm sound: no buffer for %u Hz, %u channels, %u bits, %u bytes\n",
             format.rate, unsigned{format.channels}, unsigned{format.bits}, length);
    return length ? -3 : -2;
  }
  // Counted from the unrounded data size: 9999 bytes at 16000 a second give 624 ms. Below 8 bits a
  // second this is 0, hence the test before dividing.
  const u64 bytes_per_second = u64{format.rate} * format.channels * format.bits / 8;
  const u32 duration =
      bytes_per_second ? static_cast<u32>(u64{reader.data_size()} * 1000 / bytes_per_second) : 0;

  RingSpan span = ring->Lock(0, length);
  if (span) {
    u32 read = 0;
    if (reader.Reset() == kWaveOk && reader.Read(span.size1, span.data1, &read) == kWaveOk) {
      // What the file did not supply stays silence.
      std::memset(span.data1 + read, format.SilenceByte(), span.size1 - read);
    }
    span.Unlock();
  }
  ring_ = std::move(ring);
  length_ = length;
  if (duration_ms) *duration_ms = duration;
  return 0;
}

int CAlarmSound::Play(int loop) {
  if (!ring_) return -1;
  // Stopped and rewound first, so Play during playback starts over.
  ring_->Stop();
  ring_->SetPlayCursor(0);
  ring_->Play(loop != 0);
  return 0;
}

int CAlarmSound::Stop() {
  if (ring_) ring_->Stop();
  return 0;
}

}  // namespace vx
