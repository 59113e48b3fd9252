// What the device-client tests share: clips and ffmpeg's framemd5 of them, and channels whose
// frames are rebuilt from the stream callback.
#pragma once

#include <unistd.h>

#include <string>

#include "RelayHubSDK.h"
#include "eventually.h"
#include "framemd5.h"
#include "rebuilt_frames.h"
#include "stream_clips.h"

namespace relay_test {

inline std::string Q(const std::string& s) { return "\"" + s + "\""; }

using vx::sim::ClipDir;
using vx::testing::FrameMd5;
using vx::testing::WaitUntil;

inline std::string Temp(const std::string& name) {
  return std::string("/tmp/vx_relaydev_") + std::to_string(getpid()) + "_" + name;
}

// Frames rebuilt from the stream callback's fragments, in the order they came.
using Rebuilt = vx::testing::RebuiltFrames<RELAYHUB_HANDLE, RELAYHUB_PACKETHEADER>;

inline RELAYHUB_CHANNELREQUEST Request(uint32_t transport) {
  RELAYHUB_CHANNELREQUEST r{};
  r.size = 28;
  r.transport = transport;
  return r;
}

// Opens channel of server as request asks and has its fragments rebuilt (when rebuilt is set).
inline int OpenRebuilt(RELAYHUB_HANDLE server, uint32_t channel, RELAYHUB_CHANNELREQUEST request,
                       Rebuilt* rebuilt, RELAYHUB_HANDLE* out) {
  const int result = RELAYHUB_OpenChannel(server, channel, &request, out);
  if (result != 0 || !rebuilt) return result;
  return RELAYHUB_SetNetStreamCallback(*out, &Rebuilt::Callback,
                                       reinterpret_cast<uintptr_t>(rebuilt));
}

}  // namespace relay_test
