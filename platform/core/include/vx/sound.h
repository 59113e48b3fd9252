// Sound output and capture, in place of DirectSound and DirectSoundCapture.
//
// Output: a SoundRing is a looping buffer of PCM bytes that a device plays from its play
// cursor on, wrapping at the end, for as long as it plays; the writer puts sound ahead of the
// cursor through Lock (or Write / Fill). Volume is attenuation in hundredths of a decibel
// (-10000..0) applied to the samples as they are played. Rings come from a SoundBackend: the
// SDL backend plays on the sound device (SDL_AUDIODRIVER=disk makes SDL write what was played to
// SDL_DISKAUDIOFILE instead); the fake backend plays only when a test calls Advance, so cursors
// move exactly as the test says.
//
// Capture: a CaptureDevice records into a looping buffer of whole blocks and sets its
// notification event each time a block is complete; the reader locks what lies between its own
// offset and ReadPosition(). Backends: SDL capture (the microphone) and PCM fed from a file or
// memory at the real-time pace of the format.
//
// The SDL audio subsystem is one per process; every ring and capture device opens a device of
// its own on it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vx/event.h"
#include "vx/types.h"

namespace vx {

// Integer PCM: 8-bit unsigned or 16-bit signed native-endian samples, channels interleaved.
struct PcmFormat {
  u32 rate = 0;
  u16 channels = 0;
  u16 bits = 0;

  u32 BlockAlign() const { return u32{channels} * bits / 8; }
  u32 BytesPerSecond() const { return rate * BlockAlign(); }
  u8 SilenceByte() const { return bits == 8 ? 0x80 : 0x00; }
  // 8 or 16 bits, 1..8 channels, 100..200000 Hz.
  bool Valid() const;
  bool operator==(const PcmFormat&) const = default;
};

// The 18-byte wave format record of RIFF files and capture callbacks (WAVEFORMATEX), packed.
// For format tag 1 (PCM) extra_size is 0 and files store only the first 16 bytes.
#pragma pack(push, 1)
struct WaveFormatEx {
  u16 format_tag;
  u16 channels;
  u32 samples_per_sec;
  u32 avg_bytes_per_sec;
  u16 block_align;
  u16 bits_per_sample;
  u16 extra_size;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);
static_assert(offsetof(WaveFormatEx, channels) == 2);
static_assert(offsetof(WaveFormatEx, samples_per_sec) == 4);
static_assert(offsetof(WaveFormatEx, avg_bytes_per_sec) == 8);
static_assert(offsetof(WaveFormatEx, block_align) == 12);
static_assert(offsetof(WaveFormatEx, bits_per_sample) == 14);
static_assert(offsetof(WaveFormatEx, extra_size) == 16);
constexpr u32 kWaveFormatPcmBytes = 16;  // what a PCM "fmt " chunk holds
constexpr u16 kWaveFormatPcm = 1;

// Tag 1 with block align = channels x bits / 8 and average bytes = rate x block align.
WaveFormatEx PcmWaveFormat(u32 rate, u16 channels, u16 bits);

constexpr i32 kVolumeSilent = -10000;  // -100 dB
constexpr i32 kVolumeFull = 0;         // 0 dB, samples played unchanged

// A locked span of a ring: one part, or two when it wraps round the end of the buffer. The
// ring's lock is held until Unlock or destruction, and the device waits for it meanwhile, so
// keep a span only while copying.
class RingSpan {
 public:
  RingSpan() = default;
  RingSpan(RingSpan&&) = default;
  RingSpan& operator=(RingSpan&&) = default;

  explicit operator bool() const { return lock_.owns_lock(); }
  void Unlock();

  u8* data1 = nullptr;
  u32 size1 = 0;
  u8* data2 = nullptr;  // null when the span does not wrap
  u32 size2 = 0;

 private:
  friend class PcmRing;
  std::unique_lock<std::mutex> lock_;
};

// A looping buffer of PCM bytes; the common part of output rings and capture devices.
class PcmRing {
 public:
  virtual ~PcmRing() = default;
  PcmRing(const PcmRing&) = delete;
  PcmRing& operator=(const PcmRing&) = delete;

  const PcmFormat& format() const { return format_; }
  u32 size() const { return static_cast<u32>(bytes_.size()); }

  // Locks length bytes from offset on, wrapping. An empty span when offset >= size, length is 0
  // or length > size.
  RingSpan Lock(u32 offset, u32 length);
  // Copies into the ring through Lock; false when the span is refused.
  bool Write(u32 offset, const void* data, u32 length);
  bool Fill(u32 offset, u32 length, u8 value);

 protected:
  PcmRing() = default;
  // Sets the format and a buffer of size bytes of silence.
  void Reset(const PcmFormat& format, u32 size);

  mutable std::mutex mutex_;  // guards bytes_ and the cursors of subclasses
  std::vector<u8> bytes_;
  PcmFormat format_;
};

// An output buffer, played in a loop.
class SoundRing : public PcmRing {
 public:
  ~SoundRing() override = default;

  // Starts playing from the play cursor on, looping; false when the device refuses. Played once
  // (looping false), the ring stops by itself at its end, the play cursor back at 0.
  bool Play(bool looping = true);
  // Stops where it is; the cursors stay.
  void Stop();
  bool IsPlaying() const;

  // Offset of the next byte the device takes.
  u32 PlayCursor() const;
  // Offset from which writing is safe: the play cursor plus what the device may already have
  // taken in one go.
  u32 WriteCursor() const;
  // Moves the play cursor, rounded down to a whole sample frame; false when offset >= size.
  bool SetPlayCursor(u32 offset);

  // False outside kVolumeSilent..kVolumeFull (the volume stays).
  bool SetVolume(i32 hundredths_db);
  i32 Volume() const;

  // The device's side: fills out with length bytes from the play cursor on, volume applied, and
  // moves the cursor; silence while not playing (the cursor stays).
  void Render(u8* out, u32 length);

 protected:
  SoundRing(const PcmFormat& format, u32 size, u32 lead);
  // Device hooks around the playing flag, called without mutex_ held.
  virtual bool StartDevice() { return true; }
  virtual void StopDevice() {}

 private:
  // Lock order: control_, then the ring's mutex_ (never held over a device call).
  std::mutex control_;  // serialises Play and Stop with their device calls
  u32 play_ = 0;
  u32 lead_ = 0;
  bool playing_ = false;
  bool looping_ = true;
  i32 volume_ = kVolumeFull;
  float gain_ = 1.0f;
};

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // Makes the device layer ready; false when there is no sound here. Idempotent.
  virtual bool Open() = 0;
  // A stopped ring of size bytes of silence with its cursors at 0 and full volume; null for an
  // invalid format, a size that is 0 or not whole sample frames, or when the device refuses.
  virtual std::unique_ptr<SoundRing> CreateRing(const PcmFormat& format, u32 size) = 0;
};

// The sound device through SDL; one per process.
SoundBackend& SdlSoundBackend();
// What products use by default: SdlSoundBackend().
SoundBackend& DefaultSoundBackend();

// A capture buffer of whole blocks, filled in a loop.
class CaptureDevice : public PcmRing {
 public:
  enum class WaitResult { kBlock, kStopped, kTimeout };

  ~CaptureDevice() override = default;

  // Captures format into a looping buffer of blocks x block_bytes bytes of silence, read
  // position 0; a running capture is stopped first. False for an invalid format, a block that is
  // not whole sample frames, a count of 0, or when the device refuses.
  bool Start(const PcmFormat& format, u32 block_bytes, u32 blocks);
  // Stops capturing and wakes every Wait; the buffer stays. Idempotent.
  void Stop();
  bool IsCapturing() const;

  // Offset up to which the buffer holds captured bytes (the next byte to be captured).
  u32 ReadPosition() const;
  u32 block_bytes() const { return block_bytes_; }
  // Auto-reset; set each time the capture completes a block. Owners may set it to wake a reader.
  Event& notification() { return notify_; }
  // Until a block completes, the capture stops, or timeout_ms (kInfinite: no limit).
  WaitResult Wait(u32 timeout_ms = kInfinite);

 protected:
  CaptureDevice() = default;
  // Device hooks, called without mutex_ held; StopDevice returns only once Deliver can no longer
  // be called.
  virtual bool StartDevice() = 0;
  virtual void StopDevice() = 0;
  // The device's side: appends captured bytes at the read position, wrapping, and notifies each
  // block completed.
  void Deliver(const u8* data, u32 length);

 private:
  // Lock order: control_, then the ring's mutex_ (never held over a device call).
  std::mutex control_;  // serialises Start and Stop
  u32 position_ = 0;
  u32 block_bytes_ = 0;
  bool capturing_ = false;
  Event notify_{Event::Reset::Auto};
  Event stopped_{Event::Reset::Manual, true};
};

// The default microphone, or the SDL capture device of that name; null when SDL has no capture.
std::unique_ptr<CaptureDevice> OpenSdlCapture(const char* device_name = nullptr);
// Captures pcm, one block per block's worth of real time; after the last (silence-padded) block
// nothing more comes.
std::unique_ptr<CaptureDevice> OpenPcmCapture(std::vector<u8> pcm);
// The same from the raw PCM of a file; null when it cannot be read.
std::unique_ptr<CaptureDevice> OpenPcmFileCapture(const std::string& path);

}  // namespace vx
