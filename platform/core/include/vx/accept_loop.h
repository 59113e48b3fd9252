// The accept loop of a listening service: one poll over the listening socket, the stop event,
// an optional wake event and every connection still owing its first packet, so a silent or slow
// peer holds nobody up. What a first packet is, and what becomes of it, are the service's hooks.
#pragma once

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/event.h"
#include "vx/socket.h"
#include "vx/thread.h"

namespace vx {

// The backlog of a listening service's socket: a burst of connects waits in the kernel until
// the loop takes it, instead of being dropped and retried a second later.
constexpr int kListenBacklog = 128;

struct AcceptOptions {
  u32 first_packet_ms = 3000;  // designed: scaled through DesignedWait
  std::size_t max_waiting = 64;
  // When full: the oldest waiting connection goes, so silent peers never lock logins out;
  // false: the new one goes.
  bool drop_oldest = true;
  // Waiting connections of one address: beyond it that address's oldest goes (0: no cap).
  std::size_t max_per_address = 8;
  // Waiting connections of one /24 network, the same way (0: no cap): a flood from many
  // addresses of one network takes no more of the list than a few addresses would.
  std::size_t max_per_network = 16;
  // A waiting connection is not dropped for the list being full before it has waited this long
  // (scaled as the designed waits are): a client whose first packet follows its connect is not
  // pushed out by other peers' flood; while every waiting one is that young, the newcomer goes.
  // Caps per address and per network drop that address's or network's own oldest at once.
  u32 grace_ms = 1000;
  // A failed accept (descriptors used up) is retried after this pause; the listening socket,
  // which stays readable, is left out of the poll meanwhile.
  u32 accept_backoff_ms = 100;
  Event* wake = nullptr;       // when set, `woken` is called from the loop
};

// Pending: default-constructible and movable, with fields fd, address, port and accepted.
template <class Pending>
struct AcceptHooks {
  std::function<bool(Pending&)> accepted;      // a new connection: false closes it (optional)
  std::function<bool(const Pending&)> keep;    // each round, per waiting one: false closes it
  std::function<int(Pending&)> read;           // readable: 1 whole, 0 more to come, -1 close
  std::function<void(Pending&)> complete;      // whole: takes the connection over
  std::function<void()> woken;
};

// Runs on self until it is stopped or the listening socket fails; closes what still waits.
template <class Pending>
void RunAcceptLoop(Thread& self, int listen_fd, Clock& clock, const AcceptOptions& options,
                   const AcceptHooks<Pending>& hooks) {
  std::vector<Pending> waiting;
  std::vector<pollfd> fds;
  bool accept_failed = false;
  u32 accept_failed_at = 0;
  const u32 pause = options.accept_backoff_ms;
  // One read of a connection about to be dropped for a cap, or just accepted: a peer whose first
  // packet has already come is served, not counted in a flood; true when it left the list.
  const auto settled = [&](Pending& w) {
    const int state = hooks.keep && !hooks.keep(w) ? -1 : hooks.read(w);
    if (state == 1) hooks.complete(w);
    else if (state < 0) CloseSocket(w.fd);
    return state != 0;
  };
  const auto drop = [&](Pending& w) {
    if (!settled(w)) CloseSocket(w.fd);
  };
  while (!self.StopRequested()) {
    const u32 now = clock.Now();
    const u32 limit = DesignedWait(options.first_packet_ms);
    const u32 grace = DesignedWait(options.grace_ms);
    const bool backing_off = accept_failed && now - accept_failed_at < pause;
    if (!backing_off) accept_failed = false;
    fds.assign({{backing_off ? -1 : listen_fd, POLLIN, 0},
                {self.StopEvent().fd(), POLLIN, 0},
                {options.wake ? options.wake->fd() : -1, POLLIN, 0}});
    int timeout = backing_off ? int(pause - (now - accept_failed_at)) : -1;
    for (const Pending& w : waiting) {
      fds.push_back({w.fd, POLLIN, 0});
      const u32 spent = now - w.accepted;
      const int left = spent >= limit ? 0 : int(limit - spent);
      if (timeout < 0 || left < timeout) timeout = left;
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (self.StopRequested()) break;
    if (fds[0].revents & (POLLERR | POLLNVAL)) break;  // the listening socket is gone
    if (fds[2].revents) {
      options.wake->TryConsume();
      if (hooks.woken) hooks.woken();
    }
    // Reading before accepting keeps the indexes of fds and waiting in step.
    const u32 then = clock.Now();
    std::vector<Pending> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Pending& w = waiting[i];
      const int state = hooks.keep && !hooks.keep(w) ? -1
                        : fds[3 + i].revents          ? hooks.read(w)
                                                      : 0;
      if (state == 1)
        hooks.complete(w);
      else if (state < 0 || then - w.accepted >= limit)
        CloseSocket(w.fd);  // silent, slow, or not a first packet
      else
        still.push_back(std::move(w));
    }
    waiting.swap(still);
    if (!(fds[0].revents & POLLIN)) continue;
    for (;;) {
      Pending w;
      w.fd = AcceptTcp(listen_fd, &w.address, &w.port);
      if (w.fd == kNoSocket) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          accept_failed = true;
          accept_failed_at = clock.Now();
        }
        break;
      }
      if (hooks.accepted && !hooks.accepted(w)) {
        CloseSocket(w.fd);
        continue;
      }
      w.accepted = clock.Now();
      if (settled(w)) continue;
      // One peer's (or one network's) flood costs it its own oldest, never another a place.
      const auto cap = [&](std::size_t most, auto same) {
        if (!most) return;
        std::size_t mine = 0;
        for (const Pending& p : waiting) mine += same(p);
        if (mine < most) return;
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
          if (!same(*it)) continue;
          drop(*it);
          waiting.erase(it);
          return;
        }
      };
      cap(options.max_per_address, [&](const Pending& p) { return p.address == w.address; });
      const u32 network = ntohl(w.address) >> 8;
      cap(options.max_per_network, [&](const Pending& p) { return ntohl(p.address) >> 8 == network; });
      if (waiting.size() >= options.max_waiting) {
        // A flood of silent connections loses its oldest, never the listener; but none before
        // its grace is over.
        if (!options.drop_oldest || waiting.empty() ||
            w.accepted - waiting.front().accepted < grace) {
          CloseSocket(w.fd);
          continue;
        }
        drop(waiting.front());
        waiting.erase(waiting.begin());
      }
      waiting.push_back(std::move(w));
    }
  }
  for (Pending& w : waiting) CloseSocket(w.fd);
}

}  // namespace vx
