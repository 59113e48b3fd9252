// N live D1 H.264 streams at 25 fps, fed in real time as 1300-byte packets, each into its own
// player with one display: the player library's CPlayer fed the packets, and the device client's
// stream link (its own player, the device client's engine build) fed the same packets as the
// link's byte stream. Against two peers on the same clip: in this process, per stream a thread
// that takes the same packets in real time and joins them, and a thread that decodes with
// libavcodec (one thread) and converts each picture to RGB32 with libswscale; and N
// single-threaded ffmpeg processes decoding the clip at its pace and converting it to RGB32.
// Prints CPU per stream (% of one core) per second of video of each (ffmpeg's per second of
// its wall too, which runs past the clip by its start and end), the ratios, dropped frames and
// whether N streams keep real time: under 1% dropped, and under 1% of frames late by a whole
// interval (ours: fed late; the in-process peer: its picture converted an interval or more
// after the frame's slot). A long clip keeps start-up costs from dominating. For each N the in-process peer and
// both of ours run in rounds, the order reversed every other round, after a warming round: the
// ratios are the median of 5 rounds with min and max.
// Usage: bench_live_players [seconds a run=12] [N ...=1 16 36 64]
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "live_engine.h"
#include "live_peer.h"
#include "timing/paired.h"

extern char** environ;

namespace {

using vx::bench::Clock;
using vx::bench::Unit;
constexpr int kWidth = vx::bench::kD1Width, kHeight = vx::bench::kD1Height;

struct FfmpegFigures {
  double per_video = 0, per_wall = 0;  // % of one core a process
};

// N ffmpeg processes at once, each decoding the clip of `seconds` on one thread at its pace;
// % of one core each, from their own rusage, per second of the clip and per second of the
// wall time they ran.
FfmpegFigures RunFfmpeg(int n, const std::string& clip, double seconds) {
  // Decoded and converted to RGB32 as our players convert every picture, then dropped.
  const char* argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-re", "-threads", "1", "-i",
                        clip.c_str(), "-vf", "format=bgr0", "-f", "null", "-", nullptr};
  std::vector<pid_t> children;
  const auto wall0 = Clock::now();
  for (int k = 0; k < n; ++k) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      std::fprintf(stderr, "cannot start ffmpeg\n");
      std::exit(1);
    }
    children.push_back(pid);
  }
  double cpu = 0;
  for (pid_t pid : children) {
    int status = 0;
    rusage r{};
    if (wait4(pid, &status, 0, &r) == pid) cpu += vx::bench::CpuSeconds(r);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "ffmpeg failed\n");
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  return {cpu / seconds / n * 100, cpu / wall / n * 100};
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = vx::bench::Smoke();
  const int seconds = smoke ? 1 : (argc > 1 ? std::max(1, std::atoi(argv[1])) : 12);
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {1, 16, 36, 64};
  if (smoke) counts = {1};

  const std::string clip = vx::bench::D1Clip(VX_BENCH_CLIP_DIR, seconds);
  const std::vector<Unit> units = clip.empty() ? std::vector<Unit>{} : vx::bench::ReadUnits(clip);
  if (units.empty()) return 1;
  const long frames = long(seconds) * 25;
  std::printf("clip %s: %zu units, %dx%d, 25 fps; %ld frames per stream fed in real time\n",
              clip.c_str(), units.size(), kWidth, kHeight, frames);
  std::printf("%%cpu per stream (one core = 100) per second of video; in-proc: libavcodec + "
              "libswscale in this process; ffmpeg/wall: ffmpeg's per second of its wall\n");
  std::printf("%4s %-7s %10s %10s %11s %8s %8s %10s %6s %10s %9s\n", "N", "kind", "%cpu/str",
              "ffmpeg", "ffmpeg/wall", "/ffmpeg", "/in-proc", "dropped", "late", "late max",
              "realtime");
  for (int n : counts) {
    const FfmpegFigures processes = RunFfmpeg(n, clip, double(seconds));
    const auto row = [&](const char* kind, double cpu, double peer_cpu, long dropped, long fed,
                         long late, double max_late_ms, bool realtime) {
      std::printf("%4d %-7s %10.2f %10.2f %11.2f %8.2f %8.2f %4ld/%-5ld %6ld %7.1f ms %9s\n", n,
                  kind, cpu, processes.per_video, processes.per_wall, cpu / processes.per_video,
                  cpu / peer_cpu, dropped, fed, late, max_late_ms, realtime ? "yes" : "no");
      std::fflush(stdout);
    };
    // One round runs the peer and both of ours, the order reversed every other round; a round
    // of two seconds a side warms them all first.
    std::vector<double> ratios[2];
    bool failed = false;
    for (int round = -1; round < vx::bench::Pairs(); ++round) {
      const bool warm = round < 0;
      const long run_frames = warm ? std::min(frames, 50L) : frames;
      vx::bench::PeerFigures peer;
      vx::bench::EngineFigures ours[2];
      const auto run_peer = [&] { failed = !vx::bench::RunDecodePeer(n, units, run_frames, &peer) || failed; };
      const auto run_ours = [&](int k) { ours[k] = vx::bench::RunEnginePlayers(n, units, run_frames, k == 0 ? vx::bench::EngineKind::kPlayer : vx::bench::EngineKind::kLink); };
      if (round % 2 == 0) {
        run_peer();
        run_ours(0);
        run_ours(1);
      } else {
        run_ours(1);
        run_ours(0);
        run_peer();
      }
      if (failed) return 1;
      if (warm || peer.cpu_per_stream <= 0) continue;
      // A stray scheduling hiccup on a shared machine is not a missed schedule; 1% of frames is.
      row("in-proc", peer.cpu_per_stream, peer.cpu_per_stream, peer.dropped, peer.fed, peer.late,
          peer.max_late_ms, peer.dropped * 100 < peer.fed && peer.late * 100 < peer.fed);
      for (int k = 0; k < 2; ++k) {
        const vx::bench::EngineFigures& o = ours[k];
        if (o.presented < o.shown)  // every picture passed on must reach its window
          std::fprintf(stderr, "N=%d: %ld pictures decoded, %ld presented\n", n, o.shown, o.presented);
        row(k == 0 ? "player" : "link", o.cpu_per_stream, peer.cpu_per_stream, o.dropped, o.fed,
            o.late, o.max_late_ms, o.refused == 0 && o.dropped * 100 < o.fed && o.late * 100 < o.fed);
        ratios[k].push_back(o.cpu_per_stream / peer.cpu_per_stream);
      }
    }
    for (int k = 0; k < 2; ++k)
      vx::bench::PrintRatio("live " + std::string(k == 0 ? "player" : "link") +
                                " CPU per stream ours/in-process decode+convert N=" +
                                std::to_string(n) + " (<1: ours lighter; target <= 1.1)",
                            ratios[k]);
  }
  return 0;
}
