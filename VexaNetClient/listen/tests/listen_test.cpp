// The listener core below any library: the port runs, a TCP relay channel whose client stalls,
// the session's limits, and the matching and withdrawal of back-connection requests.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "listen/back_con_listen.h"
#include "net_testing.h"
#include "vx/clock.h"

namespace vx {
namespace {

class NoDevices : public ListenBackend {
 public:
  bool Login(CTransInstance&, TransRequestInfo&, u32, std::vector<u8>*, u32*) override {
    return false;
  }
  bool AttachDevice(CBackConListen&, int fd, u32, TransRequestInfo&, bool) override {
    CloseSocket(fd);
    return false;
  }
};

TEST(PortPool, RunsAreTakenFromTheFirstPortAndGivenBack) {
  EXPECT_EQ(6000, PortPool::Reserve(6000, 16));
  EXPECT_EQ(6016, PortPool::Reserve(6000, 16));
  PortPool::Release(6000, 16);
  EXPECT_EQ(6000, PortPool::Reserve(6000, 16));
  EXPECT_EQ(6100, PortPool::Reserve(6100, 0));  // takes nothing
  EXPECT_EQ(0, PortPool::Reserve(65530, 8));    // no room below 65535
  EXPECT_EQ(0, PortPool::Reserve(6000, 33));
  PortPool::Release(6000, 16);
  PortPool::Release(6016, 16);
}

// The link packets of one frame of `fragments` full fragments.
std::vector<std::vector<u8>> Frame(u32 n, u32 fragments, bool key = false) {
  std::vector<std::vector<u8>> packets;
  for (u32 i = 0; i < fragments; ++i) {
    std::vector<u8> p(8 + sizeof(StreamPacketHeader) + kFragmentSize, u8(n));
    std::memcpy(p.data(), "QVEX", 4);
    const u32 length = u32(p.size()) - 8;
    std::memcpy(p.data() + 4, &length, 4);
    StreamPacketHeader h{};
    h.first_fragment = i == 0;
    h.data_length = kFragmentSize;
    h.fragment_index = i;
    h.frame.timestamp = n;
    h.frame.video_length = i32(fragments * kFragmentSize);
    h.frame.key_frame = key;
    std::memcpy(p.data() + 8, &h, sizeof h);
    packets.push_back(std::move(p));
  }
  return packets;
}

// A fanned-out copy holds the caller's bytes whatever its size (on both sides of the blocks kept
// for reuse), outlives the caller's buffer, and a reused block carries the new bytes only.
TEST(FanPacket, ACopyHoldsTheBytesWhateverItsSizeAndOutlivesTheirBuffer) {
  const u32 sizes[] = {1, 1332, 1900, 2020, 2048, 4096, 70000};
  for (u8 round = 1; round <= 3; ++round) {
    std::vector<std::shared_ptr<const u8[]>> copies;
    for (const u32 size : sizes) {
      std::vector<u8> bytes(size);
      for (u32 i = 0; i < size; ++i) bytes[i] = u8(i * 7 + round);
      FanPacket packet(bytes.data(), size);
      copies.push_back(packet.Shared());
      EXPECT_EQ(copies.back(), packet.Shared());  // one copy however many queues keep it
      std::fill(bytes.begin(), bytes.end(), 0);
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
      SCOPED_TRACE(sizes[k]);
      for (u32 i = 0; i < sizes[k]; ++i) ASSERT_EQ(u8(i * 7 + round), copies[k][i]);
    }
  }
}

TEST(TransTcpChannel, AStalledClientLosesWholeFramesResumesAtAKeyFrameAndNeverHoldsTheSender) {
  EXPECT_EQ(1u << 20, GetRelaySettings().tcp_queue_bytes);
  EXPECT_EQ(1, GetRelaySettings().multicast_ttl);
  testing::LoopbackPair pair;
  // Little room in the kernel, so the channel's own queue fills while the client reads nothing.
  const int small = 16384;
  setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  CTransTCPChannel channel(0, 1);
  ASSERT_TRUE(channel.Attach(pair.server));
  pair.server = kNoSocket;  // the channel's now
  constexpr u32 kFrames = 400, kFragments = 10, kKeyEvery = 8;  // 5.3 MB, more than the queue
  // The client reads nothing until all is handed over: a send that waited for it would never
  // return.
  // Half the frames while the client reads nothing, all it has then, the other half, the rest.
  std::vector<u8> got;
  u8 buffer[65536];
  auto read_all = [&] {
    for (;;) {
      if (WaitReadable(pair.client, 300, nullptr) != SocketWait::kReadable) break;
      const int n = RecvOnce(pair.client, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
  };
  const u32 began = TickCount();
  u32 most = 0;
  for (u32 n = 0; n < kFrames; ++n) {
    for (const auto& p : Frame(n, kFragments, n % kKeyEvery == 0))
      channel.SendPacket(p.data(), u32(p.size()));
    most = std::max(most, channel.queued_bytes());
    if (n == kFrames / 2) {
      EXPECT_LT(TickCount() - began, 2000u);
      EXPECT_GT(channel.drops().frames, 0u);
      read_all();
    }
  }
  EXPECT_LE(most, 1u << 20);
  read_all();
  const RelayDrops drops = channel.drops();
  const u32 packet = 8 + sizeof(StreamPacketHeader) + kFragmentSize;
  ASSERT_EQ(0u, got.size() % packet);
  u32 frames = 0, gaps = 0;
  int last = -1;
  for (std::size_t at = 0; at < got.size(); at += packet) {
    StreamPacketHeader h;
    std::memcpy(&h, got.data() + at + 8, sizeof h);
    const u32 index = u32((at / packet) % kFragments);
    ASSERT_EQ(index, h.fragment_index) << "a frame was cut";
    if (index == 0) {
      const int stamp = int(h.frame.timestamp);
      EXPECT_GT(stamp, last);
      if (stamp != last + 1) {
        ++gaps;
        EXPECT_TRUE(h.frame.key_frame) << "resumed at frame " << stamp;
      }
      last = stamp;
      ++frames;
    }
  }
  EXPECT_GT(gaps, 0u);
  // The counters are what the client missed.
  EXPECT_EQ(kFrames, frames + drops.frames);
  EXPECT_EQ(kFrames * kFragments, got.size() / packet + drops.packets);
}

// A sleeping link thread is woken once a frame, by the fragment that ends it (the client could
// show nothing before), and every packet still reaches the client in order.
TEST(TransTcpChannel, ASleepingLinkIsWokenOnceAFrameByItsLastFragment) {
  testing::LoopbackPair pair;
  CTransTCPChannel channel(0, 1);
  ASSERT_TRUE(channel.Attach(pair.server));
  pair.server = kNoSocket;
  constexpr u32 kFrames = 5, kFragments = 6;
  const u32 packet = 8 + sizeof(StreamPacketHeader) + kFragmentSize;
  std::vector<u8> got;
  u8 buffer[65536];
  for (u32 n = 0; n < kFrames; ++n) {
    const auto frame = Frame(n, kFragments, true);
    for (u32 i = 0; i + 1 < kFragments; ++i) channel.SendPacket(frame[i].data(), u32(frame[i].size()));
    EXPECT_EQ(channel.wakes(), n) << "woken before the frame's end";
    channel.SendPacket(frame.back().data(), u32(frame.back().size()));
    EXPECT_EQ(channel.wakes(), n + 1);
    // The frame arrives whole and the queue empties: the thread sleeps again.
    while (got.size() < (n + 1) * kFragments * packet) {
      ASSERT_EQ(WaitReadable(pair.client, 5000, nullptr), SocketWait::kReadable);
      const int r = RecvOnce(pair.client, buffer, sizeof buffer);
      ASSERT_GT(r, 0);
      got.insert(got.end(), buffer, buffer + r);
    }
    while (channel.queued_bytes() != 0) SleepMs(1);
  }
  ASSERT_EQ(got.size(), kFrames * kFragments * packet);
  for (u32 k = 0; k < kFrames * kFragments; ++k) {
    StreamPacketHeader h;
    std::memcpy(&h, got.data() + k * packet + 8, sizeof h);
    EXPECT_EQ(h.frame.timestamp, k / kFragments);
    EXPECT_EQ(h.fragment_index, k % kFragments);
  }
  // A frame of a short last fragment ends with it too.
  auto tail = Frame(kFrames, 2, true);
  StreamPacketHeader h;
  std::memcpy(&h, tail[0].data() + 8, sizeof h);
  h.frame.video_length = i32(kFragmentSize + 100);
  for (auto& p : tail) std::memcpy(p.data() + 8 + offsetof(StreamPacketHeader, frame), &h.frame, sizeof h.frame);
  std::memcpy(&h, tail[1].data() + 8, sizeof h);
  h.data_length = 100;
  std::memcpy(tail[1].data() + 8, &h, sizeof h);
  tail[1].resize(8 + sizeof h + 100);
  const u32 length = u32(tail[1].size()) - 8;
  std::memcpy(tail[1].data() + 4, &length, 4);
  channel.SendPacket(tail[0].data(), u32(tail[0].size()));
  EXPECT_EQ(channel.wakes(), kFrames);
  channel.SendPacket(tail[1].data(), u32(tail[1].size()));
  EXPECT_EQ(channel.wakes(), kFrames + 1);
}

TEST(TransTcpChannel, TheQueueIsASettingAndAFrameLargerThanItGoesOnlyIntoAnEmptyQueue) {
  RelaySettings settings;
  settings.tcp_queue_bytes = 64 * 1024;
  settings.tcp_send_buffer = 4096;
  SetRelaySettings(settings);
  testing::LoopbackPair pair;
  const int small = 4096;
  setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  CTransTCPChannel channel(0, 1);
  SetRelaySettings(RelaySettings{});
  ASSERT_TRUE(channel.Attach(pair.server));
  pair.server = kNoSocket;
  // Frames of 20 fragments (27 kB): two fit, the third does not.
  u32 most = 0;
  for (u32 n = 0; n < 10; ++n) {
    for (const auto& p : Frame(n, 20, true)) channel.SendPacket(p.data(), u32(p.size()));
    most = std::max(most, channel.queued_bytes());
  }
  EXPECT_LE(most, 64u * 1024);
  EXPECT_GE(channel.drops().frames, 5u);  // what the kernel holds besides varies
  // Until the kernel holds all it takes: then the queue keeps what it has.
  for (u32 n = 10; n < 100; ++n) {
    const u32 queued = channel.queued_bytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (queued != 0 && queued == channel.queued_bytes()) break;
    for (const auto& p : Frame(n, 20, true)) channel.SendPacket(p.data(), u32(p.size()));
  }
  ASSERT_NE(channel.queued_bytes(), 0u);
  const u64 filled = channel.drops().frames;
  // A 100 kB key frame is larger than the whole queue: it waits for the queue to empty.
  const auto big = Frame(99, 80, true);
  for (const auto& p : big) channel.SendPacket(p.data(), u32(p.size()));
  const u64 before = channel.drops().frames;
  EXPECT_EQ(filled + 1, before);
  u8 buffer[65536];
  while (channel.queued_bytes() != 0)
    if (WaitReadable(pair.client, 500, nullptr) == SocketWait::kReadable)
      RecvOnce(pair.client, buffer, sizeof buffer);
  for (const auto& p : big) channel.SendPacket(p.data(), u32(p.size()));
  EXPECT_EQ(before, channel.drops().frames);
  EXPECT_GT(channel.queued_bytes(), 64u * 1024);
}

TEST(TransUdpChannel, ADatagramThatCannotBeSentIsDroppedAndCounted) {
  // A broadcast destination without the broadcast right fails at once, as a full socket would.
  CTransUDPChannel channel(0, 1, 0xFFFFFFFFu, 9);
  ASSERT_TRUE(channel.CreateSocket());
  for (u32 n = 0; n < 2; ++n)
    for (const auto& p : Frame(n, 3)) channel.SendPacket(p.data(), u32(p.size()));
  EXPECT_EQ(6u, channel.drops().packets);
  EXPECT_EQ(2u, channel.drops().frames);
}

// A host hands one packet to several sessions: every client of the number gets the caller's
// bytes whole and in order (the one copy is made before the caller's buffer is reused), and a
// session without a channel of that number, or of another number, gets nothing of it.
TEST(TransInstance, SessionsHandedOnePacketEachSendItsBytesWhole) {
  NoDevices backend;
  CBackConListen listener(backend);
  constexpr u32 kSessions = 3, kNumber = 5, kFrames = 6, kFragments = 4;
  std::vector<std::unique_ptr<CTransInstance>> sessions;
  std::vector<std::unique_ptr<testing::LoopbackPair>> pairs;
  for (u32 s = 0; s < kSessions; ++s) {
    sessions.push_back(std::make_unique<CTransInstance>(listener, "dev"));
    pairs.push_back(std::make_unique<testing::LoopbackPair>());
    // The last session relays another number only.
    auto channel = std::make_unique<CTransTCPChannel>(s + 1 == kSessions ? kNumber + 1 : kNumber, 1);
    ASSERT_TRUE(channel->Attach(pairs.back()->server));
    pairs.back()->server = kNoSocket;
    ASSERT_TRUE(sessions.back()->AddChannel(std::move(channel)));
  }
  std::vector<u8> sent;
  std::vector<u8> caller(8 + sizeof(StreamPacketHeader) + kFragmentSize);
  for (u32 n = 0; n < kFrames; ++n) {
    for (const auto& p : Frame(n + 1, kFragments, n == 0)) {
      std::copy(p.begin(), p.end(), caller.begin());
      FanPacket packet(caller.data(), u32(p.size()));
      for (auto& s : sessions) s->FanOutPacket(kNumber, packet);
      std::fill(caller.begin(), caller.end(), 0xEE);  // the caller's buffer goes on
      sent.insert(sent.end(), p.begin(), p.end());
    }
  }
  for (u32 s = 0; s + 1 < kSessions; ++s) {
    SCOPED_TRACE(s);
    std::vector<u8> got(sent.size());
    ASSERT_EQ(int(got.size()), RecvExact(pairs[s]->client, got.data(), got.size(), nullptr, 5000));
    EXPECT_TRUE(got == sent);
  }
  u8 byte;
  EXPECT_NE(SocketWait::kReadable, WaitReadable(pairs.back()->client, 200, nullptr));
  EXPECT_EQ(0, RecvOnce(pairs.back()->client, &byte, 1));
  for (auto& s : sessions) s->End();
}

class Requests : public ::testing::Test {
 protected:
  // A talk back-connection of device "dev" from peer.
  void BackConnect(u32 peer) {
    testing::LoopbackPair pair;
    std::vector<u8> body(kBackConBody);
    std::memcpy(body.data(), "dev", 3);
    const PacketHeader header = MakeHeader(CMD_REVERSE_TALK, u32(body.size()), 0);
    listener_->Dispatch(pair.server, peer, 5000, header, body.data());
    pair.server = kNoSocket;
  }
  std::shared_ptr<PendingRequest> Talk(std::function<int(int&)> build) {
    auto r = std::make_shared<PendingRequest>();
    r->kind = PendingRequest::Kind::kTalk;
    std::memcpy(r->name, "dev", 3);
    r->device_address = testing::Loopback();
    r->build = std::move(build);
    return r;
  }
  testing::ScaledWaits scale_{0.01};  // 10 s -> 100 ms
  NoDevices backend_;
  std::shared_ptr<CBackConListen> listener_ = std::make_shared<CBackConListen>(backend_);
};

TEST_F(Requests, ALateCompletionIsTakenNotLeftBehindAFailure) {
  // The build outlasts the requester's wait; the withdrawal waits for it and takes its result.
  bool built = false;
  auto request = Talk([&](int&) {
    SleepMs(300);
    built = true;
    return 0;
  });
  std::thread device;
  const int result = AwaitBackConnection(*listener_, request, [&] {
    device = std::thread([&] { BackConnect(testing::Loopback()); });
    return 0;
  }, 10000);
  device.join();
  EXPECT_EQ(0, result);
  EXPECT_TRUE(built);
}

TEST_F(Requests, OnlyTheRegisteredAddressAndASentRequestAreServed) {
  int builds = 0;
  auto build = [&](int&) { return ++builds, 0; };
  // From another address the connection is closed, and the requester runs into its wait.
  const u32 began = TickCount();
  EXPECT_EQ(ERR_FAIL, AwaitBackConnection(*listener_, Talk(build), [&] {
    BackConnect(testing::Loopback() + (1u << 24));  // 127.0.0.2
    return 0;
  }, 10000));
  EXPECT_GE(TickCount() - began, 90u);
  EXPECT_EQ(ERR_SEND, AwaitBackConnection(*listener_, Talk(build), [] { return -1; }, 10000));
  EXPECT_EQ(0, builds);
  // Withdrawn requests are never served.
  BackConnect(testing::Loopback());
  EXPECT_EQ(0, builds);
}

TEST_F(Requests, TwoLikeRequestsTakeOneConnectionEachInTheirOrder) {
  // Two waiting requests of one device for the same thing. The second connection comes while
  // the first is still being built on the first: it belongs to the second request, not to the
  // one being built.
  std::mutex lock;
  std::condition_variable changed;
  int sent = 0;
  bool second_built = false;
  std::thread second_connection;
  auto first = Talk([&](int&) {
    second_connection = std::thread([&] { BackConnect(testing::Loopback()); });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return second_built; });
    return second_built ? 0 : ERR_FAIL;
  });
  auto second = Talk([&](int&) {
    std::lock_guard<std::mutex> guard(lock);
    second_built = true;
    changed.notify_all();
    return 0;
  });
  auto await = [&](const std::shared_ptr<PendingRequest>& request, int* result) {
    *result = AwaitBackConnection(*listener_, request, [&] {
      std::lock_guard<std::mutex> guard(lock);
      ++sent;
      changed.notify_all();
      return 0;
    }, 1000000);  // 10 s, scaled: far beyond the test's own bound
  };
  auto sent_at_least = [&](int n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(5), [&] { return sent >= n; });
  };
  int first_result = 1, second_result = 1;
  std::thread a(await, first, &first_result);
  ASSERT_TRUE(sent_at_least(1));
  std::thread b(await, second, &second_result);
  ASSERT_TRUE(sent_at_least(2));
  BackConnect(testing::Loopback());
  a.join();
  b.join();
  if (second_connection.joinable()) second_connection.join();
  EXPECT_EQ(0, first_result);
  EXPECT_EQ(0, second_result);
}

TEST_F(Requests, ASessionTakesAtMostItsDevicesChannelsTimesStreamsOfLinks) {
  for (u32 channels : {1u, 3u}) {
    SCOPED_TRACE(channels);
    CTransInstance session(*listener_, "dev");
    session.ReservePorts(channels);
    const u32 cap = channels * kStreamsPerChannel;
    // Many TCP links asked at once, as the first-packet workers do: the cap holds.
    std::atomic<u32> taken{0};
    std::atomic<u32> a_taken_channel{0};  // which channels won is up to the threads' order
    std::vector<std::thread> clients;
    for (u32 i = 0; i < 4 * cap; ++i)
      clients.emplace_back([&, i] {
        if (session.AddChannel(std::make_unique<CTransTCPChannel>(i % channels, i))) {
          ++taken;
          a_taken_channel = i % channels;
        }
      });
    for (auto& t : clients) t.join();
    EXPECT_EQ(cap, taken.load());
    EXPECT_EQ(cap, session.LinkCount());
    EXPECT_FALSE(session.AddChannel(std::make_unique<CTransUDPChannel>(0, 99, 1, 2)));
    EXPECT_EQ(0u, session.udp_channel_count());  // a refused datagram link is not counted
    // A link that goes makes room for one.
    session.DeleteChannels(a_taken_channel.load());
    const std::size_t left = session.LinkCount();
    ASSERT_LT(left, cap);
    EXPECT_TRUE(session.AddChannel(std::make_unique<CTransTCPChannel>(0, 100)));
    EXPECT_EQ(left + 1, session.LinkCount());
  }
}

TEST_F(Requests, ASessionTakesAtMost32UdpChannels) {
  CTransInstance session(*listener_, "dev");
  for (u32 i = 0; i < kMaxUdpChannelsPerSession; ++i)
    EXPECT_TRUE(session.AddChannel(std::make_unique<CTransUDPChannel>(i % 32, i, 1, 2)));
  EXPECT_FALSE(session.AddChannel(std::make_unique<CTransUDPChannel>(3, 99, 1, 2)));
  EXPECT_FALSE(session.AddChannel(std::make_unique<CTransTCPChannel>(32, 1)));
  session.DeleteChannels(3);
  EXPECT_TRUE(session.AddChannel(std::make_unique<CTransUDPChannel>(3, 99, 1, 2)));
  EXPECT_EQ(1u, session.channel_count(3));
}

}  // namespace
}  // namespace vx
