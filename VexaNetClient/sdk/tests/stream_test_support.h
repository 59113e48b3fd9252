// What the stream link tests share: the library's stream exports, frames rebuilt from the
// stream callback, the message callback's notices, ffmpeg's framemd5 of a file.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "net_sdk_library.h"
#include "command_output.h"

namespace {

std::string Run(const std::string& command) { return vx::testing::CommandOutput(command); }

std::string ClipDir() {
  static const std::string dir = [] {
    const char* bin = std::getenv("VX_BINARY_DIR");
    std::string d = std::string(bin ? bin : "/tmp") + "/tests/sim/clips";
    std::system(("bash " VX_STREAM_CLIP_SCRIPT " " + d).c_str());
    return d;
  }();
  return dir;
}

// The checksum column of ffmpeg's framemd5 of the packets it reads from a file, or with decode
// of the pictures it decodes from them.
inline std::vector<std::string> FrameMd5(const std::string& file, const std::string& format = "",
                                  bool decode = false) {
  const std::string in = format.empty() ? "" : "-f " + format + " ";
  const std::string out = Run("ffmpeg -nostdin -v error " + in + "-i '" + file + "' " +
                              (decode ? "" : "-c copy ") + "-f framemd5 - 2>/dev/null");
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

// Waits (real time) for a condition another thread brings about.
template <class Fn>
bool WaitUntil(Fn&& done, uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(5000);
  }
  return true;
}

inline std::string Temp(const std::string& name) {
  return std::string("/tmp/vx_stream_") + std::to_string(getpid()) + "_" + name;
}

struct StreamExports {
  explicit StreamExports(Library& lib)
      : open_server(NET_FN(lib, VEXANET_OpenServer)),
        close_server(NET_FN(lib, VEXANET_CloseServer)),
        reg(NET_FN(lib, VEXANET_RegServerMsgCallback)),
        av_ex(NET_FN(lib, VEXANET_GetAVInfoEx)),
        open(NET_FN(lib, VEXANET_OpenChannel)),
        close(NET_FN(lib, VEXANET_CloseChannel)),
        callback(NET_FN(lib, VEXANET_SetNetStreamCallback)),
        received(NET_FN(lib, VEXANET_GetReceivedData)),
        av(NET_FN(lib, VEXANET_GetAVInfo)),
        start_record(NET_FN(lib, VEXANET_StartRecord)),
        stop_record(NET_FN(lib, VEXANET_StopRecord)),
        record_info(NET_FN(lib, VEXANET_GetRecordInfo)) {}
  bool complete() const {
    return open_server && close_server && reg && av_ex && open && close && callback &&
           received && av && start_record && stop_record && record_info;
  }
  decltype(VEXANET_OpenServer)* open_server;
  decltype(VEXANET_CloseServer)* close_server;
  decltype(VEXANET_RegServerMsgCallback)* reg;
  decltype(VEXANET_GetAVInfoEx)* av_ex;
  decltype(VEXANET_OpenChannel)* open;
  decltype(VEXANET_CloseChannel)* close;
  decltype(VEXANET_SetNetStreamCallback)* callback;
  decltype(VEXANET_GetReceivedData)* received;
  decltype(VEXANET_GetAVInfo)* av;
  decltype(VEXANET_StartRecord)* start_record;
  decltype(VEXANET_StopRecord)* stop_record;
  decltype(VEXANET_GetRecordInfo)* record_info;
};

// Frames rebuilt from the stream callback's fragments, in the order they came.
struct Rebuilt {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> current;
  uint32_t expected = 0;
  std::vector<VEXANET_FRAMEHEAD> heads;
  VEXANET_HANDLE channel = nullptr;
  bool wrong_channel = false;
  // What the callback does besides (for the close-from-callback case).
  std::function<void(VEXANET_HANDLE)> also;

  static void Callback(VEXANET_HANDLE channel, const VEXANET_PACKETHEADER* p, uintptr_t user) {
    auto* self = reinterpret_cast<Rebuilt*>(user);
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

struct Messages {
  std::mutex mutex;
  std::condition_variable arrived;
  struct Message {
    uint32_t code, value;
    std::vector<uint8_t> data;
  };
  std::vector<Message> list;
  static void Callback(VEXANET_HANDLE, uint32_t code, uint32_t value, const void* data,
                       uint32_t length, uintptr_t user) {
    auto* self = reinterpret_cast<Messages*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    self->list.push_back({code, value, std::vector<uint8_t>(bytes, bytes + (data ? length : 0))});
    self->arrived.notify_all();
  }
  std::size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (auto& m : list) n += m.code == code;
    return n;
  }
  bool WaitFor(uint32_t code, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (auto& m : list)
        if (m.code == code) return true;
      return false;
    });
  }
};

}  // namespace
