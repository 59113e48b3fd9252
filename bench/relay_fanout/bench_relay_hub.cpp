// What relaying costs the relay service's host: 16 channels at 4 Mbit/s, real clock, fed with
// RELAYHUB_SendOnePacket to 10 TCP, 10 UDP and (in the test namespace) 1 multicast receiver,
// each a session taking all 16 channels. After 5 s one TCP receiver stops reading, for 10 s:
// its kernel send buffers (which grow to 4 MB a link) and its 1 MiB queues are then full.
// Prints the send call's p50/p99/max without and with the stalled receiver, what the others
// lost, what the stalled one missed; the Mbit/s received relayed and from a bare blocking send of
// the same packets to loopback sockets, side by side; threads and RSS with 20 clients x 16 TCP
// links.
//   bench_relay_hub [seconds per phase, default 5]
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
  std::vector<float> us[2];  // SendOnePacket, per phase
  uint64_t packets[2] = {0, 0};  // sent per session, per phase
};

// Feeds channel c to every session at 4 Mbit/s until `end`; phase 1 from `stall_at` on.
void Feeder(uint32_t c, const std::vector<RELAYHUB_HANDLE>& sessions, Clock::time_point start,
            double stall_at, double end, Samples* out) {
  const auto period = std::chrono::microseconds(1000000 / kFps);
  auto next = start;
  for (uint32_t n = 0;; ++n, next += period) {
    std::this_thread::sleep_until(next);
    const double t = Seconds(start);
    if (t >= end) return;
    const int phase = t >= stall_at ? 1 : 0;
    for (const auto& p : FramePackets(c, n)) {
      for (auto* s : sessions) {
        const auto began = Clock::now();
        RELAYHUB_SendOnePacket(s, p.bytes.data(), c);
        out->us[phase].push_back(
            std::chrono::duration<float, std::micro>(Clock::now() - began).count());
      }
      out->packets[phase]++;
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

}  // namespace

int main(int argc, char** argv) {
  const double phase = vx::bench::SideSeconds(argc > 1 ? std::atof(argv[1]) : 5.0) * (vx::bench::Smoke() ? 10 : 1);
  const bool in_namespace = vx::testing::InTestNamespace();
  const char* ip = in_namespace ? "198.18.0.1" : "127.0.0.1";
  uint32_t address;
  inet_pton(AF_INET, ip, &address);
  std::printf("relay hub: 16 channels x 4 Mbit/s, %.0f s reading, %.0f s one stalled, on %s%s\n",
              phase, 2 * phase, ip,
              in_namespace ? "" : " (no namespace: no multicast receiver)");
  relay_test::Host host;
  host.channels = kChannels;
  uint16_t port = 0;
  RELAYHUB_HANDLE service = Start(host, in_namespace ? ip : "", &port);
  if (!service) return std::puts("no service"), 1;

  // 1. Latency of the send call, without and with a stalled TCP receiver.
  std::vector<std::unique_ptr<Receiver>> receivers;
  auto add = [&](Kind kind, int receive_buffer) {
    auto r = std::make_unique<Receiver>();
    r->kind = kind;
    if (!Login(*r, address, port)) return std::puts("login failed"), false;
    if (!OpenStreams(*r, address, port, receive_buffer)) return std::puts("streams failed"), false;
    receivers.push_back(std::move(r));
    return true;
  };
  bool made = add(Kind::kTcp, 16384);  // receiver 0 stalls later
  for (int i = 1; i < 10 && made; ++i) made = add(Kind::kTcp, 0);
  for (int i = 0; i < 10 && made; ++i) made = add(Kind::kUdp, 0);
  if (in_namespace && made) made = add(Kind::kMulticast, 0);
  if (!made) return std::puts("a client could not log in or open its streams"), 1;
  if (!UdpOpensTaken(host, receivers, address, port))
    return std::puts("the relay did not take every UDP open"), 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the multicast stream
  std::vector<RELAYHUB_HANDLE> sessions = host.sessions;
  std::atomic<bool> stop{false};
  std::vector<Receiver*> all;
  for (auto& r : receivers) all.push_back(r.get());
  std::thread reader(ReadAll, all, &stop);
  std::vector<Samples> samples(kChannels);
  const auto start = Clock::now();
  std::vector<std::thread> feeders;
  for (uint32_t c = 0; c < kChannels; ++c)
    feeders.emplace_back(Feeder, c, std::cref(sessions), start, phase, 3 * phase, &samples[c]);
  std::this_thread::sleep_until(start + std::chrono::duration<double>(phase));
  receivers[0]->reading = false;
  for (auto& f : feeders) f.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the readers catch up
  receivers[0]->reading = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the stalled one drains
  stop = true;
  reader.join();
  std::vector<float> calls[2];
  uint64_t sent = 0;  // packets per session
  for (auto& s : samples) {
    for (int p = 0; p < 2; ++p) calls[p].insert(calls[p].end(), s.us[p].begin(), s.us[p].end());
    sent += s.packets[0] + s.packets[1];
  }
  const Percentiles alone = Of(calls[0]), stalled = Of(calls[1]);
  uint64_t lost_tcp = 0, lost_udp = 0, lost_multicast = 0, got_stalled = 0;
  for (size_t i = 0; i < receivers.size(); ++i) {
    uint64_t got = 0;
    for (auto& n : receivers[i]->packets) got += n;
    if (i == 0) {
      got_stalled = got;
      continue;
    }
    const uint64_t lost = sent > got ? sent - got : 0;
    (receivers[i]->kind == Kind::kTcp ? lost_tcp
     : receivers[i]->kind == Kind::kUdp ? lost_udp : lost_multicast) += lost;
  }
  std::printf("%-22s %10s %10s %10s %10s\n", "RELAYHUB_SendOnePacket", "calls", "p50 us",
              "p99 us", "max us");
  std::printf("%-22s %10zu %10.1f %10.1f %10.1f\n", "all reading", calls[0].size(), alone.p50,
              alone.p99, alone.max);
  std::printf("%-22s %10zu %10.1f %10.1f %10.1f\n", "one TCP stalled", calls[1].size(),
              stalled.p50, stalled.p99, stalled.max);
  std::printf("p99 ratio stalled/alone %.2f (target <= 2; p99 under 1000 us)\n",
              alone.p99 > 0 ? stalled.p99 / alone.p99 : 0.0);
  std::printf("packets per session %llu; lost by the others: TCP %llu, UDP %llu, multicast %llu "
              "(target 0)\n",
              (unsigned long long)sent, (unsigned long long)lost_tcp,
              (unsigned long long)lost_udp, (unsigned long long)lost_multicast);
  std::printf("the stalled receiver missed %llu of %llu packets\n",
              (unsigned long long)(sent - std::min(sent, got_stalled)), (unsigned long long)sent);
  CloseAll(receivers);
  receivers.clear();
  RELAYHUB_StopService(service);

  // 2. Throughput: as fast as the feeders go, 10 TCP receivers x 16 links, relayed beside a
  // bare blocking send of the same packets to 160 loopback connections.
  double mbits[2] = {0, 0};
  for (int bare = 0; bare < 2; ++bare) {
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
        return std::puts("throughput: a client failed"), 1;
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
    mbits[bare] = double(bytes) * 8 / took / 1e6;
    if (!bare) {
      CloseAll(rs);
      RELAYHUB_StopService(s2);
    }
  }
  // No ratio: the relayed feeders hand packets over and the relay drops what its queues
  // cannot hold, while the bare feeders wait on every send; the two are not the same work.
  std::printf("received from 10 x 16 TCP links: relayed %.0f Mbit/s, bare blocking send %.0f "
              "Mbit/s\n", mbits[0], mbits[1]);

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
      fs.emplace_back(Feeder, c, std::cref(sessions3), began, 1e9, 2.0, &s[c]);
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
