// The live benches' shared input and peer: a moving D1 H.264 clip at 25 fps cut into access
// units, fed in real time by one thread a stream, and the in-process peer that joins each frame
// on the feeding thread and hands it to a decoding thread of the stream's own, which decodes it
// with libavcodec (one thread) and converts every picture to RGB32 with libswscale.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vx/types.h"

namespace vx::bench {

using Clock = std::chrono::steady_clock;
constexpr int kD1Width = 704, kD1Height = 576;
constexpr auto kFrameInterval = std::chrono::milliseconds(40);

struct Unit {
  std::vector<u8> bytes;
  bool key;
};

// dir/d1_<seconds>s.h264: ffmpeg's moving test picture, x264 at 2 Mbit/s, a key every 2 s, an
// access unit delimiter before each frame; made once. Empty when ffmpeg cannot make it.
std::string D1Clip(const std::string& dir, int seconds);
// The clip's access units; empty when it cannot be read or does not start with a key frame.
std::vector<Unit> ReadUnits(const std::string& clip);

double CpuSeconds(const rusage& r);
double ProcessCpuSeconds();

// Sleeps until a frame's slot and counts how late the feeding thread woke.
void WaitForSlot(Clock::time_point slot, long& late, double& max_late_ms);

// Runs one feeding thread a stream, the streams spread over one frame interval as independent
// cameras would be; the process's CPU from the first slot until every feeder returned, per
// second of video fed (not per second of wall: a side that falls behind and catches up after
// its last slot would otherwise look cheaper), % of one core a stream.
template <class S, class FeedFn>
double RunFeeders(std::vector<std::unique_ptr<S>>& streams, FeedFn feed,
                  const std::vector<Unit>& units, long frames) {
  const int n = int(streams.size());
  const auto start = Clock::now() + std::chrono::milliseconds(100);
  std::vector<std::thread> feeders;
  for (int k = 0; k < n; ++k)
    feeders.emplace_back(feed, std::ref(*streams[std::size_t(k)]), std::cref(units), frames,
                         start + k * kFrameInterval / n);
  std::this_thread::sleep_until(start);
  const double cpu0 = ProcessCpuSeconds();
  for (std::thread& t : feeders) t.join();
  const double cpu = ProcessCpuSeconds() - cpu0;
  const double video = std::chrono::duration<double>(frames * kFrameInterval).count();
  return cpu / video / n * 100;
}

struct PeerFigures {
  double cpu_per_stream = 0;  // % of one core, per second of video
  long fed = 0, dropped = 0;
  long late = 0;  // pictures presented a whole interval or more after their frame was due
  double max_late_ms = 0;  // the latest presentation after its due time
};

// n streams of `frames` frames each through the in-process peer: its real time judged by when
// each picture is converted against its frame's slot, so a decoder that falls behind shows
// as late however punctually it is fed. False (with a message) when libavcodec's decoder
// cannot be opened.
bool RunDecodePeer(int n, const std::vector<Unit>& units, long frames, PeerFigures* figures);

}  // namespace vx::bench
