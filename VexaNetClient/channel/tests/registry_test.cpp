#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "channel/multicast_registry.h"
#include "channel/net_channel.h"
#include "fake_host.h"
#include "vx/socket.h"

namespace vx {
namespace {

TEST(MulticastRegistry, LinksOfOneGroupAndPortShareAnEntryUntilTheLastLeaves) {
  MulticastRegistry registry;
  const u32 group = 0x070605EA;  // 234.5.6.7
  registry.JoinGroup(group, 6101);
  registry.JoinGroup(group, 6101);
  registry.JoinGroup(group, 6102);
  EXPECT_EQ(2u, registry.Users(group, 6101));
  EXPECT_EQ(2u, registry.Entries());
  int first = OpenUdp(0), second = OpenUdp(0);
  registry.LeaveGroup(first, kNoSocket, group, 6101);
  EXPECT_EQ(1u, registry.Users(group, 6101));
  EXPECT_NE(0u, LocalPort(first));  // kept open for the group
  registry.LeaveGroup(second, kNoSocket, group, 6101);
  EXPECT_EQ(0u, registry.Users(group, 6101));
  EXPECT_EQ(1u, registry.Entries());
  EXPECT_EQ(0u, LocalPort(first));  // both closed with the last user
  EXPECT_EQ(0u, LocalPort(second));
}

std::vector<u8> LinkPacket(u32 index, u16 length, i32 video, bool first) {
  std::vector<u8> p(8 + 24 + length, 0x5A);
  StreamLinkHead head{{'Q', 'V', 'E', 'X'}, u32(24 + length)};
  StreamPacketHeader h{};
  h.first_fragment = first;
  h.data_length = length;
  h.fragment_index = index;
  h.frame.video_length = video;
  h.frame.width = 352;
  h.frame.height = 288;
  std::memcpy(p.data(), &head, 8);
  std::memcpy(p.data() + 8, &h, 24);
  return p;
}

// A TCP stream cut anywhere is put together again; a bad head ends the link; bad fragments
// are dropped and counted without ending it.
TEST(StreamLinkFraming, PacketsCutAcrossReadsAndBadOnes) {
  test::FakeHost host;
  const auto packet = LinkPacket;
  std::vector<u8> stream;
  for (auto p : {packet(0, 1300, 1400, true), packet(1, 100, 1400, false),
                 packet(0, 100, -3, true), packet(2, 100, 1400, false), packet(0, 50, 50, true)})
    stream.insert(stream.end(), p.begin(), p.end());
  for (u32 cut : {1u, 7u, 1331u, 5000u}) {
    SCOPED_TRACE(cut);
    CTcpChannel link(host, 0, 0, 0);
    for (u32 at = 0; at < stream.size(); at += cut)
      ASSERT_EQ(0, link.TakeBytes(stream.data() + at, std::min<u32>(cut, stream.size() - at)));
    u64 bytes = 0, frames = 0;
    link.GetReceived(&bytes, &frames);
    EXPECT_EQ(1300u + 100 + 50, bytes);
    EXPECT_EQ(2u, frames);
    EXPECT_EQ(2u, link.DroppedPackets());  // negative video; index 2 beyond its frame
  }
  CTcpChannel link(host, 0, 0, 0);
  auto bad = packet(0, 1300, 1300, true);
  bad[4] = 0x2D;  // length 1325
  bad[5] = 0x05;
  EXPECT_EQ(-1, link.TakeBytes(bad.data(), u32(bad.size())));
}

// What the link relays, with how many packets its stream callback had seen by then.
class RelayHost : public test::FakeHost {
 public:
  void RelayPacket(u32, const StreamLinkHead* packet, u32 length) override {
    StreamPacketHeader h;
    ASSERT_GE(length, sizeof *packet + sizeof h);
    std::memcpy(&h, packet + 1, sizeof h);
    relayed.push_back({h.fragment_index, delivered});
  }
  static void OnPacket(void*, const StreamPacketHeader*, std::uintptr_t user) {
    ++reinterpret_cast<RelayHost*>(user)->delivered;
  }
  struct Relayed {
    u32 index, delivered_before;
    bool operator==(const Relayed&) const = default;
  };
  std::vector<Relayed> relayed;
  u32 delivered = 0;
};

// The link's own viewer never waits on its relayed clients: every packet of one read reaches the
// stream callback before any is relayed; they are relayed in order, and a refused one is not. A
// bad head ends the link after the packets delivered before it are relayed.
TEST(StreamLinkRelay, EveryPacketOfAReadIsDeliveredBeforeAnyIsRelayed) {
  std::vector<u8> stream;
  for (auto p : {LinkPacket(0, 1300, 1400, true), LinkPacket(1, 100, 1400, false),
                 LinkPacket(0, 100, -3, true), LinkPacket(0, 50, 50, true)})
    stream.insert(stream.end(), p.begin(), p.end());
  auto bad_head = LinkPacket(0, 10, 10, true);
  bad_head[0] = 'X';
  std::vector<u8> ending = stream;
  ending.insert(ending.end(), bad_head.begin(), bad_head.end());
  using R = RelayHost::Relayed;
  const struct {
    const char* name;
    const std::vector<u8>* bytes;
    u32 cut;
    int last_result;
    std::vector<R> relayed;
  } cases[] = {
      {"one read: all delivered first", &stream, u32(stream.size()), 0, {{0, 3}, {1, 3}, {0, 3}}},
      {"a packet a read: each relayed at once", &stream, 1, 0, {{0, 1}, {1, 2}, {0, 3}}},
      {"a bad head in the read", &ending, u32(ending.size()), -1, {{0, 3}, {1, 3}, {0, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayHost host;
    CTcpChannel link(host, 0, 0, 0);
    link.SetStreamCallback(&RelayHost::OnPacket, reinterpret_cast<std::uintptr_t>(&host));
    const std::vector<u8>& bytes = *c.bytes;
    int result = 0;
    for (u32 at = 0; at < bytes.size() && result == 0; at += c.cut)
      result = link.TakeBytes(bytes.data() + at, std::min<u32>(c.cut, bytes.size() - at));
    EXPECT_EQ(c.last_result, result);
    EXPECT_EQ(c.relayed, host.relayed);
    EXPECT_EQ(1u, link.DroppedPackets());
  }
}

// Whose stream callback each packet of three reads reached (0: none).
struct CallbackLog {
  std::vector<int> callers;
  std::function<void(int)> on_call;  // run inside a call, with the caller's number
};

template <int kCaller>
void LoggedCall(void*, const StreamPacketHeader*, std::uintptr_t user) {
  auto* log = reinterpret_cast<CallbackLog*>(user);
  log->callers.push_back(kCaller);
  if (log->on_call) log->on_call(kCaller);
}

// The packets of one read are handed on under one taking of the callback's lock, and that
// keeps the callback's promise: a callback set from another thread while a read's packets are
// handed on waits for them all (none of its calls before; none of the old one's after), and
// one set from inside a call takes over at the next packet of the same read.
TEST(StreamLinkCallback, AReplacementWaitsForTheReadUnderWayOrTakesTheNextPacket) {
  std::vector<u8> read;
  for (u32 i = 0; i < 3; ++i) {
    const auto p = LinkPacket(i, 100, i32(3 * kFragmentSize), i == 0);  // one frame
    read.insert(read.end(), p.begin(), p.end());
  }
  {
    SCOPED_TRACE("from another thread");
    test::FakeHost host;
    CTcpChannel link(host, 0, 0, 0);
    CallbackLog log;
    std::atomic<bool> replaced{false};
    std::thread other;
    log.on_call = [&](int caller) {
      if (caller != 1 || other.joinable()) return;
      other = std::thread([&] {
        link.SetStreamCallback(&LoggedCall<2>, reinterpret_cast<std::uintptr_t>(&log));
        replaced = true;
      });
      // The replacement cannot get in while this read's packets are handed on: it has not
      // come back however long it is given.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(replaced.load());
    };
    link.SetStreamCallback(&LoggedCall<1>, reinterpret_cast<std::uintptr_t>(&log));
    ASSERT_EQ(0, link.TakeBytes(read.data(), u32(read.size())));
    other.join();
    EXPECT_TRUE(replaced.load());
    ASSERT_EQ(0, link.TakeBytes(read.data(), u32(read.size())));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 2, 2, 2}), log.callers);
  }
  {
    SCOPED_TRACE("from inside a call");
    test::FakeHost host;
    CTcpChannel link(host, 0, 0, 0);
    CallbackLog log;
    log.on_call = [&](int caller) {
      if (caller == 1)
        link.SetStreamCallback(&LoggedCall<2>, reinterpret_cast<std::uintptr_t>(&log));
      else if (log.callers.size() == 2)
        link.SetStreamCallback(nullptr, 0);
    };
    link.SetStreamCallback(&LoggedCall<1>, reinterpret_cast<std::uintptr_t>(&log));
    ASSERT_EQ(0, link.TakeBytes(read.data(), u32(read.size())));
    ASSERT_EQ(0, link.TakeBytes(read.data(), u32(read.size())));
    EXPECT_EQ((std::vector<int>{1, 2}), log.callers);
    u64 bytes = 0;
    link.GetReceived(&bytes, nullptr);
    EXPECT_EQ(600u, bytes);  // counted with no callback too
  }
}

// The same for the datagrams of one read: all delivered first, then relayed in order; a bad
// head ends the link after the datagrams before it are relayed.
TEST(StreamLinkRelay, EveryDatagramOfAReadIsDeliveredBeforeAnyIsRelayed) {
  auto bad_head = LinkPacket(0, 10, 10, true);
  bad_head[0] = 'X';
  using R = RelayHost::Relayed;
  const struct {
    const char* name;
    std::vector<std::vector<u8>> datagrams;
    int result;
    std::vector<R> relayed;
  } cases[] = {
      {"refused between",
       {LinkPacket(0, 1300, 1400, true), LinkPacket(0, 100, -3, true), LinkPacket(1, 100, 1400, false)},
       0,
       {{0, 2}, {1, 2}}},
      {"bad head", {LinkPacket(0, 50, 50, true), bad_head}, -1, {{0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayHost host;
    CTcpChannel link(host, 0, 0, 0);
    link.SetStreamCallback(&RelayHost::OnPacket, reinterpret_cast<std::uintptr_t>(&host));
    const u32 loopback = 0x0100007F;
    int in = OpenUdp(0, loopback), out = OpenUdp(0, loopback);
    ASSERT_NE(kNoSocket, in);
    ASSERT_NE(kNoSocket, out);
    for (const auto& d : c.datagrams)
      ASSERT_EQ(int(d.size()), SendDatagram(out, d.data(), u32(d.size()), loopback, LocalPort(in)));
    std::vector<u8> buffer(std::size_t(kDatagramsPerRead) * kMaxLinkPacket);
    EXPECT_EQ(c.result, ReceiveDatagrams(link, in, loopback, buffer.data()));
    EXPECT_EQ(c.relayed, host.relayed);
    CloseSocket(in);
    CloseSocket(out);
  }
}

}  // namespace
}  // namespace vx
