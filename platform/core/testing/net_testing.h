// Loopback fixtures for socket tests: a connected pair, a listener that never answers, and a
// scope that scales the designed waits.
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
