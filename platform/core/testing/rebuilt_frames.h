// Frames rebuilt from a device client's stream: a locked list of whole frames, and the
// rebuilding from a library's stream callback, whose frames come as fragments of at most 1300
// bytes behind a packet header ({first_fragment, fragment_index, data_length, frame{video_length,
// audio_length ...}}), as the network and relay libraries both deliver them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vx::testing {

// The device simulator (tests/sim/devsim_stream.py) stamps frame n of its clip 1000 + 40 n ms.
constexpr uint32_t DevSimStamp(std::size_t n) { return uint32_t(1000 + 40 * n); }

// Whole frames as they came, under a lock; Write puts them one after another in a file.
struct FrameList {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> frames;

  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  std::string Write(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames) out.write(reinterpret_cast<const char*>(f.data()), long(f.size()));
    return path;
  }
};

template <class Handle, class PacketHeader>
struct RebuiltFrames : FrameList {
  using FrameHead = decltype(PacketHeader::frame);

  std::condition_variable changed;
  std::vector<uint8_t> current;
  uint32_t expected = 0;
  std::vector<FrameHead> heads;
  Handle channel = nullptr;
  bool wrong_channel = false;
  // What the callback does besides (for the close-from-callback case).
  std::function<void(Handle)> also;

  static void Callback(Handle channel, const PacketHeader* p, uintptr_t user) {
    auto* self = reinterpret_cast<RebuiltFrames*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (channel != self->channel) self->wrong_channel = true;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(p + 1);
    if (p->first_fragment) {
      self->current.clear();
      self->expected = uint32_t(p->frame.video_length) + p->frame.audio_length;
      self->heads.push_back(p->frame);
    }
    if (p->fragment_index * 1300u == self->current.size())
      self->current.insert(self->current.end(), data, data + p->data_length);
    if (self->expected && self->current.size() == self->expected) {
      self->frames.push_back(self->current);
      self->current.clear();
      self->expected = 0;
      self->changed.notify_all();
    }
    if (self->also) self->also(channel);
  }
  bool WaitFrames(std::size_t n, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return frames.size() >= n; });
  }
  // Whether the last frame begun carries this stamp and came whole: on a stream in order, the
  // clip whose last frame it is has come to its end.
  bool EndsWith(uint32_t timestamp) {
    std::lock_guard<std::mutex> lock(mutex);
    return !heads.empty() && heads.back().timestamp == timestamp && expected == 0 && !frames.empty();
  }
  // A clip sent twice whose last frame carries this stamp has come to its end: the stamps went
  // back once (the second pass began) and the last frame begun is its last, whole. For
  // datagrams, whose end no library counts.
  bool WaitSecondPassEnd(uint32_t timestamp, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      bool wrapped = false;
      for (std::size_t i = 1; i < heads.size() && !wrapped; ++i)
        wrapped = heads[i].timestamp < heads[i - 1].timestamp;
      return wrapped && heads.back().timestamp == timestamp && expected == 0 && !frames.empty();
    });
  }
};

}  // namespace vx::testing
