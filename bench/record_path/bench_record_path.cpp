// The record path of the device's input: fragments of 64 channels at 4 Mbit/s each through
// CDevice::InputChannelPacket with two sinks, the pre-alarm buffer and a recording cut at 1 MB,
// against the same fragment bytes gathered into 8000-byte blocks, a write() each, to one file per
// channel in the same folder. Both warm (files open, the pre-alarm buffers full), then alternating pairs, each side the same
// stream seconds. Prints the ratio of ns per fragment ours / the peer (below 1: ours cheaper),
// heap allocations on the record path per fragment (cuts, where files close and open, apart),
// and the display-lock hold per fragment (the whole call runs under it): p99, the longest, and
// the longest at a cut, beside the peer's longest fragment.
// Usage: bench_record_path [stream seconds per side=2] [channels=64]
#include <execinfo.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "counted_new.h"
#include "recording/local_recorder.h"
#include "recording/record_folders.h"
#include "temp_folder.h"
#include "test_device.h"
#include "timing/paired.h"
#include "vx/code_page.h"
#include "vx/event.h"
#include "vx/fourcc.h"
#include "vx/record_disks.h"
#include "vx/time.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// The receive thread's own allocations only (the one that calls InputChannelPacket); the sink
// and writer threads' are theirs.
thread_local bool t_receive_thread = false;
// Where the first ones come from; =cut traces every allocation of one cut instead.
const char* const g_trace_mode = std::getenv("BENCH_TRACE_ALLOCATIONS");
const bool g_trace = g_trace_mode != nullptr;
const bool g_trace_cut = g_trace && std::strcmp(g_trace_mode, "cut") == 0;
// Set while a fragment that is no cut goes in: the traced allocations are the ones counted
// against the target.
thread_local bool t_between_cuts = false;
thread_local bool t_traced_cut = false;  // the cut being traced
std::atomic<int> g_cuts_traced{0};
std::atomic<long> g_traced{0};
}  // namespace

void vx::testing::OnNew(std::size_t) {
  if (!t_receive_thread) return;
  if (!g_counting.load(std::memory_order_relaxed)) return;
  g_allocations.fetch_add(1);
  if ((g_trace && !g_trace_cut && t_between_cuts && g_traced.fetch_add(1) < 3) ||
      t_traced_cut) {
    void* frames[12];
    if (t_traced_cut) std::fprintf(stderr, "-- allocation %ld at a key frame\n", g_traced.fetch_add(1));
    g_counting = false;
    backtrace_symbols_fd(frames, backtrace(frames, 12), 2);
    g_counting = true;
  }
}

namespace {

using Clock = std::chrono::steady_clock;
using vx::u32;
using vx::u8;

constexpr u32 kFrameBytes = 20000;  // 25 a second: 4 Mbit/s
constexpr u32 kFramesPerSecond = 25;
constexpr u32 kGop = 50;

// One frame's fragments as a device sends them; payload bytes vary by frame.
std::vector<std::vector<u8>> FrameFragments(int channel, u32 frame) {
  std::vector<std::vector<u8>> out;
  for (u32 at = 0, index = 0; at < kFrameBytes; at += vx::kFragmentSize, ++index) {
    const u32 n = std::min<u32>(vx::kFragmentSize, kFrameBytes - at);
    std::vector<u8> p(sizeof(vx::StreamPacketHeader) + n, u8(frame * 7 + index));
    vx::StreamPacketHeader h{};
    h.first_fragment = at == 0;
    h.channel = u8(channel);
    h.data_length = vx::u16(n);
    h.fragment_index = index;
    h.frame.timestamp = frame * (1000 / kFramesPerSecond);
    h.frame.video_length = kFrameBytes;
    h.frame.width = 704;
    h.frame.height = 576;
    h.frame.key_frame = frame % kGop == 0;
    std::memcpy(p.data(), &h, sizeof h);
    out.push_back(std::move(p));
  }
  return out;
}

// Cleared while the warm-up holds every sink thread in its first call.
vx::Event g_sinks_free{vx::Event::Reset::Manual, true};

void NullSink(devices::DeviceId, const u8*, int, std::uintptr_t user) {
  g_sinks_free.Wait();
  ++*reinterpret_cast<long*>(user);
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  t_receive_thread = true;
  const bool smoke = vx::bench::Smoke();
  const u32 seconds = smoke ? 1 : (argc > 1 ? u32(std::max(1, std::atoi(argv[1]))) : 2);
  const int channels = smoke ? 4 : (argc > 2 ? std::atoi(argv[2]) : 64);
  const int pairs = vx::bench::Pairs();
  const int devices_needed = (channels + devices::kMaxChannels - 1) / devices::kMaxChannels;

  vx::testing::TempFolder home("bench-home"), disk("bench-disk");
  setenv("VEXA_HOME", home.Path().c_str(), 1);
  std::ofstream(home.File(vx::kRecordDiskMapFile)) << "[Disks]\nD=" << disk.Path() << "\n";

  vx::VirtualClock clock;
  devices::testing::RecordingHost host{clock};
  recording::RecordDisks disks;
  disks.SetSettings("D", false);
  recording::LocalRecorder recorder{host, disks};
  recorder.SetSettings({1, 60, 1, 120, true, 10});  // cut at 1 MB: every 2 s of stream
  host.recorder = &recorder;

  std::vector<std::unique_ptr<devices::testing::TestDevice>> devices;
  std::vector<long> sink_counts(std::size_t(channels) * 2, 0);
  for (int d = 0; d < devices_needed; ++d) {
    // A name as long as a tree's names are, past what a string holds in itself: a copy of it
    // at a cut would allocate.
    auto dev = std::make_unique<devices::testing::TestDevice>(
        host, false, u"bench recorder device " + vx::Utf8ToWide(std::to_string(d)));
    dev->channel_count = devices::kMaxChannels;
    dev->av_format.video_fourcc = vx::MakeFourCC('H', '2', '6', '4');
    dev->av_format.width = 704;
    dev->av_format.height = 576;
    dev->av_format.frame_rate = 25;
    if (dev->Login(u"u", u"p") != 0) {
      std::fprintf(stderr, "login failed\n");
      return 1;
    }
    devices.push_back(std::move(dev));
  }
  for (int c = 0; c < channels; ++c) {
    auto& dev = *devices[std::size_t(c / devices::kMaxChannels)];
    const int ch = c % devices::kMaxChannels;
    for (int s = 0; s < 2; ++s) {
      devices::DisplayId id = 0;
      dev.AddChannelDisplay(ch, 0, 1, &NullSink, nullptr,
                            reinterpret_cast<std::uintptr_t>(&sink_counts[std::size_t(c * 2 + s)]),
                            0, &id);
    }
    dev.Channel(ch).pending.manual = true;
    if (recorder.StartRecord(dev, ch) != 0) {
      std::fprintf(stderr, "channel %d does not record\n", c);
      return 1;
    }
  }

  // The stream: every channel's frames in turn, made before timing.
  const u32 frames = seconds * kFramesPerSecond;
  std::vector<std::vector<std::vector<u8>>> pattern;  // one GOP's frames, reused per channel
  for (u32 f = 0; f < kGop; ++f) pattern.push_back(FrameFragments(0, f));
  const std::size_t per_frame = pattern[0].size();
  std::vector<double> hold_ns;
  hold_ns.reserve(std::size_t(frames) * std::size_t(pairs) * std::size_t(channels) * per_frame);
  double longest_cut_ns = 0;
  std::vector<double> cut_ns;  // the first fragments of key frames: where files are cut
  long fragments = 0, cut_fragments = 0, allocations = 0, cut_allocations = 0;

  // The sink threads are given what real time gives them: a second of stream is served before
  // the next one comes. Fed unpaced, a background thread that the loaded machine starves would
  // hold ever more packets, and the receive thread's count would measure the machine's load.
  // The settling is left out of the time.
  std::chrono::nanoseconds settling{0};
  auto settle = [&] {
    if (!g_sinks_free.IsSet()) return;  // held on purpose in the warm-up
    const auto s0 = Clock::now();
    for (int c = 0; c < channels; ++c)
      devices[std::size_t(c / devices::kMaxChannels)]->SettleSinks(c % devices::kMaxChannels);
    settling += Clock::now() - s0;
  };
  auto run = [&](u32 from, u32 to, bool measure) {
    for (u32 f = from; f < to; ++f) {
      if (f % kFramesPerSecond == 0) settle();
      clock.Set(f * (1000 / kFramesPerSecond));
      for (int c = 0; c < channels; ++c) {
        auto& dev = *devices[std::size_t(c / devices::kMaxChannels)];
        const int ch = c % devices::kMaxChannels;
        for (const auto& frag : pattern[f % kGop]) {
          auto* h = reinterpret_cast<vx::StreamPacketHeader*>(const_cast<u8*>(frag.data()));
          h->channel = u8(ch);
          h->frame.timestamp = f * (1000 / kFramesPerSecond);
          const long before = g_allocations.load(std::memory_order_relaxed);
          t_between_cuts = !(h->frame.key_frame && h->first_fragment);
          // Every second key frame is a cut: two of them show one.
          t_traced_cut = g_trace_cut && measure && !t_between_cuts && g_cuts_traced.fetch_add(1) < 2;
          const auto t0 = Clock::now();
          dev.InputChannelPacket(frag.data(), int(frag.size()), dev.Channel(ch));
          t_between_cuts = t_traced_cut = false;  // the bench's own bookkeeping is not traced
          const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
          if (measure) {
            const long made = g_allocations.load(std::memory_order_relaxed) - before;
            hold_ns.push_back(ns);
            if (h->frame.key_frame && h->first_fragment) {
              longest_cut_ns = std::max(longest_cut_ns, ns);
              cut_ns.push_back(ns);
              cut_allocations += made;
              ++cut_fragments;
            } else {
              allocations += made;
            }
            ++fragments;
          }
        }
      }
    }
  };

  // The peer: the same fragment bytes gathered per channel into blocks of the recording's
  // 8000-byte packet, each block one write() to a file per channel in the folder, as the
  // recording writes its packets.
  constexpr std::size_t kBlock = 8000;
  std::vector<int> fds;
  std::vector<std::vector<u8>> blocks(static_cast<std::size_t>(channels), std::vector<u8>(kBlock));
  std::vector<std::size_t> filled(static_cast<std::size_t>(channels), 0);
  for (int c = 0; c < channels; ++c) {
    const std::string path = disk.File("plain_" + std::to_string(c) + ".bin");
    fds.push_back(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  }
  double peer_longest_ns = 0;
  bool peer_failed = false;
  auto peer_run = [&](u32 from, u32 to) {
    for (u32 f = from; f < to; ++f)
      for (int c = 0; c < channels; ++c)
        for (const auto& frag : pattern[f % kGop]) {
          const auto w0 = Clock::now();
          const auto* h = reinterpret_cast<const vx::StreamPacketHeader*>(frag.data());
          const u8* data = frag.data() + sizeof *h;
          std::size_t left = h->data_length;
          std::vector<u8>& block = blocks[std::size_t(c)];
          std::size_t& used = filled[std::size_t(c)];
          while (left > 0) {
            const std::size_t n = std::min(left, kBlock - used);
            std::memcpy(block.data() + used, data, n);
            used += n, data += n, left -= n;
            if (used == kBlock) {
              peer_failed |= ::write(fds[std::size_t(c)], block.data(), kBlock) != ssize_t(kBlock);
              used = 0;
            }
          }
          peer_longest_ns = std::max(
              peer_longest_ns, std::chrono::duration<double, std::nano>(Clock::now() - w0).count());
        }
  };

  // Both warm up 8 s of stream (files open, the pre-alarm buffers at their 2 MB cap). For one
  // second of it the sink threads are held, so every channel's hand-off holds a whole second
  // once, the most it holds afterwards: warm, its queue and spare buffers have their size.
  const u32 warm = smoke ? kGop : 4 * kGop;
  run(0, warm - kFramesPerSecond, false);
  settle();
  g_sinks_free.Reset();
  run(warm - kFramesPerSecond, warm, false);
  g_sinks_free.Set();
  peer_run(0, warm);
  peer_longest_ns = 0;
  u32 ours_at = warm, peer_at = warm;
  const double per_side = double(frames) * double(channels) * double(per_frame);
  std::vector<double> ours_per_fragment;
  g_allocations = 0;
  g_counting = true;
  // Each side's allocations per fragment and per key frame: a spread over the sides shows
  // whether the first side still warmed something.
  std::vector<double> side_allocations, side_cut_allocations;
  auto ours_side = [&] {
    settling = {};
    const long allocations0 = allocations, cut_allocations0 = cut_allocations;
    const long fragments0 = fragments, cut_fragments0 = cut_fragments;
    const auto start = Clock::now();
    run(ours_at, ours_at + frames, true);
    side_allocations.push_back(
        double(allocations - allocations0) /
        double(std::max(1L, (fragments - fragments0) - (cut_fragments - cut_fragments0))));
    side_cut_allocations.push_back(double(cut_allocations - cut_allocations0) /
                                   double(std::max(1L, cut_fragments - cut_fragments0)));
    ours_at += frames;
    ours_per_fragment.push_back(
        std::chrono::duration<double, std::nano>(Clock::now() - start - settling).count() / per_side);
    return ours_per_fragment.back();
  };
  auto peer_side = [&] {
    const auto start = Clock::now();
    peer_run(peer_at, peer_at + frames);
    peer_at += frames;
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / per_side;
  };
  // The pairs; the warm-up is done, so no extra warm pair.
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = ours_side();
      b = peer_side();
    } else {
      b = peer_side();
      a = ours_side();
    }
    ratios.push_back(a / b);
  }
  g_counting = false;
  for (int c = 0; c < channels; ++c) {
    auto& dev = *devices[std::size_t(c / devices::kMaxChannels)];
    recorder.StopChannelRecord(dev, c % devices::kMaxChannels);
  }
  for (int fd : fds) ::close(fd);
  if (peer_failed) return 1;

  long files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(disk.Path()))
    if (e.path().extension() == ".asf") ++files;
  std::printf("record path: %d channels x 4 Mbit/s, %d pairs of %u s of stream a side, %ld fragments, %ld files\n",
              channels, pairs, seconds, fragments, files);
  std::printf("  InputChannelPacket (2 sinks, pre-alarm buffer, recording): %.0f ns per fragment (median)\n",
              vx::bench::SpreadOf(ours_per_fragment).median);
  std::printf("  heap allocations per fragment: %.4f (%ld in %ld fragments), at cuts %.1f per cut (%ld in %ld)\n",
              double(allocations) / double(std::max(1L, fragments - cut_fragments)), allocations,
              fragments - cut_fragments, double(cut_allocations) / double(std::max(1L, cut_fragments)),
              cut_allocations, cut_fragments);
  std::printf("  heap allocations per key frame, side by side:");
  for (const double a : side_cut_allocations) std::printf(" %.2f", a);
  std::printf("\n");
  std::printf("  display-lock hold per fragment: p50 %.0f ns, p99 %.0f ns, longest %.0f us; "
              "longest at a key frame (cuts) %.0f us\n",
              Percentile(hold_ns, 0.5), Percentile(hold_ns, 0.99),
              *std::max_element(hold_ns.begin(), hold_ns.end()) / 1000.0, longest_cut_ns / 1000.0);
  std::printf("  at key frames (a cut every second one): p50 %.0f us, p90 %.0f us\n",
              Percentile(cut_ns, 0.5) / 1000.0, Percentile(cut_ns, 0.9) / 1000.0);
  std::printf("  longest fragment of the peer (a block's write() at most): %.0f us\n", peer_longest_ns / 1000.0);
  char figure[160];
  std::snprintf(figure, sizeof figure, "record path %d ch ns/fragment ours/blocked write() (<1: ours cheaper)", channels);
  vx::bench::PrintRatio(figure, ratios);
  std::snprintf(figure, sizeof figure, "record path %d ch receive-thread heap allocations per fragment, not at a cut (target 0)",
                channels);
  vx::bench::PrintRatio(figure, side_allocations);
  std::snprintf(figure, sizeof figure,
                "record path %d ch receive-thread heap allocations per key frame (every second one a cut; target 0)",
                channels);
  vx::bench::PrintRatio(figure, side_cut_allocations);
  devices.clear();
  return 0;
}
