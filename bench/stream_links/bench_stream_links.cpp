// Stream links (TCP, UDP and multicast on loopback) against a bare recv loop on the same stream, fed by a
// C++ device that speaks the link framing:
// 1. one link flat out, datagrams unpaced too: packets/s taken, and the receiving thread's CPU
//    per Mbit/s (ms of CPU each second per Mbit/s of stream), link against bare, each side of a
//    pair the sum of short runs alternated with the other side's; the receiving thread's wakes
//    per Mbit are printed beside (a read that finds little costs the same wake as a full one);
// 2. 16 links x 4 Mbit/s on one device connection: CPU of the receive threads, loss, and the
//    latency from the send to the stream callback (p50/p99).
// Usage: bench_stream_links [tcp|udp|mcast ...] (default: all)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/net_channel.h"
#include "protocol/packet.h"
#include "vx/socket.h"
#include "timing/paired.h"

namespace {

using namespace vx;
using Clock = std::chrono::steady_clock;

constexpr u32 kLoopback = 0x0100007F;
constexpr u32 kGroup = 0x070605EA;     // 234.5.6.7
constexpr u16 kDataPort = 36100;       // channel n's group port is this + n

// The link kinds, by their transport numbers.
const char* KindName(u32 kind) {
  return kind == kTransportTcp ? "tcp" : kind == kTransportUdp ? "udp" : "mcast";
}
constexpr u32 kFrameBytes = 20000;  // 25 of them a second make 4 Mbit/s

double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

u64 NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return u64(t.tv_sec) * 1000000000u + u64(t.tv_nsec);
}

// The link packets of one frame, back to back; the first 8 data bytes of each fragment are
// left for the send time.
struct Frame {
  std::vector<u8> bytes;
  std::vector<u32> starts;  // where each packet begins
  std::vector<u32> sizes;
};

Frame MakeFrame(u8 channel, u32 number, u32 size) {
  Frame f;
  for (u32 index = 0; index * kFragmentSize < size; ++index) {
    const u32 data = std::min(kFragmentSize, size - index * kFragmentSize);
    StreamLinkHead head;
    std::memcpy(head.magic, "QVEX", 4);
    head.length = u32(sizeof(StreamPacketHeader)) + data;
    StreamPacketHeader fragment{};
    fragment.first_fragment = index == 0;
    fragment.channel = channel;
    fragment.data_length = u16(data);
    fragment.fragment_index = index;
    fragment.frame = FrameHead{1000 + number * 40, i32(size), 0, 352, 288, u8(number % 25 == 0),
                               kCodecH264};
    const std::size_t at = f.bytes.size();
    f.starts.push_back(u32(at));
    f.sizes.push_back(u32(sizeof head + head.length));
    f.bytes.resize(at + sizeof head + head.length, u8(index));
    std::memcpy(&f.bytes[at], &head, sizeof head);
    std::memcpy(&f.bytes[at + sizeof head], &fragment, sizeof fragment);
  }
  return f;
}

void Stamp(Frame& f, std::size_t packet) {
  const u64 now = NowNs();
  std::memcpy(&f.bytes[f.starts[packet] + sizeof(StreamLinkHead) + sizeof(StreamPacketHeader)],
              &now, sizeof now);
}

// The device: answers 0x8004 (TCP on a connection of the link's own, UDP as a datagram to its
// source) or 0x8006 (multicast, from the command connection: StartMulticast) and then streams
// to the channel's peer what the caller sends.
class Device {
 public:
  explicit Device(u32 kind) : kind_(kind), udp_(kind != kTransportTcp) {
    fd_ = udp_ ? OpenUdp(0, kLoopback) : ListenTcp(kLoopback, 0, 64);
    if (kind == kTransportMulticast) SetMulticastSend(fd_, 1, kLoopback);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Device() {
    stop_ = true;
    thread_.join();
    for (auto& p : peers_) CloseSocket(p.fd);
    CloseSocket(fd_);
  }
  u16 port() const { return LocalPort(fd_); }
  bool udp() const { return udp_; }
  u32 kind() const { return kind_; }
  // The channel's group port becomes its peer.
  void StartMulticast(u32 channel) {
    Peer p;
    p.address = kGroup;
    p.port = u16(kDataPort + channel);
    Known(channel, p);
  }

  // The whole packet to the channel's peer (TCP waits for room); false without a peer.
  bool Send(u32 channel, const u8* data, u32 length) {
    Peer p;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (channel >= peers_.size() || !peers_[channel].known) return false;
      p = peers_[channel];
    }
    if (udp_) return SendDatagram(fd_, data, length, p.address, p.port) == int(length);
    return SendAll(p.fd, data, length, nullptr) == int(length);
  }
  bool HasPeer(u32 channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return channel < peers_.size() && peers_[channel].known;
  }

 private:
  struct Peer {
    bool known = false;
    int fd = kNoSocket;
    u32 address = 0;
    u16 port = 0;
  };

  void Known(u32 channel, Peer p) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channel >= 64) return;
    if (peers_.size() <= channel) peers_.resize(channel + 1);
    if (peers_[channel].known) {  // a UDP request repeated
      if (p.fd != kNoSocket) CloseSocket(p.fd);
      return;
    }
    p.known = true;
    peers_[channel] = p;
  }

  void Serve() {
    u8 buffer[2048];
    while (!stop_ && kind_ != kTransportMulticast) {
      if (WaitReadable(fd_, 20, nullptr) != SocketWait::kReadable) continue;
      if (udp_) {
        Peer p;
        const int n = RecvDatagram(fd_, buffer, sizeof buffer, &p.address, &p.port);
        if (n < int(kHeaderSize + sizeof(StreamRequest))) continue;
        StreamRequest r;
        std::memcpy(&r, buffer + kHeaderSize, sizeof r);
        Known(r.channel, p);
        continue;
      }
      Peer p;
      p.fd = AcceptTcp(fd_);
      if (p.fd == kNoSocket) continue;
      PacketHeader h;
      StreamRequest r;
      if (RecvExact(p.fd, &h, sizeof h, nullptr, 2000) != int(sizeof h) ||
          RecvExact(p.fd, &r, sizeof r, nullptr, 2000) != int(sizeof r)) {
        CloseSocket(p.fd);
        continue;
      }
      const PacketHeader answer = MakeHeader(CMD_OPEN_STREAM, 0, 0);
      SendAll(p.fd, &answer, sizeof answer, nullptr);
      const int size = 4 << 20, no_delay = 1;
      setsockopt(p.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      // Each packet leaves when sent, as a device's do: latency is the link's, not Nagle's.
      setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
      Known(r.channel, p);
    }
  }

  const u32 kind_;
  const bool udp_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Peer> peers_;
  std::thread thread_;
};

// What the device connection gives a link here: the bench device, 64 channels, its group;
// 0x8006 starts the device's multicast sender of the channel.
class BenchHost : public ChannelHost {
 public:
  explicit BenchHost(Device& device) : device_(device), port_(device.port()) {}
  u32 DeviceAddress() const override { return kLoopback; }
  u16 CommandPort() const override { return port_; }
  u16 LocalPort() const override { return 0; }
  u32 LoginId() const override { return 1; }
  u32 ChannelCount() const override { return 64; }
  bool MulticastGroup(u32* group, u16* data_port) const override {
    *group = kGroup;
    *data_port = kDataPort;
    return true;
  }
  AvFormat ChannelFormat(u32, u32) const override { return {}; }
  void SetChannelFormat(u32, u32, const AvFormat&) override {}
  int SendCommand(u32 command, const void* payload, u32 length, u32) override {
    if (command == CMD_OPEN_MULTICAST && length >= sizeof(StreamRequest)) {
      StreamRequest r;
      std::memcpy(&r, payload, sizeof r);
      device_.StartMulticast(r.channel);
    }
    return int(kHeaderSize + length);
  }
  void PostServerMessage(u32, const void*, u32, u32) override {}

 private:
  Device& device_;
  u16 port_;
};

// The receiving thread's wakes: the times it gave the processor up to wait.
u64 ThreadWakes() {
  rusage r;
  getrusage(RUSAGE_THREAD, &r);
  return u64(r.ru_nvcsw);
}

// What one receiver saw: counted on its own thread. Packets, bytes, CPU, wakes and time are
// all taken over one span, from the first packet to the last one of a 64 (the clocks are read
// there only, not at every packet: that would be as much of the work as the hand-off it measures).
struct Seen {
  u64 packets = 0, bytes = 0;
  u64 packets_last = 0, bytes_first = 0, bytes_last = 0;
  double cpu_first = 0, cpu_last = 0;
  u64 ns_first = 0, ns_last = 0;
  u64 wakes_first = 0, wakes_last = 0;
  bool latency = false;
  std::vector<u32> latency_us;

  // A packet of wire_length bytes whose fragment data begin at data (null: not looked at).
  void Note(const u8* data, u32 wire_length) {
    if (packets == 0) Mark(&cpu_first, &ns_first, &wakes_first);
    std::atomic_ref<u64>(packets).store(packets + 1, std::memory_order_relaxed);
    bytes += wire_length;
    if (packets == 1) bytes_first = bytes;
    if (latency && data) {
      u64 sent;
      std::memcpy(&sent, data, sizeof sent);
      latency_us.push_back(u32((NowNs() - sent) / 1000));
    }
    if ((packets & 63) == 0 || latency) {
      Mark(&cpu_last, &ns_last, &wakes_last);
      packets_last = packets;
      bytes_last = bytes;
    }
  }
  // The 16 links' latency marks every packet: their wakes are not asked.
  void Mark(double* cpu, u64* ns, u64* wakes) const {
    *cpu = ThreadCpu();
    *ns = NowNs();
    if (!latency) *wakes = ThreadWakes();
  }
  // The packets so far, read on another thread than the receiver's.
  u64 Arrived() { return std::atomic_ref<u64>(packets).load(std::memory_order_relaxed); }
  // From the first packet's arrival to the last mark: the packets after the first.
  double seconds() const { return (ns_last - ns_first) / 1e9; }
  double cpu() const { return cpu_last - cpu_first; }
  u64 spanned_packets() const { return packets_last ? packets_last - 1 : 0; }
  double mbit() const { return (bytes_last - bytes_first) * 8 / 1e6; }
  double wakes() const { return double(wakes_last - wakes_first); }
};

void OnPacket(void*, const StreamPacketHeader* packet, std::uintptr_t user) {
  reinterpret_cast<Seen*>(user)->Note(reinterpret_cast<const u8*>(packet + 1),
                                      u32(sizeof(StreamLinkHead) + sizeof *packet) +
                                          packet->data_length);
}

std::unique_ptr<CNetChannel> OpenLink(BenchHost& host, Device& device, u32 channel, Seen* seen,
                                      std::thread* feeder) {
  ChannelOpenRequest r{};
  r.size = 28;
  r.transport = device.kind();
  // A datagram link is open once a datagram came: keep sending one until it is.
  std::atomic<bool> opened{false};
  if (device.udp()) {
    *feeder = std::thread([&] {
      Frame f = MakeFrame(u8(channel), 0, 100);
      while (!opened) {
        device.Send(channel, f.bytes.data(), u32(f.bytes.size()));  // no peer yet: nothing
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  std::unique_ptr<CNetChannel> link;
  const int result = OpenChannel(host, channel, r, &link);
  opened = true;
  if (feeder->joinable()) feeder->join();
  if (result != 0) return nullptr;
  link->SetStreamCallback(&OnPacket, reinterpret_cast<std::uintptr_t>(seen));
  return link;
}

// The bare loop's packet: its fragment's claims checked as a link must before it hands a
// packet on (the bench's packets all pass), then handed on whole through a call, as a link
// calls its stream callback.
[[gnu::noinline]] void BarePacket(Seen* seen, const u8* packet, u32 length) {
  constexpr u32 kHeads = sizeof(StreamLinkHead) + sizeof(StreamPacketHeader);
  if (length < kHeads ||
      !FragmentFits(*reinterpret_cast<const StreamPacketHeader*>(packet + sizeof(StreamLinkHead)),
                    length - kHeads))
    return;
  seen->Note(packet + kHeads, length);
}

// The bare loop: the same request, then recv into a 64 KiB buffer, cut into the link's
// packets by their heads with one call each (TCP), or one datagram a call (UDP), each packet's
// fragment checked, nothing else.
void BareReceiver(Device& device, u32 channel, u64 expected, Seen* seen, std::atomic<bool>* ready,
                  const std::atomic<bool>* stop) {
  if (device.kind() == kTransportMulticast) {
    int fd = OpenUdp(u16(kDataPort + channel), 0, true);
    const int size = 256 << 10;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    JoinMulticast(fd, kGroup, 0);
    device.StartMulticast(channel);
    std::vector<u8> buffer(2048);
    *ready = true;
    while (seen->packets < expected && !*stop) {
      if (WaitReadable(fd, 100, nullptr) != SocketWait::kReadable) continue;
      for (int n; (n = RecvDatagram(fd, buffer.data(), buffer.size(), nullptr, nullptr)) >= 0;)
        BarePacket(seen, buffer.data(), u32(n));
    }
    CloseSocket(fd);
    return;
  }
  const int fd = socket(AF_INET, device.udp() ? SOCK_DGRAM : SOCK_STREAM, 0);
  const int size = 256 << 10;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(device.port());
  to.sin_addr.s_addr = kLoopback;
  // A stop is seen soon after the stream ends, as a link's: a longer idle before the next run
  // made that run cost more.
  timeval wait{0, 10000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const StreamRequest request{1, device.udp() ? kTransportUdp : kTransportTcp, 0, channel, 0};
  const PacketHeader h = MakeHeader(CMD_OPEN_STREAM, sizeof request, 0);
  u8 out[sizeof h + sizeof request];
  std::memcpy(out, &h, sizeof h);
  std::memcpy(out + sizeof h, &request, sizeof request);
  send(fd, out, sizeof out, 0);
  std::vector<u8> buffer(64 << 10);
  if (!device.udp()) {
    PacketHeader answer;
    recv(fd, &answer, sizeof answer, MSG_WAITALL);
  }
  *ready = true;
  std::size_t have = 0;  // TCP: bytes kept for the packet they begin
  while (seen->packets < expected && !*stop) {
    const ssize_t n = recv(fd, buffer.data() + have, buffer.size() - have, 0);
    if (n <= 0) continue;
    if (device.udp()) {
      BarePacket(seen, buffer.data(), u32(n));
      continue;
    }
    have += std::size_t(n);
    std::size_t at = 0;
    while (have - at >= sizeof(StreamLinkHead)) {
      StreamLinkHead head;
      std::memcpy(&head, buffer.data() + at, sizeof head);
      if (std::memcmp(head.magic, "QVEX", 4) != 0 || head.length > kMaxLinkPacket) {
        std::fprintf(stderr, "the bare loop lost the framing\n");
        std::exit(1);
      }
      const std::size_t whole = sizeof head + head.length;
      if (have - at < whole) break;
      BarePacket(seen, buffer.data() + at, u32(whole));
      at += whole;
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
  close(fd);
}

// What receivers took over their spans, summed over the runs of one side.
struct Sums {
  double packets = 0, seconds = 0, cpu = 0, mbit = 0, wakes = 0;
  u64 received = 0, sent = 0;
  void Add(const Seen& s, u64 sent_packets) {
    packets += double(s.spanned_packets());
    seconds += s.seconds();
    cpu += s.cpu();
    mbit += s.mbit();
    wakes += s.wakes();
    received += s.packets;
    sent += sent_packets;
  }
  void Add(const Sums& o) {
    packets += o.packets;
    seconds += o.seconds;
    cpu += o.cpu;
    mbit += o.mbit;
    wakes += o.wakes;
    received += o.received;
    sent += o.sent;
  }
};

struct Figures {
  double packets_per_s, mbit_per_s, cpu_ms_per_mbit, wakes_per_mbit, loss;
};

Figures Summarise(const Sums& s) {
  if (s.seconds <= 0 || s.mbit <= 0) return {};
  return {s.packets / s.seconds, s.mbit / s.seconds, s.cpu * 1000 / s.mbit, s.wakes / s.mbit,
          s.sent ? 1.0 - double(s.received) / double(s.sent) : 0.0};
}

// One receiver, the device sending link packets as fast as it can for `seconds`, datagrams
// too: a paced sender would make packets/s the pace for both. A datagram the receiver had no
// room for is lost; packets/s is what the receiver took, over the time it took them.
Sums FlatOut(u32 kind, bool bare, double seconds) {
  constexpr u64 kUntilStopped = ~0ull;
  Device device(kind);
  BenchHost host(device);
  Seen seen;
  std::unique_ptr<CNetChannel> link;
  std::thread receiver, feeder;
  std::atomic<bool> ready{false}, stop{false};
  if (bare) {
    receiver = std::thread([&] { BareReceiver(device, 0, kUntilStopped, &seen, &ready, &stop); });
    while (!device.HasPeer(0) || !ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The link's wait below: both sides start from as long an idle (a run after a longer one
    // cost up to a tenth more).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } else {
    link = OpenLink(host, device, 0, &seen, &feeder);
    if (!link) return {};
    link->SetStreamCallback(nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = Seen{};  // not the datagrams of the open
    link->SetStreamCallback(&OnPacket, reinterpret_cast<std::uintptr_t>(&seen));
  }
  Frame frame = MakeFrame(0, 1, 64 * kFragmentSize);  // 64 whole packets
  const u32 per_frame = u32(frame.starts.size());
  u64 sent = 0;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  if (!device.udp()) {
    while (Clock::now() < end && device.Send(0, frame.bytes.data(), u32(frame.bytes.size())))
      sent += per_frame;
  } else {
    while (Clock::now() < end)
      for (u32 i = 0; i < per_frame; ++i, ++sent)
        device.Send(0, frame.bytes.data() + frame.starts[i], frame.sizes[i]);
  }
  // What is in flight arrives, or is lost: the wait ends once all came or none came for 200 ms.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  auto moved = Clock::now();
  for (u64 last = ~0ull; Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const u64 now_seen = seen.Arrived();
    if (now_seen >= sent) break;
    if (now_seen != last) {
      last = now_seen;
      moved = Clock::now();
    } else if (Clock::now() - moved > std::chrono::milliseconds(200)) {
      break;
    }
  }
  stop = true;
  if (receiver.joinable()) receiver.join();
  link.reset();
  Sums sums;
  sums.Add(seen, sent);
  return sums;
}

u32 Percentile(std::vector<u32>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p * v.size()));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

// 16 links of one device at 4 Mbit/s each for `seconds`.
void SixteenLinks(u32 kind, int seconds) {
  constexpr u32 kLinks = 16;
  Device device(kind);
  BenchHost host(device);
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::unique_ptr<CNetChannel>> links;
  for (u32 c = 0; c < kLinks; ++c) {
    seen.push_back(std::make_unique<Seen>());
    std::thread feeder;
    links.push_back(OpenLink(host, device, c, seen.back().get(), &feeder));
    if (!links.back()) {
      std::printf("%s: link %u did not open\n", KindName(kind), c);
      return;
    }
  }
  for (auto& link : links) link->SetStreamCallback(nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (u32 c = 0; c < kLinks; ++c) {
    Seen* s = seen[c].get();
    *s = Seen{};
    links[c]->SetStreamCallback(&OnPacket, reinterpret_cast<std::uintptr_t>(s));
    s->latency = true;
    s->latency_us.reserve(std::size_t(seconds) * 25 * 16);
  }
  std::vector<Frame> frames;
  for (u32 c = 0; c < kLinks; ++c) frames.push_back(MakeFrame(u8(c), 1, kFrameBytes));
  u64 sent = 0;
  const auto start = Clock::now();
  for (int n = 0; n < seconds * 25; ++n) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * n));
    for (u32 c = 0; c < kLinks; ++c) {
      for (std::size_t i = 0; i < frames[c].starts.size(); ++i) {
        Stamp(frames[c], i);
        device.Send(c, frames[c].bytes.data() + frames[c].starts[i], frames[c].sizes[i]);
        ++sent;
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  links.clear();  // their threads end: what they counted is read after
  double cpu = 0;
  u64 got = 0;
  std::vector<u32> latency;
  for (auto& s : seen) {
    cpu += s->cpu();
    got += s->packets;
    latency.insert(latency.end(), s->latency_us.begin(), s->latency_us.end());
  }
  const u32 p50 = Percentile(latency, 0.50), p99 = Percentile(latency, 0.99);
  std::printf("%-5s %9.1f %11.2f %9.3f%% %9u %9u\n", KindName(kind), 16 * 4.0,
              cpu / wall * 100, sent ? 100.0 * (1.0 - double(got) / double(sent)) : 0.0, p50,
              p99);
}

// Multicast needs a loopback that carries it: a network namespace of the bench's own with
// the groups routed to lo. False without the right to make one (multicast is then left out).
bool MulticastNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  return std::system("ip link set lo up multicast on && ip route add 224.0.0.0/4 dev lo") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<u32> kinds = {kTransportTcp, kTransportUdp};
  if (MulticastNamespace()) {
    kinds.push_back(kTransportMulticast);
  } else {
    std::printf("no network namespace here: multicast left out\n");
  }
  // Kinds named on the command line only.
  if (argc > 1) {
    std::vector<u32> asked;
    for (u32 kind : kinds)
      for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], KindName(kind)) == 0) asked.push_back(kind);
    kinds = asked;
  }
  const bool smoke = vx::bench::Smoke();
  // A side is kSlices runs, alternated with the other side's (link, bare, bare, link, ...), its
  // figures from their sums: a drift of the machine's speed during a pair falls on both sides
  // alike, and each run's own luck (where its buffers and threads landed) counts a twelfth.
  constexpr int kSlices = 12;
  const double slice = vx::bench::SideSeconds(0.25);
  std::printf("one link flat out, packets of 1332 bytes; a side is %d runs of %.2f s alternated "
              "with the other side's\n", kSlices, slice);
  std::printf("%-5s %-5s %12s %10s %14s %11s %8s\n", "kind", "recv", "packets/s", "Mbit/s",
              "CPU ms/Mbit", "wakes/Mbit", "loss");
  for (u32 kind : kinds) {
    // Both warm, then alternating pairs; packets/s and CPU from the same runs.
    FlatOut(kind, false, slice);
    FlatOut(kind, true, slice);
    std::vector<double> rate_ratios, cpu_ratios;
    for (int i = 0; i < vx::bench::Pairs(); ++i) {
      Sums sums[2];
      for (int n = 0; n < (smoke ? 1 : kSlices); ++n)
        for (int k = 0; k < 2; ++k) {
          const int bare = (i + n) % 2 ^ k;
          sums[bare].Add(FlatOut(kind, bare, slice));
        }
      Figures f[2];
      for (int bare = 0; bare < 2; ++bare) {
        f[bare] = Summarise(sums[bare]);
        std::printf("%-5s %-5s %12.0f %10.0f %14.4f %11.3f %7.3f%%\n", KindName(kind),
                    bare ? "bare" : "link", f[bare].packets_per_s, f[bare].mbit_per_s,
                    f[bare].cpu_ms_per_mbit, f[bare].wakes_per_mbit, f[bare].loss * 100);
      }
      if (f[1].packets_per_s > 0) rate_ratios.push_back(f[0].packets_per_s / f[1].packets_per_s);
      if (f[1].cpu_ms_per_mbit > 0) cpu_ratios.push_back(f[0].cpu_ms_per_mbit / f[1].cpu_ms_per_mbit);
    }
    vx::bench::PrintRatio(std::string(KindName(kind)) + " link packets/s link/bare (>1: link faster)",
                          rate_ratios);
    vx::bench::PrintRatio(std::string(KindName(kind)) + " link CPU per Mbit link/bare (<1: link cheaper)",
                          cpu_ratios);
  }
  std::printf("\n16 links x 4 Mbit/s on one device, 10 s; CPU of the 16 receive threads\n");
  std::printf("%-5s %9s %11s %10s %9s %9s\n", "kind", "Mbit/s", "CPU % core", "loss", "p50 us",
              "p99 us");
  for (u32 kind : kinds) SixteenLinks(kind, smoke ? 1 : 10);
  return 0;
}
