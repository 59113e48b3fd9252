// Live video through the device object: 16 D1 H.264 channels (25 fps, about 4 Mbit/s) from the
// device simulator, logged in and opened by CVexaDevice, each shown by its own player in a
// presenter window; against the network library's own view player on the same 16 streams of
// the same device (VEXANET_OpenChannel with the window, VEXANET_StartView). Prints the process
// CPU per stream (% of one core) of each and the ratio (target at most 1.1), the pictures shown
// per second, and the stream callback's time per packet, which is the display-lock hold of the
// device's fan-out (p50, p99, longest). The two alternate, median of 5 pairs with min and max.
// Usage: bench_device_live [seconds=10] [channels=16]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "devices/vexa_device.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "test_device.h"
#include "stream_clips.h"
#include "timing/paired.h"

namespace {

using Clock = std::chrono::steady_clock;
using vx::testing::RecordingPresenter;
using vx::testing::RecordingWindow;

// User plus system time of all threads in this process, so the decoding and drawing threads of
// either side count. Child processes are not included.
double ProcessCpuSeconds() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The stream callback timed: the device's callback runs the fan-out under the display lock.
VEXANET_STREAMCALLBACK g_device_callback = nullptr;
// The library's real setter, stored in main before a device exists; SetTimedCallback forwards to
// it.
decltype(&VEXANET_SetNetStreamCallback) g_set_callback = nullptr;
// Room for 4194304 samples is allocated up front, so storing one never allocates inside the
// callback being timed.
std::vector<float> g_hold_ns(1 << 22);
// Counts the samples offered, which may exceed the buffer; readers must clamp it to the buffer
// size.
std::atomic<std::size_t> g_holds{0};
std::atomic<bool> g_timing{false};

// Stands between the library and the device. The device's callback runs for each packet whether or
// not timing is on; the flag decides only if its duration is kept.
void TimedStream(VEXANET_HANDLE stream, const VEXANET_PACKETHEADER* packet, uintptr_t user) {
  const auto t0 = Clock::now();
  g_device_callback(stream, packet, user);
  if (g_timing.load(std::memory_order_relaxed)) {
    // fetch_add gives each call its own slot, so callbacks on several threads never write the same
    // element. Samples past the end are dropped.
    const std::size_t at = g_holds.fetch_add(1);
    if (at < g_hold_ns.size())
      g_hold_ns[at] = std::chrono::duration<float, std::nano>(Clock::now() - t0).count();
  }
}
// Takes the setter's place in the binding. The device's callback is stored before the wrapper is
// installed, so the wrapper has a target from its first packet. A null callback is passed on as
// null, which still clears it. One global serves all streams, so they must share one callback
// function.
int SetTimedCallback(VEXANET_HANDLE stream, VEXANET_STREAMCALLBACK callback, uintptr_t user) {
  g_device_callback = callback;
  return g_set_callback(stream, callback != nullptr ? &TimedStream : nullptr, user);
}

// The panes of one run: presenter i belongs to window i, and pictures are counted on the
// presenters whichever side draws them.
struct Panes {
  explicit Panes(int n) {
    for (int i = 0; i < n; ++i) {
      presenters.push_back(std::make_shared<RecordingPresenter>());
      windows.push_back(std::make_unique<RecordingWindow>(presenters.back()));
    }
  }
  long Shown() const {
    long n = 0;
    for (const auto& p : presenters) n += p->PresentCount();
    return n;
  }
  // The slowest pane decides: a total would hide a channel that never started.
  bool AllShowing(int at_least) const {
    for (const auto& p : presenters)
      if (p->PresentCount() < at_least) return false;
    return true;
  }
  // Members are destroyed in reverse order, so the windows go before this list of presenters.
  std::vector<std::shared_ptr<RecordingPresenter>> presenters;
  std::vector<std::unique_ptr<RecordingWindow>> windows;
};

// Polls every 10 ms. The condition is tested before the deadline, so one that already holds
// succeeds even with a wait of 0; a timeout can be noticed a sleep late.
template <typename F>
bool WaitFor(F done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct Figures {
  double cpu_per_stream = 0;  // % of one core
  double shown_per_second = 0;
};

// Takes differences between two readings, so work done before the call is left out. It divides by
// the measured time, as a sleep may overrun. Example: 8 CPU seconds over 10 s is 0.8 of a core, or
// 5% per stream with 16 channels.
Figures Measure(const Panes& panes, int channels, int seconds) {
  const long shown0 = panes.Shown();
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  Figures f;
  f.cpu_per_stream = (ProcessCpuSeconds() - cpu0) / wall / channels * 100.0;
  f.shown_per_second = double(panes.Shown() - shown0) / wall;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = vx::bench::Smoke();
  // A smoke run ignores the arguments and uses 1 second and 2 channels; otherwise the channel
  // count is capped at kMaxChannels.
  const int seconds = smoke ? 1 : (argc > 1 ? std::atoi(argv[1]) : 10);
  const int channels = smoke ? 2 : std::min(argc > 2 ? std::atoi(argv[2]) : 16, devices::kMaxChannels);

  const std::string clip = std::string(VX_BENCH_CLIP_DIR) + "/d1_25fps_4mbit.h264";
  if (!std::filesystem::exists(clip)) {
    // The clip is written under a name with the process id and renamed only after ffmpeg succeeds,
    // so an interrupted or parallel run cannot leave half a clip under the final name, which later
    // runs reuse. It lasts 20 s, or 500 frames, with no B-frames and a key frame at least every 50
    // frames.
    const std::string make =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=704x576:rate=25 -t 20 -c:v libx264 "
        "-preset veryfast -b:v 4M -maxrate 4M -bufsize 2M -g 50 -bf 0 -x264-params aud=1 -f h264 '" +
        clip + "." + std::to_string(::getpid()) + ".part' && mv -f '" + clip + "." +
        std::to_string(::getpid()) + ".part' '" + clip + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the D1 clip\n");
      return 1;
    }
  }
  vx::sim::PySimulator sim("devsim.py");
  if (!sim.running() ||
      !sim.Steer(R"({"cmd":"set","channels":)" + std::to_string(channels) + "}") ||
      !sim.Steer(vx::sim::StreamOrder(clip, 40, 1000000, R"(,"pace_clock":true,"width":704,"height":576)"))) {
    std::fprintf(stderr, "the device simulator did not start\n");
    return 1;
  }
  const vx::u16 port = vx::u16(sim.Port());

  const devices::VexaNetBinding* lib = devices::BindVexaNetClient(VX_NET_SDK_PATH);
  if (lib == nullptr) {
    std::fprintf(stderr, "libVexaNetClient.so could not be bound\n");
    return 1;
  }
  // A copy of the binding with one entry replaced. The library run calls the VEXANET functions
  // directly, so the wrapper times the device's side only.
  devices::VexaNetBinding timed = *lib;
  g_set_callback = lib->SetNetStreamCallback;
  timed.SetNetStreamCallback = &SetTimedCallback;

  // Ours: the device object and a player per channel.
  const auto run_device = [&](Figures& f) {
    devices::testing::RecordingHost host{vx::SystemClock()};
    Panes panes(channels);
    auto device = std::make_unique<devices::CVexaDevice>(timed, host, u"devsim", u"127.0.0.1",
                                                         port, false);
    for (int c = 0; c < channels; ++c) {
      devices::ChannelRequest r;
      r.channel = c;
      r.window = panes.windows[std::size_t(c)]->id();
      r.display = std::make_shared<std::atomic<devices::DisplayId>>(0);
      device->PostChannelRequest(r);
    }
    device->StartConnect(u"admin", u"secret");
    // Measuring starts once each pane has shown 25 pictures, a second of video at 25 fps, so login
    // and stream start-up stay out of the figures.
    if (!WaitFor([&] { return panes.AllShowing(25); }, 30000)) {
      std::fprintf(stderr, "the device's panes did not all show (%ld pictures)\n", panes.Shown());
      return false;
    }
    // Holds are recorded only during the measured stretch, not while connecting or closing.
    g_timing = true;
    f = Measure(panes, channels, seconds);
    g_timing = false;
    device.reset();
    return true;
  };

  // The peer: the library's own view of the same streams.
  const auto run_library = [&](Figures& f) {
    Panes panes(channels);
    VEXANET_HANDLE server = nullptr;
    if (VEXANET_OpenServer("devsim", "127.0.0.1", port, "admin", "secret", &server, 0, 0) != 0) {
      std::fprintf(stderr, "the library's login failed\n");
      return false;
    }
    std::vector<VEXANET_HANDLE> links;
    bool ok = true;
    // The loop stops at the first failure, but the clean-up below still runs for the channels
    // opened so far.
    for (int c = 0; c < channels && ok; ++c) {
      VEXANET_CHANNELREQUEST request{};
      request.size = 28;
      request.window = panes.windows[std::size_t(c)]->id();
      VEXANET_HANDLE link = nullptr;
      if (VEXANET_OpenChannel(server, c, &request, &link) != 0 || VEXANET_StartView(link) != 0) {
        std::fprintf(stderr, "the library's view of channel %d did not start\n", c);
        ok = false;
      }
      // The link is kept even when only StartView failed, since the channel is open by then and
      // must be closed.
      if (link) links.push_back(link);
    }
    if (ok && !WaitFor([&] { return panes.AllShowing(25); }, 30000)) {
      std::fprintf(stderr, "the library's views did not all show (%ld pictures)\n", panes.Shown());
      ok = false;
    }
    if (ok) f = Measure(panes, channels, seconds);
    // Undone in the reverse of the opening order: view, channel, then server. This also runs after
    // a failure, so the next run starts with no session left over.
    for (VEXANET_HANDLE link : links) {
      VEXANET_StopView(link);
      VEXANET_CloseChannel(link);
    }
    VEXANET_CloseServer(server);
    return ok;
  };

  std::vector<double> ours_cpu, peer_cpu, ours_shown, peer_shown;
  bool failed = false;
  const auto ours = [&] {
    Figures f;
    // The run stands first in the expression, so an earlier failure cannot short-circuit it away,
    // and failed stays set once it is true. A failed run still adds a figure of 0.
    failed = !run_device(f) || failed;
    ours_cpu.push_back(f.cpu_per_stream);
    ours_shown.push_back(f.shown_per_second);
    return f.cpu_per_stream;
  };
  const auto peer = [&] {
    Figures f;
    failed = !run_library(f) || failed;
    peer_cpu.push_back(f.cpu_per_stream);
    peer_shown.push_back(f.shown_per_second);
    return f.cpu_per_stream;
  };
  const std::vector<double> ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), ours, peer);
  // One failed run discards the whole result, before any figure is printed.
  if (failed) return 1;
  // The holds of all device runs are pooled, and the count is clamped because it goes on rising
  // when the buffer is full.
  std::vector<float> holds(g_hold_ns.begin(),
                           g_hold_ns.begin() + long(std::min(g_holds.load(), g_hold_ns.size())));
  std::sort(holds.begin(), holds.end());
  // Picks by rank from the sorted holds: with 1000 samples, 0.5 reads index 500 and 0.99 index
  // 990. The clamp keeps q = 1 in range, and no samples gives 0.
  auto at = [&](double q) {
    return holds.empty() ? 0.0 : double(holds[std::min(holds.size() - 1, std::size_t(q * double(holds.size())))]);
  };
  // The warming run of each side is left out of the figures.
  const auto show = [](const char* what, std::vector<double> v) {
    // The vector is passed by value, so only a copy loses its first run. It must hold at least one
    // run.
    v.erase(v.begin());
    const vx::bench::Spread sp = vx::bench::SpreadOf(v);
    std::printf("  %s: median %.2f (min %.2f, max %.2f, %d runs)\n", what, sp.median, sp.min, sp.max, sp.n);
  };
  std::printf("device live: %d D1 H.264 channels, 25 fps, %d s a run\n", channels, seconds);
  show("CVexaDevice, a player per channel, % of a core per stream", ours_cpu);
  show("CVexaDevice, pictures/s", ours_shown);
  show("the library's own view player, % of a core per stream", peer_cpu);
  show("the library's own view player, pictures/s", peer_shown);
  vx::bench::PrintRatio("device live CPU per stream ours/library view (<1: ours cheaper; target <= 1.1)", ratios);
  // Holds are stored in nanoseconds, so dividing by 1000 gives microseconds; the longest is the
  // last one after sorting.
  std::printf("  display-lock hold per packet (stream callback): p50 %.1f us, p99 %.1f us, "
              "longest %.1f us over %zu packets\n",
              at(0.5) / 1000, at(0.99) / 1000, holds.empty() ? 0.0 : holds.back() / 1000.0,
              holds.size());
  return 0;
}
