/*
 * Records PCM through a CaptureDevice and passes it on in whole blocks. SetFormat must succeed
 * before Start, which has the device build the ring and then launches the capture thread. That
 * thread sleeps until the device's notification, copies the new blocks into scratch_ and calls the
 * callback outside the device's lock. Format, offset and callback are shared without a lock of
 * their own, so the methods that change them end the thread first.
 */
#include "capture/dsound_capture.h"

#include <cstring>
#include <mutex>

#include "vx/trace.h"

namespace vx {

namespace {

std::mutex g_source_mutex;
CDSoundCapture::DeviceSource g_source;

std::unique_ptr<CaptureDevice> OpenDevice(const char* device_name) {
  {
    // The guard also covers the call of g_source, so the source cannot be replaced while it runs;
    // a source must not call SetDeviceSource itself, as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(g_source_mutex);
    if (g_source) return g_source(device_name);
  }
  return OpenSdlCapture(device_name);
}

}  // namespace

void CDSoundCapture::SetDeviceSource(DeviceSource source) {
  std::lock_guard<std::mutex> guard(g_source_mutex);
  g_source = std::move(source);
}

CDSoundCapture::CDSoundCapture(const char* device_name) : device_(OpenDevice(device_name)) {}

CDSoundCapture::CDSoundCapture(std::unique_ptr<CaptureDevice> device)
    : device_(std::move(device)) {}

CDSoundCapture::~CDSoundCapture() {
  // The thread waits on device_'s notification and reads its ring, so it has to end before the
  // device is freed.
  Stop();
  device_.reset();
}

int CDSoundCapture::SetFormat(u32 samples_per_sec, u16 channels, u16 bits_per_sample) {
  if (!device_) return 0;
  WaveFormatEx f = PcmWaveFormat(samples_per_sec, channels, bits_per_sample);
  // Multiplied in 64 bits, so a huge rate cannot wrap to 0 or hide a real 0.
  if (u64{samples_per_sec} * f.block_align == 0) return 0;
  // The running thread reads the ring by the old format: it ends first, and the next Start
  // builds the new ring (an empty ring size would otherwise reach its modulo).
  StopThread();
  format_ = f;
  buffer_size_ = 0;
  return 1;
}

bool CDSoundCapture::BuildBuffer() {
  if (format_.block_align == 0 || format_.avg_bytes_per_sec == 0) return false;
  // A 25th of a second, rounded down to whole sample frames: 12345 Hz mono 16-bit gives 24690 / 25
  // = 987, then 987 / 2 * 2 = 986.
  const u32 block = format_.avg_bytes_per_sec / kBlocks / format_.block_align * format_.block_align;
  if (block == 0) return false;
  if (buffer_) {
    device_->Stop();
    buffer_ = false;
  }
  const PcmFormat pcm{format_.samples_per_sec, format_.channels, format_.bits_per_sample};
  if (!device_->Start(pcm, block, kBlocks)) {
    VX_TRACE("capture: the device refused the capture buffer\n");
    return false;
  }
  block_size_ = block;
  buffer_size_ = block * kBlocks;
  read_offset_ = 0;
  scratch_.assign(buffer_size_, 0);
  buffer_ = true;
  return true;
}

int CDSoundCapture::Start(PcmCallback callback, std::uintptr_t user) {
  if (!device_) return 0;
  StopThread();
  if (!BuildBuffer()) return 0;
  callback_ = callback;
  user_ = user;
  if (!StartThread()) {
    device_->Stop();
    buffer_ = false;
    return 0;
  }
  return 1;
}

int CDSoundCapture::Stop() {
  if (!buffer_) return 1;
  StopThread();
  device_->Stop();
  return 1;
}

bool CDSoundCapture::StartThread() {
  StopThread();
  // Only a wake-up after the start counts.
  device_->notification().Reset();
  const bool started = thread_.Start([this](Thread& self) { CaptureThread(self); });
  VX_TRACE("DSoundCapture(%d): capture thread %p %s\n", __LINE__, static_cast<void*>(&thread_),
           started ? "started" : "not started");
  return started;
}

void CDSoundCapture::StopThread() {
  if (!thread_.Joinable()) return;
  thread_.Stop();
}

void CDSoundCapture::CaptureThread(Thread& self) {
  Event* events[] = {&self.StopEvent(), &device_->notification()};
  while (!self.StopRequested()) {
    // Index 1 is the notification; a stop event (index 0) goes back to the loop condition, which
    // ends the thread.
    if (WaitAny(events, 2, kInfinite) != 1) continue;
    if (!ReadCaptured()) return;
  }
}

bool CDSoundCapture::ReadCaptured() {
  if (!buffer_) {
    VX_TRACE("capture: no capture buffer\n");
    return false;
  }
  const u32 read = device_->ReadPosition();
  // A read position below the offset has wrapped: with a 16000-byte ring, offset 15360 and
  // position 1280 give 1280 + 16000 - 15360 = 1920, three blocks of 640.
  u32 available = read >= read_offset_ ? read - read_offset_ : read + buffer_size_ - read_offset_;
  const u32 take = available / block_size_ * block_size_;
  if (take == 0) return true;
  u32 first = 0;
  u32 second = 0;
  {
    RingSpan span = device_->Lock(read_offset_, take);
    if (!span) {
      VX_TRACE("capture: the lock failed\n");
      return false;
    }
    // Copied out at once: the device delivers into this ring under the same lock, and the
    // callback may take as long as a send does.
    std::memcpy(scratch_.data(), span.data1, span.size1);
    first = span.size1;
    if (span.data2) {
      std::memcpy(scratch_.data() + first, span.data2, span.size2);
      second = span.size2;
    }
  }
  if (callback_) callback_(&format_, scratch_.data(), first, user_);
  // After a first part that reaches the ring's end the modulo gives 0, where the second part
  // starts.
  read_offset_ = (read_offset_ + first) % buffer_size_;
  if (second) {
    if (callback_) callback_(&format_, scratch_.data() + first, second, user_);
    read_offset_ = (read_offset_ + second) % buffer_size_;
  }
  return true;
}

}  // namespace vx
