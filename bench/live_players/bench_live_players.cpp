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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/net_channel.h"
#include "fake_sound_backend.h"
#include "live_peer.h"
#include "player/player.h"
#include "profile/net_client_profile.h"
#include "profile/player_library_profile.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "vx/sound.h"
#include "timing/paired.h"

extern char** environ;

namespace {

using vx::bench::Clock;
using vx::bench::kFrameInterval;
using vx::bench::Unit;
constexpr int kWidth = vx::bench::kD1Width, kHeight = vx::bench::kD1Height;

void VX_STDCALL CountPicture(const vx::u8*, const vx::u8*, const vx::u8*, vx::i32, vx::i32,
                             vx::i32, std::uintptr_t user) {
  reinterpret_cast<std::atomic<long>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

// What a link needs of its device connection: only the engine build of its player.
class BenchHost final : public vx::ChannelHost {
 public:
  vx::u32 DeviceAddress() const override { return 0x0100007F; }
  vx::u16 CommandPort() const override { return 0; }
  vx::u16 LocalPort() const override { return 0; }
  vx::u32 LoginId() const override { return 1; }
  vx::u32 ChannelCount() const override { return 1; }
  bool MulticastGroup(vx::u32*, vx::u16*) const override { return false; }
  vx::AvFormat ChannelFormat(vx::u32, vx::u32) const override { return {}; }
  void SetChannelFormat(vx::u32, vx::u32, const vx::AvFormat&) override {}
  int SendCommand(vx::u32, const void*, vx::u32 length, vx::u32) override { return int(20 + length); }
  void PostServerMessage(vx::u32, const void*, vx::u32, vx::u32) override {}
  const vx::EngineProfile* PlayerProfile() const override { return &vx::NetClientProfile(); }
};

enum class Kind { kPlayer, kLink };

// The window's presenter keeps no copy of what it is shown: the peer's pictures stay in its
// conversion buffer too.
std::shared_ptr<vx::testing::RecordingPresenter> CountingPresenter() {
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  presenter->KeepBytes(false);
  return presenter;
}

struct Stream {
  std::shared_ptr<vx::testing::RecordingPresenter> presenter = CountingPresenter();
  vx::testing::RecordingWindow window{presenter};
  vx::FakeSoundBackend sound;
  std::atomic<long> shown{0};
  long fed = 0;
  long refused = 0;
  long late = 0;  // frames fed a whole interval or more after their slot
  double max_late_ms = 0;
  BenchHost host;
  std::unique_ptr<vx::CPlayer> player;    // last: go before the window and the sound
  std::unique_ptr<vx::CTcpChannel> link;  // its player is made by the device client's build

  int Queued() {
    vx::i32 queued = 0, minimum = 0, maximum = 0;
    if (player) player->GetBuffer(&queued, nullptr, nullptr);
    if (link) link->GetBuffer(&queued, &minimum, &maximum);
    return queued;
  }
  void Stop() {
    if (player) player->Stop(false);
    if (link) link->StopView();
  }
};

bool SetUpLink(Stream& s) {
  s.link = std::make_unique<vx::CTcpChannel>(s.host, 0, 0, 0);
  vx::AvFormat format{};
  format.video_fourcc = vx::kFourCC_HISI;
  format.width = kWidth;
  format.height = kHeight;
  s.link->SetAvFormat(format);
  return s.link->SetDisplayWnd(s.window.id(), nullptr) == 0 && s.link->SetBuffer(3, 100) == 0 &&
         s.link->SetYuvCallback(CountPicture, reinterpret_cast<std::uintptr_t>(&s.shown)) == 0 &&
         s.link->StartView() == 0;
}

bool SetUp(Stream& s, Kind kind) {
  if (kind == Kind::kLink) return SetUpLink(s);
  s.player = std::make_unique<vx::CPlayer>(vx::PlayerLibraryProfile(), 0, vx::CPlayer::kPacingLive, vx::SystemClock(), &s.sound);
  vx::CPlayer& p = *s.player;
  vx::AvFormat format{};
  format.video_fourcc = vx::kFourCC_HISI;
  format.width = kWidth;
  format.height = kHeight;
  vx::CVideoDisplay* display = nullptr;
  return p.OpenStream() == 0 && p.SetBuffer(3, 100) == 0 && p.SetAvFormat(&format) == 0 &&
         p.Start() == 0 && p.AddDisplayWnd(s.window.id(), &display) == 0 &&
         p.SetYUVCallBack(CountPicture, reinterpret_cast<std::uintptr_t>(&s.shown)) == 0;
}

// Feeds frames 40 ms apart from `start`, each cut into header-led 1300-byte fragments.
void Feed(Stream& s, const std::vector<Unit>& units, long frames, Clock::time_point start) {
  // A link takes each packet behind its 8-byte link head, as the device sends it.
  const std::size_t head = s.link ? sizeof(vx::StreamLinkHead) : 0;
  std::vector<vx::u8> packet(head + sizeof(vx::StreamPacketHeader) + vx::kFragmentSize);
  for (long i = 0; i < frames; ++i) {
    vx::bench::WaitForSlot(start + i * kFrameInterval, s.late, s.max_late_ms);
    const Unit& u = units[std::size_t(i) % units.size()];
    vx::StreamPacketHeader h{};
    h.frame.timestamp = vx::u32(i * 40);
    h.frame.video_length = vx::i32(u.bytes.size());
    h.frame.width = kWidth;
    h.frame.height = kHeight;
    h.frame.key_frame = u.key ? 1 : 0;
    h.frame.codec = vx::kCodecH264;
    bool ok = true;
    for (vx::u32 index = 0; index * vx::kFragmentSize < u.bytes.size(); ++index) {
      const vx::u32 at = index * vx::kFragmentSize;
      const vx::u32 length = std::min<vx::u32>(vx::kFragmentSize, vx::u32(u.bytes.size()) - at);
      h.first_fragment = index == 0;
      h.data_length = vx::u16(length);
      h.fragment_index = index;
      std::memcpy(packet.data() + head, &h, sizeof h);
      std::memcpy(packet.data() + head + sizeof h, u.bytes.data() + at, length);
      if (s.link) {
        const vx::StreamLinkHead link_head{{'Q', 'V', 'E', 'X'}, vx::u32(sizeof h + length)};
        std::memcpy(packet.data(), &link_head, sizeof link_head);
        ok = s.link->TakeBytes(packet.data(), vx::u32(head + sizeof h + length)) == 0 && ok;
      } else {
        ok = s.player->InputOnePacket(packet.data(), std::uintptr_t(i)) == 0 && ok;
      }
    }
    ++s.fed;
    if (!ok) ++s.refused;
  }
}

struct Ours {
  double cpu_per_stream = 0;  // % of one core
  long fed = 0, dropped = 0, refused = 0, late = 0, shown = 0, presented = 0;
  double max_late_ms = 0;
};

Ours RunOurs(int n, const std::vector<Unit>& units, long frames, Kind kind) {
  std::vector<std::unique_ptr<Stream>> streams;
  for (int k = 0; k < n; ++k) {
    streams.push_back(std::make_unique<Stream>());
    if (!SetUp(*streams.back(), kind)) {
      std::fprintf(stderr, "player %d could not be set up\n", k);
      std::exit(1);
    }
  }
  const double cpu_per_stream = vx::bench::RunFeeders(streams, Feed, units, frames);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames are shown
  Ours r;
  r.cpu_per_stream = cpu_per_stream;
  for (auto& s : streams) {
    const vx::i32 queued = s->Queued();
    r.fed += s->fed;
    r.refused += s->refused;
    r.late += s->late;
    r.dropped += std::max(0L, s->fed - s->shown.load() - queued);
    r.shown += s->shown.load();
    r.presented += s->presenter->PresentCount();
    r.max_late_ms = std::max(r.max_late_ms, s->max_late_ms);
  }
  for (auto& s : streams) s->Stop();
  return r;
}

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
      Ours ours[2];
      const auto run_peer = [&] { failed = !vx::bench::RunDecodePeer(n, units, run_frames, &peer) || failed; };
      const auto run_ours = [&](int k) { ours[k] = RunOurs(n, units, run_frames, k == 0 ? Kind::kPlayer : Kind::kLink); };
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
        const Ours& o = ours[k];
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
