// What relaying costs the relay service's host: 16 channels at 4 Mbit/s, real clock, fed with
// RELAYHUB_SendOnePacket to 10 TCP, 10 UDP and (in the test namespace) 1 multicast receiver,
// each a session taking all 16 channels. Runs of 4 s all reading alternate with runs of 8 s
// in which one TCP receiver reads nothing: its kernel send buffers (which grow to 4 MB a link)
// and its 1 MiB queues fill. Prints each run's send call p50/p99/max, what the others lost,
// what the stalled one missed, and the ratios stalled/all reading over the pairs; the Mbit/s
// received relayed and from a bare blocking send of the same packets to loopback sockets, side
// by side over alternated pairs; threads and RSS with 20 clients x 16 TCP links.
//   bench_relay_hub [seconds a run all reading, default 4; twice that stalled]
// In the namespace:  tests/netns/netns.sh setup vxbench, then
//                    tests/netns/netns.sh run vxbench build/.../bench_relay_hub
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "net_testing.h"
#include "test_host.h"
#include "timing/paired.h"

namespace {

constexpr uint32_t kChannels = 16;
constexpr uint32_t kFrameBytes = 20000;  // 25 frames/s: 4 Mbit/s
constexpr uint32_t kFps = 25;
constexpr uint32_t kFragment = 1300;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Packet {
  std::vector<uint8_t> bytes;  // StreamPacketHeader and fragment
};

// The packets of one frame of channel c.
std::vector<Packet> FramePackets(uint32_t channel, uint32_t n) {
  std::vector<Packet> out;
  for (uint32_t at = 0, i = 0; at < kFrameBytes; at += kFragment, ++i) {
    const uint32_t length = std::min(kFragment, kFrameBytes - at);
    Packet p;
    p.bytes.assign(24 + length, uint8_t(n));
    p.bytes[0] = i == 0;
    p.bytes[1] = uint8_t(channel);
    std::memcpy(&p.bytes[2], &length, 2);
    std::memcpy(&p.bytes[4], &i, 4);
    const uint32_t stamp = n * 40;
    const int32_t video = int32_t(kFrameBytes);
    std::memcpy(&p.bytes[8], &stamp, 4);
    std::memcpy(&p.bytes[12], &video, 4);
    p.bytes[22] = n % kFps == 0;  // a key frame a second
    out.push_back(std::move(p));
  }
  return out;
}

// --- clients -------------------------------------------------------------------------------

int Connect(uint32_t address, uint16_t port, int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadExact(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n) {
    const ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

std::vector<uint8_t> Command(uint32_t command, const void* body, uint32_t length) {
  std::vector<uint8_t> p(20 + length);
  const uint32_t head[5] = {0, command, 0, length, 0};
  std::memcpy(p.data(), head, 20);
  std::memcpy(p.data(), "QVEX", 4);
  if (length) std::memcpy(p.data() + 20, body, length);
  return p;
}

enum class Kind { kTcp, kUdp, kMulticast, kBare };

// One receiver: a session taking all 16 channels (or, for kBare, plain loopback pairs).
struct Receiver {
  Kind kind;
  int session = -1;
  uint32_t login_id = 0;
  uint16_t base_port = 0;
  std::vector<int> fds;  // one per channel
  std::array<std::atomic<uint64_t>, kChannels> packets{};
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> reading{true};
  std::vector<std::vector<uint8_t>> partial{kChannels};  // TCP: bytes of a packet begun
  std::vector<std::vector<uint8_t>> udp_opens;            // UDP: each channel's open, to repeat
};

bool Login(Receiver& r, uint32_t address, uint16_t port) {
  r.session = Connect(address, port);
  if (r.session < 0) return false;
  uint8_t body[96] = {};
  std::strcpy(reinterpret_cast<char*>(body), "admin");
  std::strcpy(reinterpret_cast<char*>(body) + 64, "hostcam");
  const auto login = Command(0x8001, body, sizeof body);
  send(r.session, login.data(), login.size(), 0);
  uint32_t head[5];
  if (!ReadExact(r.session, head, sizeof head)) return false;
  std::vector<uint8_t> payload(head[3]);
  if (!ReadExact(r.session, payload.data(), payload.size())) return false;
  r.login_id = head[4];
  std::memcpy(&r.base_port, payload.data() + 340, 2);
  return true;
}

bool OpenStreams(Receiver& r, uint32_t address, uint16_t port, int receive_buffer) {
  for (uint32_t c = 0; c < kChannels; ++c) {
    const uint32_t request[5] = {r.login_id, uint32_t(r.kind == Kind::kMulticast ? 2 : int(r.kind)),
                                 0, c, c + 1};
    if (r.kind == Kind::kTcp) {
      const int fd = Connect(address, port, receive_buffer);
      if (fd < 0) return false;
      const auto open = Command(0x8004, request, sizeof request);
      send(fd, open.data(), open.size(), 0);
      uint32_t answer[5];
      if (!ReadExact(fd, answer, sizeof answer)) return false;
      r.fds.push_back(fd);
    } else {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      const int big = 4 << 20;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = r.kind == Kind::kUdp ? address : INADDR_ANY;
      local.sin_port = r.kind == Kind::kUdp ? 0 : htons(uint16_t(r.base_port + c));
      // Only the multicast receivers share their ports. A unicast one bound to port 0 with
      // SO_REUSEADDR may be given a port another such socket holds, and the one bound later
      // then takes both streams: a whole channel seemed lost.
      const int one = 1;
      if (r.kind == Kind::kMulticast) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
      const auto open = Command(r.kind == Kind::kUdp ? 0x8004 : 0x8006, request, sizeof request);
      if (r.kind == Kind::kUdp) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = address;
        sendto(fd, open.data(), open.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        r.udp_opens.push_back(open);
      } else {
        ip_mreq join{};
        inet_pton(AF_INET, "234.9.9.9", &join.imr_multiaddr);
        join.imr_interface.s_addr = address;
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
        send(r.session, open.data(), open.size(), 0);
      }
      r.fds.push_back(fd);
    }
  }
  return true;
}

// Reads every receiver's links, counting whole link packets.
void ReadAll(std::vector<Receiver*> receivers, const std::atomic<bool>* stop) {
  std::vector<pollfd> fds;
  std::vector<std::pair<Receiver*, uint32_t>> owner;
  for (auto* r : receivers)
    for (uint32_t c = 0; c < r->fds.size(); ++c) {
      fds.push_back({r->fds[c], POLLIN, 0});
      owner.push_back({r, c});
    }
  std::vector<uint8_t> buffer(1 << 16);
  while (!stop->load()) {
    for (size_t i = 0; i < fds.size(); ++i) fds[i].fd = owner[i].first->reading ? owner[i].first->fds[owner[i].second] : -1;
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      Receiver& r = *owner[i].first;
      const uint32_t c = owner[i].second;
      const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) continue;
      r.bytes += uint64_t(n);
      if (r.kind != Kind::kTcp && r.kind != Kind::kBare) {
        r.packets[c]++;
        continue;
      }
      auto& part = r.partial[c];
      part.insert(part.end(), buffer.begin(), buffer.begin() + n);
      size_t at = 0;
      while (part.size() - at >= 8) {
        uint32_t length;
        std::memcpy(&length, part.data() + at + 4, 4);
        if (part.size() - at < 8 + length) break;
        at += 8 + length;
        r.packets[c]++;
      }
      part.erase(part.begin(), part.begin() + long(at));
    }
  }
}

// --- feeding -------------------------------------------------------------------------------

struct Samples {
  std::vector<float> us;  // each SendOnePacket call
  uint64_t packets = 0;   // sent per session
};

// Feeds channel c to every session at 4 Mbit/s until `end`.
void Feeder(uint32_t c, const std::vector<RELAYHUB_HANDLE>& sessions, Clock::time_point start,
            double end, Samples* out) {
  const auto period = std::chrono::microseconds(1000000 / kFps);
  auto next = start;
  for (uint32_t n = 0;; ++n, next += period) {
    std::this_thread::sleep_until(next);
    const double t = Seconds(start);
    if (t >= end) return;
    for (const auto& p : FramePackets(c, n)) {
      for (auto* s : sessions) {
        const auto began = Clock::now();
        RELAYHUB_SendOnePacket(s, p.bytes.data(), c);
        out->us.push_back(
            std::chrono::duration<float, std::micro>(Clock::now() - began).count());
      }
      out->packets++;
    }
  }
}

struct Percentiles {
  double p50, p99, max;
};

Percentiles Of(std::vector<float> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

std::string Status(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
  return "?";
}

RELAYHUB_HANDLE Start(relay_test::Host& host, const char* bind, uint16_t* port) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    RELAYHUB_SERVICECONFIG c{};
    std::strcpy(c.bind_ip, bind);
    std::strcpy(c.multi_ip, "234.9.9.9");
    c.multi_port = 7000;
    c.listen_port = uint16_t(21000 + (getpid() * 7 + attempt * 131) % 20000);
    RELAYHUB_HANDLE service = nullptr;
    if (RELAYHUB_StartService(&c, &relay_test::Host::Callback, &host, &service) == 0) {
      *port = c.listen_port;
      return service;
    }
  }
  return nullptr;
}

// A datagram may be lost and the relay answers an open by datagram with nothing but the
// stream: the opens are sent again (a repeat from the same port is taken as the same request)
// until the host has been asked for every one. False when it was not, within 10 s.
bool UdpOpensTaken(relay_test::Host& host, std::vector<std::unique_ptr<Receiver>>& receivers,
                   uint32_t address, uint16_t port) {
  std::size_t wanted = 0;
  for (auto& r : receivers) wanted += r->udp_opens.size();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  for (int tries = 0; tries < 200; ++tries) {
    std::size_t taken = 0;
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      for (const auto& call : host.calls)
        if (call.info.command == 0x8004 && call.info.trans_mode == 1) ++taken;
    }
    if (taken >= wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& r : receivers)
      for (std::size_t c = 0; c < r->udp_opens.size(); ++c)
        sendto(r->fds[c], r->udp_opens[c].data(), r->udp_opens[c].size(), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  return false;
}

void CloseAll(std::vector<std::unique_ptr<Receiver>>& receivers) {
  for (auto& r : receivers) {
    for (int fd : r->fds) close(fd);
    if (r->session >= 0) close(r->session);
  }
}

struct SendCalls {
  bool ok = false;
  std::size_t calls = 0;
  Percentiles percentiles{};
  uint64_t sent = 0;  // packets per session
  uint64_t lost_tcp = 0, lost_udp = 0, lost_multicast = 0, got_stalled = 0;
};

// One run of the send call's latency: a service of its own with 10 TCP (the first with a small
// receive buffer), 10 UDP and, in the namespace, 1 multicast receiver, fed `seconds`; with
// `stalled`, the first TCP receiver reads nothing while it is fed, then drains.
SendCalls RunSendCalls(bool stalled, double seconds, bool in_namespace, const char* ip,
                       uint32_t address) {
  SendCalls out;
  relay_test::Host host;
  host.channels = kChannels;
  uint16_t port = 0;
  RELAYHUB_HANDLE service = Start(host, in_namespace ? ip : "", &port);
  if (!service) return std::puts("no service"), out;
  std::vector<std::unique_ptr<Receiver>> receivers;
  auto add = [&](Kind kind, int receive_buffer) {
    auto r = std::make_unique<Receiver>();
    r->kind = kind;
    if (!Login(*r, address, port)) return std::puts("login failed"), false;
    if (!OpenStreams(*r, address, port, receive_buffer)) return std::puts("streams failed"), false;
    receivers.push_back(std::move(r));
    return true;
  };
  bool made = add(Kind::kTcp, 16384);  // the one that may stall
  for (int i = 1; i < 10 && made; ++i) made = add(Kind::kTcp, 0);
  for (int i = 0; i < 10 && made; ++i) made = add(Kind::kUdp, 0);
  if (in_namespace && made) made = add(Kind::kMulticast, 0);
  if (!made) {
    std::puts("a client could not log in or open its streams");
  } else if (!UdpOpensTaken(host, receivers, address, port)) {
    std::puts("the relay did not take every UDP open");
    made = false;
  }
  if (!made) {
    CloseAll(receivers);
    RELAYHUB_StopService(service);
    return out;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the multicast stream
  std::vector<RELAYHUB_HANDLE> sessions = host.sessions;
  std::atomic<bool> stop{false};
  std::vector<Receiver*> all;
  for (auto& r : receivers) all.push_back(r.get());
  receivers[0]->reading = !stalled;
  std::thread reader(ReadAll, all, &stop);
  std::vector<Samples> samples(kChannels);
  const auto start = Clock::now();
  std::vector<std::thread> feeders;
  for (uint32_t c = 0; c < kChannels; ++c)
    feeders.emplace_back(Feeder, c, std::cref(sessions), start, seconds, &samples[c]);
  for (auto& f : feeders) f.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the readers catch up
  receivers[0]->reading = true;
  if (stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // it drains
  stop = true;
  reader.join();
  std::vector<float> calls;
  for (auto& s : samples) {
    calls.insert(calls.end(), s.us.begin(), s.us.end());
    out.sent += s.packets;
  }
  out.calls = calls.size();
  out.percentiles = Of(std::move(calls));
  for (size_t i = 0; i < receivers.size(); ++i) {
    uint64_t got = 0;
    for (auto& n : receivers[i]->packets) got += n;
    if (i == 0 && stalled) {
      out.got_stalled = got;
      continue;
    }
    const uint64_t lost = out.sent > got ? out.sent - got : 0;
    (receivers[i]->kind == Kind::kTcp ? out.lost_tcp
     : receivers[i]->kind == Kind::kUdp ? out.lost_udp : out.lost_multicast) += lost;
  }
  CloseAll(receivers);
  RELAYHUB_StopService(service);
  out.ok = true;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double phase = vx::bench::SideSeconds(argc > 1 ? std::atof(argv[1]) : 4.0) * (vx::bench::Smoke() ? 10 : 1);
  const bool in_namespace = vx::testing::InTestNamespace();
  const char* ip = in_namespace ? "198.18.0.1" : "127.0.0.1";
  uint32_t address;
  inet_pton(AF_INET, ip, &address);
  std::printf("relay hub: 16 channels x 4 Mbit/s, runs of %.1f s all reading and %.1f s one "
              "stalled, on %s%s\n",
              phase, 2 * phase, ip,
              in_namespace ? "" : " (no namespace: no multicast receiver)");
  // 1. Latency of the send call, all reading against one TCP receiver stalled: alternated
  // pairs of runs, each with its own service and receivers.
  const auto run = [&](bool stalled) {
    const SendCalls r = RunSendCalls(stalled, stalled ? 2 * phase : phase, in_namespace, ip, address);
    if (!r.ok) std::exit(1);
    std::printf("%-22s %10zu %10.1f %10.1f %10.1f %9llu %5llu %5llu %5llu %9s\n",
                stalled ? "one TCP stalled" : "all reading", r.calls, r.percentiles.p50,
                r.percentiles.p99, r.percentiles.max, (unsigned long long)r.sent,
                (unsigned long long)r.lost_tcp, (unsigned long long)r.lost_udp,
                (unsigned long long)r.lost_multicast,
                stalled ? std::to_string(r.sent - std::min(r.sent, r.got_stalled)).c_str() : "-");
    std::fflush(stdout);
    return r.percentiles;
  };
  std::printf("%-22s %10s %10s %10s %10s %9s %5s %5s %5s %9s\n", "RELAYHUB_SendOnePacket",
              "calls", "p50 us", "p99 us", "max us", "packets", "lost", "UDP", "mcast", "missed");
  std::printf("%-22s %10s %10s %10s %10s %9s %5s %5s %5s %9s\n", "", "", "", "", "",
              "a session", "TCP", "", "", "(stalled)");
  std::vector<double> p50s[2];  // stalled, all reading; the warming pair first
  const auto p99_ratios = vx::bench::AlternatedRatios(
      vx::bench::Pairs(),
      [&] {
        const Percentiles stalled = run(true);
        p50s[0].push_back(stalled.p50);
        return stalled.p99;
      },
      [&] {
        const Percentiles alone = run(false);
        p50s[1].push_back(alone.p50);
        return alone.p99;
      });
  std::vector<double> p50_ratios;
  for (std::size_t i = 1; i < p50s[0].size(); ++i)
    if (p50s[1][i] > 0) p50_ratios.push_back(p50s[0][i] / p50s[1][i]);
  vx::bench::PrintRatio("relay hub send call p99 one TCP stalled/all reading (<=1: no worse; target <= 2)",
                        p99_ratios);
  vx::bench::PrintRatio("relay hub send call p50 one TCP stalled/all reading (<=1: no worse)",
                        p50_ratios);
  std::printf("(lost by the others: target 0)\n");

  // 2. Throughput: as fast as the feeders go, 10 TCP receivers x 16 links, relayed beside a
  // bare blocking send of the same packets to 160 loopback connections.
  // Alternated pairs after a warming pair, the medians printed.
  uint16_t port = 0;
  const auto throughput = [&](bool bare) -> double {
    relay_test::Host h2;
    h2.channels = kChannels;
    RELAYHUB_HANDLE s2 = bare ? nullptr : Start(h2, in_namespace ? ip : "", &port);
    std::vector<std::unique_ptr<Receiver>> rs;
    std::vector<std::unique_ptr<vx::testing::LoopbackPair>> pairs;
    for (int i = 0; i < 10; ++i) {
      auto r = std::make_unique<Receiver>();
      r->kind = bare ? Kind::kBare : Kind::kTcp;
      if (bare) {
        for (uint32_t c = 0; c < kChannels; ++c) {
          pairs.push_back(std::make_unique<vx::testing::LoopbackPair>());
          r->fds.push_back(pairs.back()->client);
        }
      } else if (!Login(*r, address, port) || !OpenStreams(*r, address, port, 0)) {
        std::puts("throughput: a client failed");
        std::exit(1);
      }
      rs.push_back(std::move(r));
    }
    std::atomic<bool> stop2{false};
    std::vector<Receiver*> rp;
    for (auto& r : rs) rp.push_back(r.get());
    std::thread rd(ReadAll, rp, &stop2);
    const auto sessions2 = h2.sessions;
    const auto began = Clock::now();
    std::vector<std::thread> fs;
    for (uint32_t c = 0; c < kChannels; ++c)
      fs.emplace_back([&, c] {
        uint8_t link[8 + 24 + kFragment];
        std::memcpy(link, "QVEX", 4);
        for (uint32_t n = 0; Seconds(began) < phase / 2; ++n)
          for (const auto& p : FramePackets(c, n)) {
            if (!bare) {
              for (auto* s : sessions2) RELAYHUB_SendOnePacket(s, p.bytes.data(), c);
              continue;
            }
            const uint32_t length = uint32_t(p.bytes.size());
            std::memcpy(link + 4, &length, 4);
            std::memcpy(link + 8, p.bytes.data(), length);
            for (int i = 0; i < 10; ++i) vx::SendAll(pairs[i * kChannels + c]->server, link, 8 + length, nullptr);
          }
      });
    for (auto& f : fs) f.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double took = Seconds(began);
    stop2 = true;
    rd.join();
    uint64_t bytes = 0;
    for (auto& r : rs) bytes += r->bytes;
    if (!bare) {
      CloseAll(rs);
      RELAYHUB_StopService(s2);
    }
    return double(bytes) * 8 / took / 1e6;
  };
  std::vector<double> mbits[2];
  vx::bench::AlternatedRatios(
      vx::bench::Pairs(), [&] { mbits[0].push_back(throughput(false)); return mbits[0].back(); },
      [&] { mbits[1].push_back(throughput(true)); return mbits[1].back(); });
  // No ratio: the relayed feeders hand packets over and the relay drops what its queues
  // cannot hold, while the bare feeders wait on every send; the two are not the same work.
  for (auto& m : mbits) m.erase(m.begin());  // the warming pair
  const vx::bench::Spread relayed = vx::bench::SpreadOf(mbits[0]), bare = vx::bench::SpreadOf(mbits[1]);
  std::printf("received from 10 x 16 TCP links, median (min-max) of %d: relayed %.0f (%.0f-%.0f) "
              "Mbit/s, bare blocking send %.0f (%.0f-%.0f) Mbit/s\n", relayed.n, relayed.median,
              relayed.min, relayed.max, bare.median, bare.min, bare.max);

  // 3. Threads and memory with 20 clients x 16 TCP links at 4 Mbit/s.
  {
    relay_test::Host h3;
    h3.channels = kChannels;
    const std::string threads_before = Status("Threads:"), rss_before = Status("VmRSS:");
    RELAYHUB_HANDLE s3 = Start(h3, in_namespace ? ip : "", &port);
    std::vector<std::unique_ptr<Receiver>> rs;
    for (int i = 0; i < 20; ++i) {
      auto r = std::make_unique<Receiver>();
      r->kind = Kind::kTcp;
      if (!Login(*r, address, port) || !OpenStreams(*r, address, port, 0))
        return std::puts("20 clients: a client failed"), 1;
      rs.push_back(std::move(r));
    }
    std::atomic<bool> stop3{false};
    std::vector<Receiver*> rp;
    for (auto& r : rs) rp.push_back(r.get());
    std::thread rd(ReadAll, rp, &stop3);
    std::vector<Samples> s(kChannels);
    const auto began = Clock::now();
    std::vector<std::thread> fs;
    const auto sessions3 = h3.sessions;
    for (uint32_t c = 0; c < kChannels; ++c)
      fs.emplace_back(Feeder, c, std::cref(sessions3), began, 2.0, &s[c]);
    for (auto& f : fs) f.join();
    std::printf("20 clients x 16 TCP links: threads %s -> %s (the bench's reader included), "
                "RSS %s -> %s\n", threads_before.c_str(), Status("Threads:").c_str(),
                rss_before.c_str(), Status("VmRSS:").c_str());
    stop3 = true;
    rd.join();
    CloseAll(rs);
    RELAYHUB_StopService(s3);
  }
  return 0;
}
