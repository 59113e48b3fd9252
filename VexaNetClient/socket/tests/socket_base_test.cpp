/*
 * Exercises the socket base over loopback: a connect cancelled from another thread, its time-out
 * under scaled waits, a cancel made before the connect within an open, and packets from concurrent
 * senders. TcpObject supplies the Send that the base leaves failing, so SendCommand can reach the
 * locked SendAll. The timing tests compare tick counts with generous upper bounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net_testing.h"
#include "protocol/packet.h"
#include "socket/socket_base.h"
#include "vx/clock.h"

namespace vx {
namespace {

using testing::FullListener;
using testing::Loopback;

// Sends on a descriptor that the test sets and closes itself; while it is kNoSocket, Send fails
// with -1.
class TcpObject : public CSocketBase {
 public:
  int fd = kNoSocket;
  int Send(const void* data, u32 length) override {
    return fd == kNoSocket ? -1 : SendAll(fd, data, length, nullptr);
  }
};

TEST(SocketBase, StopConnectCancelsTheWaitAndASecondReturnsAtOnce) {
  FullListener full;
  ASSERT_TRUE(full.full());
  TcpObject object;
  std::atomic<int> result{0};
  std::atomic<u32> returned_at{0};
  std::thread connector([&] {
    result = object.ConnectWithTimeout(Loopback(), full.port(), 0);
    returned_at = TickCount();
  });
  // A stop before the connect began would have nothing to cancel: wait until it runs.
  const u32 began = TickCount();
  while (!object.Connecting() && TickCount() - began < 5000) SleepMs(1);
  ASSERT_TRUE(object.Connecting());
  const u32 stop_at = TickCount();
  EXPECT_EQ(0, object.StopConnect());
  const u32 stopped_at = TickCount();
  connector.join();
  EXPECT_EQ(-1, result.load());
  // Far below the designed 10 s the connect would otherwise wait, with room for a loaded host.
  EXPECT_LT(stopped_at - stop_at, 1000u);
  EXPECT_LT(returned_at.load() - stop_at, 1000u);
  // The connect has ended and no open is running, so this stop takes the early return and waits
  // for nothing.
  const u32 second = TickCount();
  EXPECT_EQ(0, object.StopConnect());
  EXPECT_LT(TickCount() - second, 250u);
}

TEST(SocketBase, ConnectWaitsTheDesignedTime) {
  FullListener full;
  testing::ScaledWaits scale(0.02);  // 10000 ms -> 200 ms
  // The second case, 20000 * 0.02 = 400 ms, shows that the wait follows connect_timeout_ms and
  // isn't fixed.
  struct Case { u32 designed, min_ms; } cases[] = {{10000, 200}, {20000, 400}};
  for (const Case& c : cases) {
    CSocketBase camera({.flush_arp = false, .connect_timeout_ms = c.designed});
    const u32 start = TickCount();
    EXPECT_EQ(-1, camera.ConnectWithTimeout(Loopback(), full.port(), 0));
    const u32 took = TickCount() - start;
    // The lower bound catches a connect that fails at once, which the -1 alone wouldn't reveal.
    EXPECT_GE(took, c.min_ms);
    EXPECT_LT(took, c.min_ms + 1500);
  }
}

TEST(SocketBase, AStopDuringAnOpenCancelsTheConnectToCome) {
  int listener = ListenTcp(Loopback(), 0, 8);
  TcpObject object;
  EXPECT_EQ(0, object.StopConnect());  // nothing in progress: no effect
  int fd = object.ConnectWithTimeout(Loopback(), LocalPort(listener), 0);
  EXPECT_NE(-1, fd);
  CloseSocket(fd);

  object.BeginOpen();
  EXPECT_EQ(0, object.StopConnect());
  EXPECT_TRUE(object.Cancelled());
  // Within the open the connect doesn't reset cancel_, so it fails against the same listener that
  // accepted the one before.
  EXPECT_EQ(-1, object.ConnectWithTimeout(Loopback(), LocalPort(listener), 0));
  object.EndOpen();
  EXPECT_FALSE(object.Cancelled());
  fd = object.ConnectWithTimeout(Loopback(), LocalPort(listener), 0);
  EXPECT_NE(-1, fd);
  CloseSocket(fd);
  // A zero address or port is turned down before any connect is tried.
  EXPECT_EQ(-1, object.ConnectWithTimeout(0, 80, 0));
  EXPECT_EQ(-1, object.ConnectWithTimeout(Loopback(), 0, 0));
  CloseSocket(listener);
}

TEST(SocketBase, ConcurrentSendersKeepEveryPacketWhole) {
  testing::LoopbackPair pair;
  ASSERT_NE(kNoSocket, pair.server);
  TcpObject object;
  object.fd = pair.client;
  constexpr int kThreads = 4, kPackets = 100;
  constexpr u32 kLength = 40000;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      std::vector<u8> payload(kLength, static_cast<u8>(t + 1));
      for (int i = 0; i < kPackets; ++i)
        EXPECT_EQ(int(kHeaderSize + kLength),
                  object.SendCommand(CMD_PARAM, payload.data(), kLength, t));
    });
  }
  // A plain base object is enough to read with, as the receive wrappers take the descriptor as an
  // argument.
  CSocketBase reader;
  std::vector<u8> payload(kLength);
  for (int i = 0; i < kThreads * kPackets; ++i) {
    PacketHeader h;
    ASSERT_EQ(20, reader.RecvExact(pair.server, &h, sizeof h, nullptr));
    ASSERT_TRUE(HasMagic(h));
    ASSERT_EQ(kLength, h.length);
    ASSERT_EQ(int(kLength), reader.RecvExact(pair.server, payload.data(), kLength, nullptr));
    // Thread t sends t as the value and fills its body with t + 1, so a header value of 2 must be
    // followed by 40000 bytes of 3. Bytes from another sender would break the match.
    ASSERT_EQ(std::vector<u8>(kLength, static_cast<u8>(h.value + 1)), payload);
  }
  // Joined after the reads because these sends have neither a stop event nor a time-out: about 16
  // MB is sent in all, and the senders would block for good once the socket buffers filled.
  for (auto& s : senders) s.join();
  object.fd = kNoSocket;
  EXPECT_EQ(-1, object.SendCommand(CMD_HEARTBEAT, nullptr, 0, 0));
}

}  // namespace
}  // namespace vx
