#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "net_testing.h"
#include "vx/accept_loop.h"
#include "vx/clock.h"
#include "vx/thread.h"

namespace vx {
namespace {

struct Pending {
  int fd = kNoSocket;
  u32 address = 0;
  u16 port = 0;
  u32 accepted = 0;
  std::string got;
};

// A service whose first packet is the four bytes "ping".
struct PingService {
  explicit PingService(AcceptOptions o, bool hold_first = false)
      : options(o), hold_first_accept(hold_first) {
    listener = ListenTcp(testing::Loopback(), 0, 16);
    hooks.accepted = [this](Pending&) {
      if (accepts++ == 0 && hold_first_accept) first_accept_gate.Wait(10000);
      return true;
    };
    hooks.keep = [this](const Pending&) { ++rounds; return true; };
    hooks.read = [](Pending& w) {
      char buffer[4];
      const ssize_t n = ::recv(w.fd, buffer, 4 - w.got.size(), MSG_DONTWAIT);
      if (n <= 0) return n < 0 && errno == EAGAIN ? 0 : -1;
      w.got.append(buffer, std::size_t(n));
      if (w.got.size() < 4) return 0;
      return w.got == "ping" ? 1 : -1;
    };
    hooks.complete = [this](Pending& w) {
      std::lock_guard<std::mutex> guard(lock);
      completed.push_back(w.fd);
    };
    thread.Start([this](Thread& self) {
      RunAcceptLoop(self, listener, SystemClock(), options, hooks);
    });
  }
  ~PingService() {
    thread.Stop();
    for (int fd : completed) ::close(fd);
    CloseSocket(listener);
  }
  // From source (network order; 0: the system's choice).
  int Connect(u32 source = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = source;
      EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(LocalPort(listener));
    to.sin_addr.s_addr = testing::Loopback();
    EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to));
    clients.push_back(fd);
    return fd;
  }
  // Connects and waits until the loop has taken the connection in, so the next is later.
  int ConnectAccepted(u32 source = 0) {
    const int before = accepts.load();
    const int fd = Connect(source);
    const u32 start = TickCount();
    while (accepts.load() == before && TickCount() - start < 10000) SleepMs(1);
    EXPECT_GT(accepts.load(), before);
    return fd;
  }
  std::size_t completed_count() {
    std::lock_guard<std::mutex> guard(lock);
    return completed.size();
  }

  AcceptOptions options;
  // The loop's first accept waits for the gate: what connects meanwhile is one burst.
  bool hold_first_accept = false;
  Event first_accept_gate{Event::Reset::Manual};
  AcceptHooks<Pending> hooks;
  int listener = kNoSocket;
  Thread thread;
  std::mutex lock;
  std::vector<int> completed;
  std::vector<int> clients;
  std::atomic<int> rounds{0};
  std::atomic<int> accepts{0};
};

// Whether the service closed the client's connection within ms.
bool ClosedWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST(AcceptLoop, ASilentConnectionHoldsUpNobodyAndIsClosedAtItsDeadline) {
  testing::ScaledWaits scale(0.05);  // 3000 ms: 150
  PingService service({});
  const int silent = service.Connect();
  const u32 start = TickCount();
  const int talker = service.Connect();
  ASSERT_EQ(4, ::send(talker, "ping", 4, 0));
  while (service.completed_count() == 0 && TickCount() - start < 2000) SleepMs(2);
  EXPECT_EQ(1u, service.completed_count());
  EXPECT_TRUE(ClosedWithin(silent, 2000));
  EXPECT_GE(TickCount() - start, 140u);
  EXPECT_FALSE(ClosedWithin(talker, 0));
  for (int fd : service.clients) ::close(fd);
}

TEST(AcceptLoop, AFullWaitingListLosesTheNewcomerOrTheOldest) {
  for (const bool drop_oldest : {false, true}) {
    AcceptOptions options;
    options.max_waiting = 2;
    options.drop_oldest = drop_oldest;
    options.max_per_address = 0;
    options.grace_ms = 0;
    PingService service(options);
    int fds[3];
    for (int& fd : fds) fd = service.ConnectAccepted();
    const int lost = drop_oldest ? 0 : 2;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(i == lost, ClosedWithin(fds[i], i == lost ? 2000 : 50))
          << "drop_oldest " << drop_oldest << " connection " << i;
    for (int fd : service.clients) ::close(fd);
  }
}

TEST(AcceptLoop, OneAddressKeepsNoMoreThanItsShareWaitingAndLosesItsOldest) {
  AcceptOptions options;
  options.max_per_address = 3;
  PingService service(options);
  const u32 flooder = inet_addr("127.0.0.2");
  const int other = service.Connect(inet_addr("127.0.0.3"));
  int fds[5];
  for (int& fd : fds) fd = service.ConnectAccepted(flooder);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(i < 2, ClosedWithin(fds[i], i < 2 ? 2000 : 50)) << "connection " << i;
  EXPECT_FALSE(ClosedWithin(other, 50));
  // A fair client of the flooding address still gets through.
  const u32 start = TickCount();
  const int talker = service.Connect(flooder);
  ASSERT_EQ(4, ::send(talker, "ping", 4, 0));
  while (service.completed_count() == 0 && TickCount() - start < 2000) SleepMs(2);
  EXPECT_EQ(1u, service.completed_count());
  for (int fd : service.clients) ::close(fd);
}

// Silent connections from 200 networks, one address each, past a list of 16: a client that
// connected before them and sends its first packet only now is still there (its grace is not
// over), and so are the first 15 of the flood; every later one goes at once.
TEST(AcceptLoop, AClientInItsGraceIsNotPushedOutByAFloodFromManyNetworks) {
  AcceptOptions options;
  options.max_waiting = 16;
  options.first_packet_ms = 60000;
  options.grace_ms = 60000;
  PingService service(options);
  const int early = service.ConnectAccepted(inet_addr("127.0.0.1"));
  std::vector<int> flood;
  for (int k = 1; k <= 200; ++k)
    flood.push_back(service.ConnectAccepted(inet_addr(("127." + std::to_string(k) + ".1.1").c_str())));
  ASSERT_EQ(4, ::send(early, "ping", 4, 0));
  const u32 start = TickCount();
  while (service.completed_count() == 0 && TickCount() - start < 5000) SleepMs(2);
  EXPECT_EQ(1u, service.completed_count());
  for (std::size_t i = 0; i < flood.size(); ++i)
    EXPECT_EQ(i >= 15, ClosedWithin(flood[i], i >= 15 ? 2000 : 0)) << "connection " << i;
  for (int fd : service.clients) ::close(fd);
}

// One /24 network keeps no more waiting than its share, however many addresses it uses: its
// own oldest go, another network's connection stays.
TEST(AcceptLoop, OneNetworkKeepsNoMoreThanItsShareWaiting) {
  AcceptOptions options;
  options.max_per_network = 4;
  PingService service(options);
  const int other = service.ConnectAccepted(inet_addr("127.0.6.1"));
  int fds[20];
  for (int i = 0; i < 20; ++i)
    fds[i] = service.ConnectAccepted(inet_addr(("127.0.5." + std::to_string(i + 1)).c_str()));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(i < 16, ClosedWithin(fds[i], i < 16 ? 2000 : 0)) << "connection " << i;
  EXPECT_FALSE(ClosedWithin(other, 50));
  for (int fd : service.clients) ::close(fd);
}

// Clients of one address that send their first packet as they connect, accepted in one burst
// past the caps: each is served, none is taken for a silent flood.
TEST(AcceptLoop, ABurstPastTheCapsWhoseFirstPacketsHaveComeIsServedWhole) {
  AcceptOptions options;
  options.max_per_address = 3;
  options.max_waiting = 4;
  PingService service(options, true);
  service.Connect();  // the gate holds the loop in this one's accept
  while (service.accepts.load() == 0) SleepMs(1);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(4, ::send(service.Connect(), "ping", 4, 0));
  ASSERT_EQ(4, ::send(service.clients[0], "ping", 4, 0));
  service.first_accept_gate.Set();
  const u32 start = TickCount();
  while (service.completed_count() < 13 && TickCount() - start < 5000) SleepMs(2);
  EXPECT_EQ(13u, service.completed_count());
  for (int fd : service.clients) EXPECT_FALSE(ClosedWithin(fd, 0));
  for (int fd : service.clients) ::close(fd);
}

TEST(AcceptLoop, AFailedAcceptPausesInsteadOfSpinning) {
  PingService service({});
  service.ConnectAccepted();  // waits silently: every round of the loop asks keep about it
  const int second = ::socket(AF_INET, SOCK_STREAM, 0);
  // Every descriptor used up: the second connection's accept fails with EMFILE.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  std::vector<int> fillers;
  rlimit low = saved;
  low.rlim_cur = u32(::fcntl(second, F_DUPFD, 0)) + 1;  // the lowest free one, then the limit
  fillers.push_back(int(low.rlim_cur) - 1);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  for (int fd; (fd = ::dup(second)) >= 0;) fillers.push_back(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(LocalPort(service.listener));
  to.sin_addr.s_addr = testing::Loopback();
  ::connect(second, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const int before = service.rounds.load();
  SleepMs(300);
  const int rounds = service.rounds.load() - before;
  for (int fd : fillers) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_LT(rounds, 20) << "a 100 ms pause gives about two rounds in 100 ms";
  EXPECT_GE(rounds, 1);
  ::close(second);
  for (int fd : service.clients) ::close(fd);
}

}  // namespace
}  // namespace vx
