// What relaying costs the live view: 16 stream links at 4 Mbit/s each, read by the library's
// TCP links; with relaying, every packet also goes to 4 relayed clients per link, one of which
// never reads. Latency (send to stream callback) of every fragment and frames lost at the
// callback, with relaying against without, in alternating pairs after both have run once. The
// clients' reading has the last processor the bench may use, the rest everything else.
//   bench_relay_fanout [seconds per run, default 5] [pairs]
//   VX_BENCH_SIDE=relayed|alone: only that side, a warming run and one more (to profile it)
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include "channel/net_channel.h"
#include "fake_host.h"
#include "listen/back_con_listen.h"
#include "net_testing.h"
#include "timing/outside_cpu.h"
#include "timing/paired.h"

namespace vx {
namespace {

constexpr u32 kLinks = 16;
constexpr u32 kClients = 4;
constexpr u32 kFrameBytes = 20000;  // 25 frames/s: 4 Mbit/s
constexpr u32 kFps = 25;

u64 NowNs() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

class NoDevices : public ListenBackend {
 public:
  bool Login(CTransInstance&, TransRequestInfo&, u32, std::vector<u8>*, u32*) override {
    return false;
  }
  bool AttachDevice(CBackConListen&, int, u32, TransRequestInfo&, bool) override { return false; }
};

// A link's device connection; its packets go to the sessions relaying its channel, one copy for
// all of them, as a device's server hands them on.
class Host : public test::FakeHost {
 public:
  void RelayPacket(u32 channel, const StreamLinkHead* packet, u32 length) override {
    FanPacket shared(reinterpret_cast<const u8*>(packet), length);
    for (auto* s : sessions) s->FanOutPacket(channel, shared);
  }
  std::vector<CTransInstance*> sessions;
};

struct Stats {
  std::mutex mutex;
  std::vector<u64> latencies;  // ns, one per fragment
  u64 frames = 0;
};

// Every fragment carries the time it was sent in its first 8 bytes.
void OnPacket(void*, const StreamPacketHeader* p, std::uintptr_t user) {
  if (p->data_length < 8) return;
  u64 sent;
  std::memcpy(&sent, p + 1, sizeof sent);
  const u64 now = NowNs();
  auto* stats = reinterpret_cast<Stats*>(user);
  std::lock_guard<std::mutex> lock(stats->mutex);
  stats->latencies.push_back(now - sent);
  stats->frames += p->first_fragment != 0;
}

// Sends frames paced at kFps on fd from `start` until `end`, sleeping once to each frame's time;
// counts them. Each link's frames begin its own sixteenth of the period after the one before:
// with each device starting at the moment its thread ran, how many of their 16-packet bursts
// met differed from run to run, and so did both sides' p99 (by 2x).
void Device(int fd, u32 channel, u64 start, u64 end, std::atomic<u64>* sent) {
  std::vector<u8> frame(kFrameBytes, 0x5A);
  u8 packet[kMaxLinkPacket];
  const u64 period = 1000000000ull / kFps;
  for (u64 next = start + period * channel / kLinks, n = 0; next < end; next += period, ++n) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
    const u32 fragments = (kFrameBytes + kFragmentSize - 1) / kFragmentSize;
    for (u32 i = 0; i < fragments; ++i) {
      const u32 length = std::min(kFragmentSize, kFrameBytes - i * kFragmentSize);
      StreamLinkHead head{{'Q', 'V', 'E', 'X'}, u32(sizeof(StreamPacketHeader) + length)};
      StreamPacketHeader h{};
      h.first_fragment = i == 0;
      h.channel = u8(channel);
      h.data_length = u16(length);
      h.fragment_index = i;
      h.frame.timestamp = u32(n * 40);
      h.frame.video_length = i32(kFrameBytes);
      h.frame.key_frame = 1;
      std::memcpy(packet, &head, sizeof head);
      std::memcpy(packet + sizeof head, &h, sizeof h);
      std::memcpy(packet + sizeof head + sizeof h, frame.data() + i * kFragmentSize, length);
      const u64 stamp = NowNs();
      std::memcpy(packet + sizeof head + sizeof h, &stamp, sizeof stamp);
      if (SendAll(fd, packet, sizeof head + sizeof h + length, nullptr) < 0) return;
    }
    sent->fetch_add(1);
  }
}

struct Result {
  double p50_ms, p99_ms, loss;
  u64 dropped;
};

// The relayed clients' reading stands for other machines: it runs on a processor of its own.
const bench::OutsideCpu* g_cpus = nullptr;

Result Run(bool relay, double seconds) {
  NoDevices backend;
  CBackConListen listener(backend);
  std::vector<std::unique_ptr<CTransInstance>> sessions;
  std::vector<std::unique_ptr<testing::LoopbackPair>> client_pairs;
  std::vector<int> reading;  // client sockets that are read
  if (relay) {
    for (u32 c = 0; c < kClients; ++c) {
      sessions.push_back(std::make_unique<CTransInstance>(listener, "bench"));
      for (u32 link = 0; link < kLinks; ++link) {
        auto pair = std::make_unique<testing::LoopbackPair>();
        if (c == 0) {
          // The client that never reads: little room in the kernel, so its queue fills.
          const int small = 16384;
          setsockopt(pair->server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
          setsockopt(pair->client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        auto channel = std::make_unique<CTransTCPChannel>(link, 1);
        channel->Attach(pair->server);
        pair->server = kNoSocket;
        sessions.back()->AddChannel(std::move(channel));
        if (c != 0) reading.push_back(pair->client);  // client 0 never reads
        client_pairs.push_back(std::move(pair));
      }
    }
  }
  std::atomic<bool> stop{false};
  std::thread readers([&] {
    g_cpus->Outside();
    std::vector<pollfd> fds;
    for (int fd : reading) fds.push_back({fd, POLLIN, 0});
    u8 sink[65536];
    while (!stop.load()) {
      if (fds.empty() || ::poll(fds.data(), fds.size(), 50) <= 0) {
        if (fds.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      for (auto& p : fds)
        if (p.revents & POLLIN) ::recv(p.fd, sink, sizeof sink, MSG_DONTWAIT);
    }
  });
  Stats stats;
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<std::unique_ptr<CTcpChannel>> links;
  std::vector<std::unique_ptr<testing::LoopbackPair>> device_pairs;
  for (u32 link = 0; link < kLinks; ++link) {
    hosts.push_back(std::make_unique<Host>());
    for (auto& s : sessions) hosts.back()->sessions.push_back(s.get());
    device_pairs.push_back(std::make_unique<testing::LoopbackPair>());
    // The device sends each fragment at once: with Nagle a frame's later fragments waited for
    // the reader's delayed acknowledgement (40 ms), and that wait was the p99 of both runs.
    const int one = 1;
    setsockopt(device_pairs.back()->server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto tcp = std::make_unique<CTcpChannel>(*hosts.back(), link, 0, 0);
    tcp->AdoptSocket(device_pairs.back()->client);
    device_pairs.back()->client = kNoSocket;
    tcp->SetStreamCallback(&OnPacket, reinterpret_cast<std::uintptr_t>(&stats));
    tcp->Open(0, false, 0, true);
    links.push_back(std::move(tcp));
  }
  std::atomic<u64> sent{0};
  const u64 start = NowNs() + 20000000;  // every device thread is waiting by then
  const u64 end = start + u64(seconds * 1e9);
  std::vector<std::thread> devices;
  for (u32 link = 0; link < kLinks; ++link)
    devices.emplace_back(Device, device_pairs[link]->server, link, start, end, &sent);
  for (auto& d : devices) d.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames arrive
  u64 dropped = 0;
  for (auto& s : sessions) dropped += s->dropped_frames();
  links.clear();
  stop = true;
  readers.join();
  std::lock_guard<std::mutex> lock(stats.mutex);
  auto& l = stats.latencies;
  std::sort(l.begin(), l.end());
  Result r{};
  if (!l.empty()) {
    r.p50_ms = double(l[l.size() / 2]) / 1e6;
    r.p99_ms = double(l[std::min(l.size() - 1, l.size() * 99 / 100)]) / 1e6;
  }
  r.loss = sent.load() ? 1.0 - double(stats.frames) / double(sent.load()) : 0;
  r.dropped = dropped;
  for (auto& s : sessions) s->End();
  return r;
}

}  // namespace
}  // namespace vx

int main(int argc, char** argv) {
  const vx::bench::OutsideCpu cpus;  // before any thread
  vx::g_cpus = &cpus;
  const double seconds = vx::bench::SideSeconds(argc > 1 ? std::atof(argv[1]) : 5.0);
  const int pairs = vx::bench::Pairs(argc > 2 ? std::atoi(argv[2]) : 5);
  // VX_BENCH_SIDE=relayed (or alone): that side alone, twice (the first warms), for a profiler.
  if (const char* side = std::getenv("VX_BENCH_SIDE")) {
    for (int run = 0; run < 2; ++run) {
      const vx::Result r = vx::Run(std::string(side) == "relayed", seconds);
      std::printf("%s p50 %.3f ms, p99 %.3f ms\n", side, r.p50_ms, r.p99_ms);
    }
    return 0;
  }
  std::printf("16 links x 4 Mbit/s, %.0f s per run; relayed: 4 clients per link, one not reading, "
              "read on %s\n",
              seconds, cpus.split() ? "a processor of their own" : "the same processor");
  std::printf("%-10s %10s %10s %10s %16s\n", "run", "p50 ms", "p99 ms", "loss", "relay drops");
  // Runs alternate after one of each, so a shared machine's load falls on both alike.
  std::vector<vx::Result> alone, relayed;
  const auto ratios = vx::bench::AlternatedRatios(pairs, [&] {
    relayed.push_back(vx::Run(true, seconds));
    const vx::Result& r = relayed.back();
    std::printf("%-10s %10.3f %10.3f %9.2f%% %16llu\n", "relayed", r.p50_ms, r.p99_ms,
                r.loss * 100, static_cast<unsigned long long>(r.dropped));
    return r.p99_ms;
  }, [&] {
    alone.push_back(vx::Run(false, seconds));
    const vx::Result& a = alone.back();
    std::printf("%-10s %10.3f %10.3f %9.2f%% %16s\n", "alone", a.p50_ms, a.p99_ms, a.loss * 100,
                "-");
    return a.p99_ms;
  });
  // Pair i is the (i+1)-th run of each side: the first of each only warmed.
  std::vector<double> p50_ratios;
  for (std::size_t i = 1; i < alone.size() && i < relayed.size(); ++i)
    if (alone[i].p50_ms > 0) p50_ratios.push_back(relayed[i].p50_ms / alone[i].p50_ms);
  std::printf("load %.1f\n", vx::bench::LoadAverage());
  vx::bench::PrintRatio("relay fan-out p99 latency relayed/alone (<1: relaying costs nothing; target <= 1.1)",
                        ratios);
  vx::bench::PrintRatio("relay fan-out p50 latency relayed/alone (<1: relaying costs nothing)",
                        p50_ratios);
  return 0;
}
