// Loopback fixtures for socket tests: a connected pair, a listener that never answers, ports a
// test's services can listen on, and a scope that scales the designed waits.
#pragma once

#include <cstddef>
#include <vector>

#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx::testing {

u32 Loopback();  // 127.0.0.1, network byte order

// client from ConnectTcp, server from the listener's accept.
struct LoopbackPair {
  LoopbackPair();
  ~LoopbackPair();
  int listener = kNoSocket;
  int client = kNoSocket;
  int server = kNoSocket;
};

// A listener whose accept queue is full, so a further connect is never answered.
struct FullListener {
  FullListener();
  ~FullListener();
  u16 port() const { return LocalPort(listener); }
  bool full() const { return !queued.empty(); }
  int listener = kNoSocket;
  std::vector<int> queued;
};

// A port for a service a test starts later, its own for the program's life: below the kernel's
// ephemeral range, so no program's outgoing connection or datagram socket is handed it, and
// claimed under an abstract socket name, so no other test program that asks gets it too. Free
// for TCP and UDP when given, and nothing listens there until the test starts it (a port where a
// connect is refused); 0 when the range has none left.
u16 ReservedPort();
// start(port) on reserved ports until it returns true (a port a program outside the tests holds
// gets another try): the port it started on, or 0.
template <class Start>
u16 OnReservedPort(Start start) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const u16 port = ReservedPort();
    if (port == 0) return 0;
    if (start(port)) return port;
  }
  return 0;
}

// True inside the test network namespace that tests/netns/netns.sh runs a program in (named by
// VX_NETNS): where multicast and broadcast tests may send. They fail anywhere else rather than
// touch the host's network.
bool InTestNamespace();

// Local ports of the TCP connects to 127.0.0.1:port that wait unanswered (SYN_SENT), as the
// kernel lists them: a test sees a connect begun in another thread or library.
std::vector<u16> UnansweredConnects(u16 port);
// Bytes that wait unread in the connections to 127.0.0.1:port: 0 once their reader has taken
// all that the peer sent.
std::size_t UnreadBytes(u16 port);
// Connections that reached the listener on port (any local address) and wait to be accepted: a
// burst past the listen backlog has its further connects dropped and retried a second later, so
// a test that times a login waits for 0 first.
std::size_t AcceptQueue(u16 port);

// What the process holds, for tests that bound it against a hostile peer: its open descriptors,
// its resident memory in bytes, and the bytes its heap has handed out and not had back (the
// sanitizers' count where they run: their quarantine of freed blocks is resident too).
int OpenDescriptors();
std::size_t ResidentBytes();
std::size_t HeapInUse();

// The designed waits scaled while it lives, then `after` again (a fixture's own scale when a
// test runs a step of it at another).
struct ScaledWaits {
  explicit ScaledWaits(double scale, double after = 1.0) : after_(after) {
    ScaleDesignedWaitsForTesting(scale);
  }
  ~ScaledWaits() { ScaleDesignedWaitsForTesting(after_); }
  ScaledWaits(const ScaledWaits&) = delete;
  ScaledWaits& operator=(const ScaledWaits&) = delete;

 private:
  double after_;
};

}  // namespace vx::testing
