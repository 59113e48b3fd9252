// What the device-client tests share: clips and ffmpeg's framemd5 of them, and frames rebuilt
// from the stream callback.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "command_output.h"

namespace relay_test {

inline std::string Q(const std::string& s) { return "\"" + s + "\""; }

inline std::string ClipDir() {
  static const std::string dir = [] {
    const char* bin = std::getenv("VX_BINARY_DIR");
    std::string d = std::string(bin ? bin : "/tmp") + "/tests/sim/clips";
    std::system(("bash " VX_STREAM_CLIP_SCRIPT " " + d).c_str());
    return d;
  }();
  return dir;
}

inline std::string Temp(const std::string& name) {
  return std::string("/tmp/vx_relaydev_") + std::to_string(getpid()) + "_" + name;
}

// The checksum column of ffmpeg's framemd5 of the packets of a file.
inline std::vector<std::string> FrameMd5(const std::string& file, const std::string& format) {
  const std::string out =
      vx::testing::CommandOutput("ffmpeg -nostdin -v error -f " + format + " -i '" + file +
                                 "' -c copy -f framemd5 - 2>/dev/null");
  std::vector<std::string> sums;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 2));
    start = end + 1;
  }
  return sums;
}

template <class Fn>
bool WaitUntil(Fn&& done, uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Frames rebuilt from the stream callback's fragments, in the order they came.
struct Rebuilt {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> current;
  uint32_t expected = 0;

  static void Callback(RELAYHUB_HANDLE, const RELAYHUB_PACKETHEADER* p, uintptr_t user) {
    auto* self = reinterpret_cast<Rebuilt*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(p + 1);
    if (p->first_fragment) {
      self->current.clear();
      self->expected = uint32_t(p->frame.video_length) + p->frame.audio_length;
    }
    if (p->fragment_index * 1300u == self->current.size())
      self->current.insert(self->current.end(), data, data + p->data_length);
    if (self->expected && self->current.size() == self->expected) {
      self->frames.push_back(self->current);
      self->current.clear();
      self->expected = 0;
      self->changed.notify_all();
    }
  }
  bool WaitFrames(std::size_t n, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return frames.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  std::string Write(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames) out.write(reinterpret_cast<const char*>(f.data()), f.size());
    return path;
  }
};

inline RELAYHUB_CHANNELREQUEST Request(uint32_t transport) {
  RELAYHUB_CHANNELREQUEST r{};
  r.size = 28;
  r.transport = transport;
  return r;
}

}  // namespace relay_test
