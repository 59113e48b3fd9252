// What the stream relay tests share: the H.264 clip cut into frames, a host thread feeding them
// with RELAYHUB_SendOneFrame, ffmpeg's framemd5 of a file, and the
// drop counters of a relay channel (these programs link the library's code in, not its
// shared object, so they can read them).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "framemd5.h"
#include "h264_units.h"
#include "host_backend.h"
#include "stream_clips.h"
#include "test_host.h"

namespace relay_test {

using vx::sim::ClipDir;
using vx::testing::FrameMd5;

inline std::string Temp(const std::string& name) {
  return "/tmp/vx_relay_" + std::to_string(getpid()) + "_" + name;
}

struct ClipFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

// The 352 x 288 clip of 50 frames (libx264, no B-frames, a key frame every 25), one frame per
// access unit.
inline std::vector<ClipFrame> ClipFrames() {
  std::ifstream in(ClipDir() + "/stream.h264", std::ios::binary);
  std::vector<uint8_t> clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ClipFrame> frames;
  for (const auto& u : vx::h264_units::SplitAtDelimiters(clip.data(), clip.size()))
    frames.push_back({std::vector<uint8_t>(clip.begin() + long(u.begin), clip.begin() + long(u.end)),
                      u.key});
  return frames;
}

inline std::vector<std::string> Repeated(const std::vector<std::string>& sums, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), sums.begin(), sums.end());
  return out;
}

struct FeedResult {
  uint32_t frames = 0;
  uint32_t packets = 0;
  double slowest_ms = 0;  // the longest RELAYHUB_SendOneFrame
};

// Feeds the clip `times` over to channel of session, frame n stamped 1000 + 40 n (n counted on
// from `after`'s frames), with pause_us between frames.
inline FeedResult Feed(RELAYHUB_HANDLE session, uint32_t channel, const std::vector<ClipFrame>& clip,
                       int times, int pause_us, const FeedResult& after = {}) {
  FeedResult r = after;
  for (int t = 0; t < times; ++t) {
    for (const auto& f : clip) {
      const FrameHead16 head(1000 + 40 * r.frames, int32_t(f.data.size()), f.key, 0, 352, 288);
      const auto began = std::chrono::steady_clock::now();
      RELAYHUB_SendOneFrame(session, head.bytes, f.data.data(), 7, channel);
      const double ms = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - began).count();
      r.slowest_ms = std::max(r.slowest_ms, ms);
      ++r.frames;
      r.packets += uint32_t((f.data.size() + 1299) / 1300);
      if (pause_us) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    }
  }
  return r;
}

// What the relay channel (channel, channel id) of a session has dropped.
inline vx::RelayDrops Drops(RELAYHUB_HANDLE session, uint32_t channel, uint32_t channel_id) {
  int error = 0;
  auto s = vx::relay::FindSession(session, &error);
  return s ? s->drops(channel, channel_id) : vx::RelayDrops{};
}

inline std::string Q(const std::string& s) { return "\"" + s + "\""; }

}  // namespace relay_test
