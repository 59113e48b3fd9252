/*
 * Exercises the socket calls against real loopback connections and datagrams: connecting, whole
 * and partial transfers, the different waits, name lookup and reserved ports. Most tests build a
 * connected pair or two UDP sockets, act on one end and check what the other end's call returns.
 * Blocking calls are ended by an Event set from a helper thread or by a time limit, and TickCount
 * differences bound how long they took. Helper threads use the test's locals by reference, so each
 * is joined before those go out of scope.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "eventually.h"
#include "net_testing.h"

namespace vx {
namespace {

using testing::FullListener;
using Pair = testing::LoopbackPair;
using WaitScale = testing::ScaledWaits;
const u32 kLoopback = testing::Loopback();

TEST(DesignedWait, ScalesEveryWaitButZeroAndInfinite) {
  EXPECT_EQ(4000u, DesignedWait(4000));
  WaitScale scale(0.05);
  // At 0.05, 4000 becomes 200, while 1 would come to 0.05 and must stay 1, since 0 means not
  // waiting at all. Zero and infinite are not lengths of time and pass through unscaled.
  struct Case { u32 designed, expected; } cases[] = {
      {4000, 200}, {10000, 500}, {1, 1}, {0, 0}, {kInfinite, kInfinite}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, DesignedWait(c.designed)) << c.designed;
}

TEST(Socket, ConnectTimesOutOnAFullBacklog) {
  FullListener full;
  // With room left in the backlog the kernel would complete the connect and there would be no
  // time-out to see.
  ASSERT_TRUE(full.full());
  WaitScale scale(0.03);
  ConnectFailure why;
  const u32 start = TickCount();
  // 10000 ms at a scale of 0.03 gives 300 ms, the lower bound checked below; the upper bound
  // allows for a slow machine yet stays far under the unscaled time.
  EXPECT_EQ(kNoSocket, ConnectTcp(kLoopback, full.port(), 0, DesignedWait(10000), nullptr, &why));
  const u32 took = TickCount() - start;
  EXPECT_EQ(ConnectFailure::kTimeout, why);
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 2000u);
}

TEST(Socket, CancelEndsTheConnectWaitAtOnce) {
  FullListener full;
  Event cancel(Event::Reset::Manual);
  std::thread canceller([&] {
    // Once the connect waits unanswered.
    EXPECT_TRUE(testing::WaitUntil([&] { return !testing::UnansweredConnects(full.port()).empty(); },
                                   10000, 1));
    cancel.Set();
  });
  ConnectFailure why;
  const u32 start = TickCount();
  // The connect's own limit is 10000 ms, so returning in under 1000 ms can only be the event's
  // doing.
  EXPECT_EQ(kNoSocket, ConnectTcp(kLoopback, full.port(), 0, 10000, &cancel, &why));
  canceller.join();
  EXPECT_EQ(ConnectFailure::kCancelled, why);
  EXPECT_LT(TickCount() - start, 1000u);
}

TEST(Socket, ConnectRefusesBadArgumentsAndClosedPorts) {
  ConnectFailure why;
  EXPECT_EQ(kNoSocket, ConnectTcp(0, 80, 0, 100, nullptr, &why));
  EXPECT_EQ(ConnectFailure::kArgument, why);
  EXPECT_EQ(kNoSocket, ConnectTcp(kLoopback, 0, 0, 100, nullptr, &why));
  int unused = ListenTcp(kLoopback, 0, 1);
  // Read before the close, because CloseSocket resets the variable. The number was valid a moment
  // ago and now has no listener, so the connect is refused rather than timed out.
  const u16 port = LocalPort(unused);
  CloseSocket(unused);
  EXPECT_EQ(kNoSocket, ConnectTcp(kLoopback, port, 0, 1000, nullptr, &why));
  EXPECT_EQ(ConnectFailure::kRefused, why);
}

TEST(Socket, ConnectBindsTheLocalPort) {
  // A free port held, with address reuse as the connection sets it, until the connection binds
  // it too, so no other process can take the port in between.
  int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ASSERT_EQ(0, setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(0, bind(held, reinterpret_cast<sockaddr*>(&any), sizeof any));
  const u16 local = LocalPort(held);
  int listener = ListenTcp(kLoopback, 0, 4);
  int fd = ConnectTcp(kLoopback, LocalPort(listener), local, 2000, nullptr);
  // Let go only after the connect has bound the port, otherwise the gap the comment above speaks
  // of would open.
  CloseSocket(held);
  ASSERT_NE(kNoSocket, fd);
  EXPECT_EQ(local, LocalPort(fd));
  CloseSocket(fd);
  CloseSocket(listener);
}

TEST(Socket, RecvExactFailsWhenThePeerClosesEarly) {
  Pair p;
  ASSERT_NE(kNoSocket, p.server);
  char twelve[12] = "eleven+one";
  ASSERT_EQ(12, SendAll(p.server, twelve, sizeof twelve, nullptr));
  CloseSocket(p.server);
  char buf[20];
  // Twelve of the twenty bytes did arrive, but the close makes the result -1 and not 12. A
  // time-out differs: it returns the partial count.
  EXPECT_EQ(-1, RecvExact(p.client, buf, sizeof buf, nullptr));
}

TEST(Socket, RecvExactAssemblesPiecesAndStops) {
  Pair p;
  ASSERT_NE(kNoSocket, p.server);
  std::thread writer([&] {
    // One byte at a time with pauses, so a single read is unlikely to return all five and the call
    // has to loop.
    for (char c = 'a'; c < 'a' + 5; ++c) {
      SendAll(p.server, &c, 1, nullptr);
      SleepMs(5);
    }
  });
  char buf[5];
  EXPECT_EQ(5, RecvExact(p.client, buf, 5, nullptr));
  writer.join();
  EXPECT_EQ(0, std::memcmp(buf, "abcde", 5));

  Event stop(Event::Reset::Manual);
  std::thread stopper([&] {
    SleepMs(50);
    stop.Set();
  });
  // The five letters are consumed and nothing more is sent, so only the event can end this wait,
  // with 0 bytes read.
  EXPECT_EQ(0, RecvExact(p.client, buf, 5, &stop));
  stopper.join();
  SendAll(p.server, "xy", 2, nullptr);
  const u32 start = TickCount();
  // No event is passed, since the one above is manual and still set; it would end the call before
  // the time-out.
  EXPECT_EQ(2, RecvExact(p.client, buf, 5, nullptr, 60));  // what came before the time-out
  EXPECT_GE(TickCount() - start, 60u);
}

TEST(Socket, StopEndsASendOnAFullSocket) {
  Pair p;
  ASSERT_NE(kNoSocket, p.server);
  // 64 << 20 is 67108864 bytes, far more than the socket buffers take, so the send has to block
  // while the peer reads nothing.
  std::vector<char> big(64 << 20, 'x');
  Event stop(Event::Reset::Manual);
  std::thread stopper([&] {
    // Once the first bytes reached the peer the send is under way: stop it there.
    int arrived = 0;
    // Ends on the first queued bytes or after 10 s, so the event is set in either case and the
    // send cannot hang the test. The unsigned difference also holds when the tick count wraps.
    for (u32 from = TickCount(); arrived <= 0 && TickCount() - from < 10000; SleepMs(1))
      ::ioctl(p.server, FIONREAD, &arrived);
    stop.Set();
  });
  const u32 start = TickCount();
  const int sent = SendAll(p.client, big.data(), big.size(), &stop);
  stopper.join();
  EXPECT_GT(sent, 0);
  // A stopped send returns the bytes handed over so far: more than none, fewer than all.
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_LT(TickCount() - start, 2000u);
}

// The time of a send is for all of it: a peer that reads nothing ends it once it has passed.
TEST(Socket, ASendToAPeerThatNeverReadsEndsAtItsTime) {
  Pair p;
  ASSERT_NE(kNoSocket, p.server);
  std::vector<char> big(64 << 20, 'x');
  const u32 start = TickCount();
  const int sent = SendAll(p.client, big.data(), big.size(), nullptr, 300);
  const u32 took = TickCount() - start;
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 2000u);
}

TEST(Socket, SendToAClosedPeerFailsWithoutSignal) {
  Pair p;
  ASSERT_NE(kNoSocket, p.server);
  CloseSocket(p.server);
  std::vector<char> block(1 << 20, 'x');
  int result = 0;
  // The first sends may succeed, as the kernel accepts bytes before the peer's reset comes back;
  // hence up to eight tries, ending at the first failure.
  for (int i = 0; i < 8 && result >= 0; ++i) result = SendAll(p.client, block.data(), block.size(), nullptr);
  EXPECT_EQ(-1, result);  // the process is still here: no SIGPIPE
}

TEST(Socket, WaitReadableTellsDataCloseTimeoutStopAndError) {
  Event stop(Event::Reset::Manual);
  {
    Pair p;
    SendAll(p.server, "x", 1, nullptr);
    CloseSocket(p.server);
    EXPECT_EQ(SocketWait::kReadable, WaitReadable(p.client, 1000, nullptr));  // data before close
    char c;
    EXPECT_EQ(1, RecvOnce(p.client, &c, 1));
    EXPECT_EQ(SocketWait::kClosed, WaitReadable(p.client, 1000, nullptr));
    EXPECT_EQ(0, RecvOnce(p.client, &c, 1));
  }
  {
    Pair p;
    const u32 start = TickCount();
    EXPECT_EQ(SocketWait::kTimeout, WaitReadable(p.client, 50, &stop));
    EXPECT_GE(TickCount() - start, 50u);
    stop.Set();
    // With an infinite time this would hang if the event were not watched.
    EXPECT_EQ(SocketWait::kStopped, WaitReadable(p.client, kInfinite, &stop));
    Event auto_stop(Event::Reset::Auto, true);
    // A time of 0 with the event already set reports the stop, not a time-out.
    EXPECT_EQ(SocketWait::kStopped, WaitReadable(p.client, 0, &auto_stop));
    EXPECT_FALSE(auto_stop.IsSet());  // reported, so consumed
  }
  EXPECT_EQ(SocketWait::kError, WaitReadable(kNoSocket, 0, nullptr));
}

// The plain wait leaves the close to the read: a closed peer is input too.
TEST(Socket, WaitInputWakesForDataAndCloseAndTellsTimeoutStopAndError) {
  Event stop(Event::Reset::Manual);
  {
    Pair p;
    SendAll(p.server, "x", 1, nullptr);
    CloseSocket(p.server);
    EXPECT_EQ(SocketWait::kReadable, WaitInput(p.client, 1000, nullptr));
    char c;
    EXPECT_EQ(1, RecvOnce(p.client, &c, 1));
    // Same state in which WaitReadable answers kClosed: the byte is read and only the close
    // remains.
    EXPECT_EQ(SocketWait::kReadable, WaitInput(p.client, 1000, nullptr));
    EXPECT_EQ(0, ::recv(p.client, &c, 1, MSG_DONTWAIT));  // the close, told by the read
  }
  {
    Pair p;
    const u32 start = TickCount();
    EXPECT_EQ(SocketWait::kTimeout, WaitInput(p.client, 50, &stop));
    EXPECT_GE(TickCount() - start, 50u);
    stop.Set();
    EXPECT_EQ(SocketWait::kStopped, WaitInput(p.client, kInfinite, &stop));
  }
  EXPECT_EQ(SocketWait::kError, WaitInput(kNoSocket, 0, nullptr));
}

// A read after the plain wait tells apart nothing waiting, data, the peer's close after its
// last bytes, a reset, and no socket.
TEST(Socket, RecvAvailableTellsDataNothingACloseAndAFailure) {
  char buffer[8];
  {
    Pair p;
    // Here 0 means nothing waits, whereas RecvOnce returns 0 for a close; that is why the close
    // has a code of its own.
    EXPECT_EQ(0, RecvAvailable(p.client, buffer, sizeof buffer));  // nothing yet
    SendAll(p.server, "abc", 3, nullptr);
    CloseSocket(p.server);
    ASSERT_EQ(SocketWait::kReadable, WaitInput(p.client, 1000, nullptr));
    EXPECT_EQ(3, RecvAvailable(p.client, buffer, sizeof buffer));  // what came before the close
    EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));
    EXPECT_EQ(kRecvClosed, RecvAvailable(p.client, buffer, sizeof buffer));
  }
  {
    Pair p;
    // Lingering switched on with zero seconds makes close send a reset instead of an orderly end.
    const linger abort_it{1, 0};  // a close that resets the connection
    ASSERT_EQ(0, setsockopt(p.server, SOL_SOCKET, SO_LINGER, &abort_it, sizeof abort_it));
    CloseSocket(p.server);
    ASSERT_EQ(SocketWait::kReadable, WaitInput(p.client, 1000, nullptr));
    // A reset counts as closed, the same as an orderly end; kRecvFailed is kept for descriptors
    // that cannot be read as sockets.
    EXPECT_EQ(kRecvClosed, RecvAvailable(p.client, buffer, sizeof buffer));
  }
  EXPECT_EQ(kRecvFailed, RecvAvailable(kNoSocket, buffer, sizeof buffer));
  // A valid descriptor that is no socket, so the receive itself fails.
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  EXPECT_EQ(kRecvFailed, RecvAvailable(file, buffer, sizeof buffer));
  ::close(file);
}

TEST(Socket, WaitDatagramAnswersAsWaitReadable) {
  int a = OpenUdp(0, 0x0100007F), b = OpenUdp(0, 0x0100007F);
  ASSERT_NE(kNoSocket, a);
  ASSERT_NE(kNoSocket, b);
  Event stop(Event::Reset::Manual);
  EXPECT_EQ(SocketWait::kTimeout, WaitDatagram(b, 20, &stop));
  ASSERT_EQ(3, SendDatagram(a, "abc", 3, 0x0100007F, LocalPort(b)));
  EXPECT_EQ(SocketWait::kReadable, WaitDatagram(b, 1000, nullptr));
  // Waiting takes nothing from the queue, so the same datagram satisfies both waits.
  EXPECT_EQ(SocketWait::kReadable, WaitReadable(b, 1000, nullptr));
  stop.Set();
  // The datagram is still unread here, so a set event takes precedence over readable input.
  EXPECT_EQ(SocketWait::kStopped, WaitDatagram(b, kInfinite, &stop));
  EXPECT_EQ(SocketWait::kError, WaitDatagram(kNoSocket, 0, nullptr));
  CloseSocket(a);
  CloseSocket(b);
}

TEST(Socket, DatagramsCarryTheirSource) {
  int a = OpenUdp(0, kLoopback);
  int b = OpenUdp(0, kLoopback);
  ASSERT_NE(kNoSocket, a);
  ASSERT_NE(kNoSocket, b);
  // An empty datagram is legal in UDP, so 0 could be a real size and -1 has to mean that none
  // waits.
  EXPECT_EQ(-1, RecvDatagram(b, nullptr, 0, nullptr, nullptr));  // nothing waits
  ASSERT_EQ(5, SendDatagram(a, "hello", 5, kLoopback, LocalPort(b)));
  ASSERT_EQ(SocketWait::kReadable, WaitReadable(b, 1000, nullptr));
  char buf[16];
  u32 from = 0;
  u16 port = 0;
  EXPECT_EQ(5, RecvDatagram(b, buf, sizeof buf, &from, &port));
  EXPECT_EQ(kLoopback, from);
  EXPECT_EQ(LocalPort(a), port);
  CloseSocket(a);
  CloseSocket(b);
  // CloseSocket also clears the caller's variable, so a stale descriptor number cannot be used
  // again by mistake.
  EXPECT_EQ(kNoSocket, a);
}

// Several datagrams at a call: in order, each in its own slot, cut at the slot's size; fewer
// than asked when the socket ran dry; none left is -1.
TEST(Socket, DatagramsAreReadSeveralAtACall) {
  int receiver = OpenUdp(0, kLoopback);
  int sender = OpenUdp(0, kLoopback);
  ASSERT_NE(kNoSocket, receiver);
  ASSERT_NE(kNoSocket, sender);
  const u16 port = LocalPort(receiver);
  const std::string texts[] = {"one", "second", "a third one, cut"};
  for (const std::string& t : texts)
    ASSERT_EQ(int(t.size()), SendDatagram(sender, t.data(), u32(t.size()), kLoopback, port));
  // Shorter than the third text on purpose: its 16 characters are cut to the 12 of "a third one,".
  constexpr std::size_t kSlot = 12;
  char buffer[2 * kSlot];
  int sizes[2] = {};
  u32 from[2] = {};
  ASSERT_EQ(2, RecvDatagrams(receiver, buffer, kSlot, 2, sizes, from));
  EXPECT_EQ(std::string(buffer, std::size_t(sizes[0])), "one");
  // Slots sit at fixed distances: the second starts at byte 12 although the first datagram filled
  // only 3.
  EXPECT_EQ(std::string(buffer + kSlot, std::size_t(sizes[1])), "second");
  EXPECT_EQ(kLoopback, from[0]);
  EXPECT_EQ(kLoopback, from[1]);
  // Three were sent and two taken, so this call returns the one left instead of waiting for a
  // second.
  ASSERT_EQ(1, RecvDatagrams(receiver, buffer, kSlot, 2, sizes, from));
  EXPECT_EQ(std::string(buffer, std::size_t(sizes[0])), texts[2].substr(0, kSlot));
  EXPECT_EQ(-1, RecvDatagrams(receiver, buffer, kSlot, 2, sizes, from));
  EXPECT_EQ(-1, RecvDatagrams(kNoSocket, buffer, kSlot, 2, sizes, from));
  CloseSocket(sender);
  CloseSocket(receiver);
}

TEST(Socket, ResolveHostTable) {
  // Empty, null and unknown names all give 0; the .invalid domain is reserved and never resolves.
  struct Case { const char* host; u32 expected; } cases[] = {
      {"127.0.0.1", kLoopback},
      {"localhost", kLoopback},
      {"198.18.0.7", htonl(0xC6120007)},
      {"", 0},
      {nullptr, 0},
      {"no-such-host.invalid", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ResolveHost(c.host)) << (c.host ? c.host : "null");
  EXPECT_STREQ("198.18.0.7", FormatAddress(htonl(0xC6120007)).text);
}

// A reserved port is one the kernel never picks, that the services' TCP listener and datagram
// socket both take, and no second call gives again.
TEST(ReservedPort, LiesBelowTheEphemeralRangeAndTakesBothListeners) {
  unsigned low = 0, high = 0;
  FILE* range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
  ASSERT_NE(range, nullptr);
  ASSERT_EQ(fscanf(range, "%u %u", &low, &high), 2);
  fclose(range);
  const u16 first = testing::ReservedPort(), second = testing::ReservedPort();
  ASSERT_NE(first, 0);
  EXPECT_NE(first, second);
  // Being under the range's lower end keeps the port from being handed to some outgoing connection
  // before a listener takes it.
  EXPECT_LT(first, low);
  // TCP and UDP have separate port spaces, so both can hold the same number at once.
  int tcp = ListenTcp(0, first, 4), udp = OpenUdp(first);
  EXPECT_NE(tcp, kNoSocket);
  EXPECT_NE(udp, kNoSocket);
  CloseSocket(tcp);
  CloseSocket(udp);
}

}  // namespace
}  // namespace vx
