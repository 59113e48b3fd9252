// What the stream link tests share: the library's stream exports, frames rebuilt from the
// stream callback, the message callback's notices, ffmpeg's framemd5 of a file.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "net_sdk_library.h"
#include "command_output.h"
#include "eventually.h"
#include "framemd5.h"
#include "rebuilt_frames.h"
#include "stream_clips.h"

namespace {

// Gives the stream tests their common tools: a table of the library's exports, a collector for
// server messages, a deadlock guard and per-process temporary paths. StreamExports looks the
// functions up in a loaded Library, and complete() has to hold before a test calls through it.
// Messages is handed to the library as the user value of a callback; library threads append to its
// list under the mutex while the test counts or waits. This function returns what a shell command
// printed.
inline std::string Run(const std::string& command) { return vx::testing::CommandOutput(command); }

using vx::sim::ClipDir;

// Runs work on a thread of its own; a work that has not ended within ms is a deadlock, and the
// process cannot go on (its threads hold the locks).
inline void WithinOrAbort(const char* what, int ms, const std::function<void()>& work) {
  std::atomic<bool> done{false};
  // The worker uses done and work by reference. That holds because this function either joins it
  // or ends the process.
  std::thread worker([&] {
    work();
    done = true;
  });
  if (!vx::testing::WaitUntil([&] { return done.load(); }, ms)) {
    std::fprintf(stderr, "%s: still running after %d ms (deadlock)\n", what, ms);
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, which could block on the locks the stuck thread
    // holds; destroying the unjoined thread would call std::terminate.
    std::_Exit(3);
  }
  worker.join();
}
using vx::testing::FrameMd5;
using vx::testing::WaitUntil;

inline std::string Temp(const std::string& name) {
  // The process id keeps test processes running side by side from sharing a file: process 4242
  // gets /tmp/vx_stream_4242_igmp.pcap for igmp.pcap.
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
  // One null pointer means an export was not found, and calling through it would crash, so
  // fixtures assert this first.
  bool complete() const {
    return open_server && close_server && reg && av_ex && open && close && callback &&
           received && av && start_record && stop_record && record_info;
  }
  // decltype takes each signature from the public header, so a changed declaration breaks the
  // callers at compile time.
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
using Rebuilt = vx::testing::RebuiltFrames<VEXANET_HANDLE, VEXANET_PACKETHEADER>;

// Messages pile up in order of arrival and are not removed. The object must outlive the
// registration that carries its address.
struct Messages {
  std::mutex mutex;
  std::condition_variable arrived;
  struct Message {
    uint32_t code, value;
    std::vector<uint8_t> data;
  };
  std::vector<Message> list;
  // Static to fit the C callback type; the object comes back through user.
  static void Callback(VEXANET_HANDLE, uint32_t code, uint32_t value, const void* data,
                       uint32_t length, uintptr_t user) {
    auto* self = reinterpret_cast<Messages*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied so that a test can read them after the callback returns. Null data
    // gives an empty vector whatever the length: null with length 16 stores no bytes.
    self->list.push_back({code, value, std::vector<uint8_t>(bytes, bytes + (data ? length : 0))});
    self->arrived.notify_all();
  }
  std::size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (auto& m : list) n += m.code == code;
    return n;
  }
  // Looks through the whole list, so a message that came before the call satisfies it at once, and
  // the same message satisfies a second call. To wait for a further one, compare Count instead.
  bool WaitFor(uint32_t code, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested under the lock before sleeping and after each wakeup, so neither an
    // early message nor a spurious wakeup misleads it; on timeout its last value is returned.
    return arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (auto& m : list)
        if (m.code == code) return true;
      return false;
    });
  }
};

}  // namespace
