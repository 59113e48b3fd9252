// CDSoundCapture: records PCM from a capture device (the microphone by default) into a ring of
// 25 blocks of about 40 ms and hands whole blocks, in ring order, to a callback on a thread of
// its own. A span that wraps the ring end comes as two calls. It knows nothing of codecs or
// networks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vx/sound.h"
#include "vx/thread.h"
#include "vx/types.h"

namespace vx {

class CDSoundCapture {
 public:
  // (format of the object, captured bytes, byte count, user value). The bytes are valid during
  // the call only; the count is a whole number of blocks.
  using PcmCallback = void (*)(const WaveFormatEx* format, const u8* data, u32 length,
                               std::uintptr_t user);
  // Where objects made with the default device get theirs; tests install a PCM-file device.
  using DeviceSource = std::function<std::unique_ptr<CaptureDevice>(const char* device_name)>;

  static constexpr u32 kBlocks = 25;

  // The capture device of that name, or the default microphone (null). Without a device
  // SetFormat and Start give 0.
  explicit CDSoundCapture(const char* device_name = nullptr);
  // On the given device (null: none).
  explicit CDSoundCapture(std::unique_ptr<CaptureDevice> device);
  virtual ~CDSoundCapture();
  CDSoundCapture(const CDSoundCapture&) = delete;
  CDSoundCapture& operator=(const CDSoundCapture&) = delete;

  // 1, or 0 without a device or when rate x block align is 0.
  int SetFormat(u32 samples_per_sec, u16 channels, u16 bits_per_sample);
  // Builds the ring, starts the thread and the capture: 1, or 0 (then nothing runs).
  int Start(PcmCallback callback, std::uintptr_t user);
  // Stops the thread, then the device; the callback is never called afterwards. 1.
  int Stop();

  // Hands out what whole blocks lie between the read offset and the device's read position;
  // false when there is no ring. Called by the capture thread.
  bool ReadCaptured();

  bool HasDevice() const { return device_ != nullptr; }
  bool ThreadRunning() const { return thread_.Joinable(); }
  const WaveFormatEx& format() const { return format_; }
  u32 buffer_size() const { return buffer_size_; }
  u32 block_size() const { return block_size_; }
  u32 read_offset() const { return read_offset_; }

  // Null restores the SDL microphone.
  static void SetDeviceSource(DeviceSource source);

 private:
  bool BuildBuffer();
  bool StartThread();
  void StopThread();
  void CaptureThread(Thread& self);

  PcmCallback callback_ = nullptr;
  std::uintptr_t user_ = 0;
  WaveFormatEx format_{};
  u32 buffer_size_ = 0;
  u32 block_size_ = 0;
  u32 read_offset_ = 0;
  std::unique_ptr<CaptureDevice> device_;
  bool buffer_ = false;       // the ring is built (the device's Start succeeded)
  std::vector<u8> scratch_;   // what one wake-up hands out, copied so the device never waits
  Thread thread_;
};

}  // namespace vx
