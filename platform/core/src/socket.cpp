/*
 * Wraps IPv4 TCP, UDP and multicast sockets in calls whose waits go through poll, so that an Event
 * can end them early. The sockets opened here are non-blocking; SendLoop and RecvExact try the
 * transfer first and poll when the socket is full or empty. PollWithStop sits under these waits,
 * and its Ready answer is mapped to each caller's own result. Addresses stay in network byte
 * order, while ports are passed in host order. The caller owns a returned descriptor and ends it
 * with CloseSocket.
 */
#include "vx/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "vx/clock.h"

namespace vx {
namespace {

sockaddr_in MakeAddress(u32 address, u16 port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

// Gives the timeout for poll, where -1 waits without end and 0 only looks. The unsigned difference
// stays right when the tick count wraps. For a timeout of 500 with 120 gone it gives 380.
int RemainingMs(u32 start, u32 timeout_ms) {
  if (timeout_ms == kInfinite) return -1;
  const u32 elapsed = TickCount() - start;
  return elapsed >= timeout_ms ? 0 : static_cast<int>(timeout_ms - elapsed);
}

enum class Ready { kSocket, kStopped, kTimeout, kError };

// One poll on fd for events and on stop; EINTR goes on with the time left.
Ready PollWithStop(int fd, short events, u32 timeout_ms, const Event* stop, short* revents) {
  pollfd fds[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
  const u32 start = TickCount();
  for (;;) {
    const int wait = RemainingMs(start, timeout_ms);
    const int r = poll(fds, stop ? 2 : 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Ready::kError;
    }
    // Looked at before the socket, so a stop wins when both are ready.
    if (stop && (fds[1].revents & POLLIN)) {
      // An auto-reset event is consumed by the wait that reports it; one another waiter took
      // meanwhile does not count.
      if (const_cast<Event*>(stop)->TryConsume()) return Ready::kStopped;
    }
    if (fds[0].revents & POLLNVAL) return Ready::kError;
    if (fds[0].revents) {
      *revents = fds[0].revents;
      return Ready::kSocket;
    }
    // Only a poll that was itself given no time ends as a timeout, so a timeout of 0 still looks
    // once and a longer wait that runs out gets one last look.
    if (wait == 0) return Ready::kTimeout;
  }
}

// A connected stream socket, whose end of data is a zero-byte read (not a listener, which
// reports pending connections as input, nor a datagram socket).
bool IsConnectedStream(int fd) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
  len = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && !listening;
}

bool SetInt(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool SetDeviceOptions(int fd) {
  timeval two_seconds{2, 0};
  linger off{0, 0};
  return SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1) &&
         setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) == 0 &&
         SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1) &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two_seconds, sizeof two_seconds) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two_seconds, sizeof two_seconds) == 0;
}

int Fail(int fd, ConnectFailure reason, ConnectFailure* why) {
  if (fd >= 0) close(fd);
  if (why) *why = reason;
  return kNoSocket;
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// The answers of WaitReadable's look at a socket that is no connected stream.
SocketWait DatagramWaitResult(short revents) {
  if (revents & POLLIN) return SocketWait::kReadable;
  return (revents & POLLERR) ? SocketWait::kError : SocketWait::kClosed;
}

}  // namespace

// A stream turns readable both for data and for its end, so poll alone cannot tell them apart; a
// one-byte peek settles it and leaves the byte queued. The time is counted from the start of the
// call, however often the loop goes round.
SocketWait WaitReadable(int fd, u32 timeout_ms, const Event* stop) {
  if (fd < 0) return SocketWait::kError;
  const u32 start = TickCount();
  for (;;) {
    short revents = 0;
    const int left = RemainingMs(start, timeout_ms);
    switch (PollWithStop(fd, POLLIN | POLLRDHUP, left < 0 ? kInfinite : u32(left), stop,
                         &revents)) {
      case Ready::kStopped: return SocketWait::kStopped;
      case Ready::kTimeout: return SocketWait::kTimeout;
      case Ready::kError: return SocketWait::kError;
      case Ready::kSocket: break;
    }
    if (!IsConnectedStream(fd)) return DatagramWaitResult(revents);
    // Data queued before a close still reads first; a close with nothing left is kClosed.
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return SocketWait::kReadable;
    if (n == 0) return SocketWait::kClosed;
    // Another reader may have taken the data between the poll and the peek, so wait again if time
    // is left.
    if (errno == EINTR || WouldBlock(errno)) {
      if (RemainingMs(start, timeout_ms) == 0) return SocketWait::kTimeout;
      continue;
    }
    // A reset or similar failure counts as closed; kError here is kept for a descriptor that is no
    // open socket.
    return errno == ENOTSOCK || errno == EBADF ? SocketWait::kError : SocketWait::kClosed;
  }
}

namespace {
// One poll for input or the stop; kReadable when the socket is ready, with its revents.
SocketWait PollInput(int fd, u32 timeout_ms, const Event* stop, short* revents) {
  if (fd < 0) return SocketWait::kError;
  switch (PollWithStop(fd, POLLIN | POLLRDHUP, timeout_ms, stop, revents)) {
    case Ready::kStopped: return SocketWait::kStopped;
    case Ready::kTimeout: return SocketWait::kTimeout;
    case Ready::kError: return SocketWait::kError;
    case Ready::kSocket: break;
  }
  return SocketWait::kReadable;
}
}  // namespace

SocketWait WaitDatagram(int fd, u32 timeout_ms, const Event* stop) {
  short revents = 0;
  const SocketWait w = PollInput(fd, timeout_ms, stop, &revents);
  return w == SocketWait::kReadable ? DatagramWaitResult(revents) : w;
}

// Reports kReadable for an error or hang-up as well, leaving the caller's next read or accept to
// find out which.
SocketWait WaitInput(int fd, u32 timeout_ms, const Event* stop) {
  short revents = 0;
  return PollInput(fd, timeout_ms, stop, &revents);
}

namespace {

// A non-blocking socket with the device options whose connect is under way; kNoSocket (with
// why) when it could not be started.
int StartConnect(u32 address, u16 port, u16 local_port, const Event* cancel, ConnectFailure* why) {
  if (why) *why = ConnectFailure::kNone;
  if (address == 0 || port == 0) return Fail(-1, ConnectFailure::kArgument, why);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(-1, ConnectFailure::kSocket, why);
  if (!SetDeviceOptions(fd)) return Fail(fd, ConnectFailure::kSocket, why);
  if (local_port != 0) {
    sockaddr_in local = MakeAddress(INADDR_ANY, local_port);
    // SO_REUSEADDR was set before this, so a local port with an old connection in TIME_WAIT can
    // still be bound.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      return Fail(fd, ConnectFailure::kSocket, why);
  }
  if (cancel && cancel->IsSet()) return Fail(fd, ConnectFailure::kCancelled, why);
  sockaddr_in remote = MakeAddress(address, port);
  // A non-blocking connect normally reports EINPROGRESS, and after EINTR it goes on in the
  // background as well; FinishConnect reads the outcome later. Any other error is reported as
  // kRefused.
  if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    return Fail(fd, ConnectFailure::kRefused, why);
  }
  return fd;
}

// The socket once its connect reported: connected, or closed with why.
int FinishConnect(int fd, Ready ready, ConnectFailure* why) {
  // Takes over fd: it is closed on each failing path and passed back only when connected.
  switch (ready) {
    case Ready::kStopped: return Fail(fd, ConnectFailure::kCancelled, why);
    case Ready::kTimeout: return Fail(fd, ConnectFailure::kTimeout, why);
    case Ready::kError: return Fail(fd, ConnectFailure::kSocket, why);
    case Ready::kSocket: break;
  }
  int error = 0;
  socklen_t len = sizeof error;
  // A failed connect also makes the socket writable, so only SO_ERROR tells success from refusal.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
    return Fail(fd, ConnectFailure::kRefused, why);
  return fd;
}

}  // namespace

int ConnectTcp(u32 address, u16 port, u16 local_port, u32 timeout_ms, const Event* cancel,
               ConnectFailure* why) {
  const int fd = StartConnect(address, port, local_port, cancel, why);
  if (fd < 0) return kNoSocket;
  short revents = 0;
  return FinishConnect(fd, PollWithStop(fd, POLLOUT, timeout_ms, cancel, &revents), why);
}

// Cancellation here can also come from a function, which poll cannot watch, so the wait is cut
// into slices and the function is asked before each. It runs on the calling thread, and a slow one
// delays the timeout.
int ConnectTcp(u32 address, u16 port, u32 timeout_ms, const Event* stop,
               const std::function<bool()>& cancelled, ConnectFailure* why) {
  const int fd = StartConnect(address, port, 0, stop, why);
  if (fd < 0) return kNoSocket;
  const u32 start = TickCount();
  for (;;) {
    if (cancelled && cancelled()) return FinishConnect(fd, Ready::kStopped, why);
    const u32 waited = TickCount() - start;
    if (timeout_ms != kInfinite && waited >= timeout_ms)
      return FinishConnect(fd, Ready::kTimeout, why);
    // A timeout of 600 waits at most 250, 250 and 100 ms, so the last slice does not overrun it.
    const u32 slice = timeout_ms == kInfinite ? 250 : std::min<u32>(250, timeout_ms - waited);
    short revents = 0;
    const Ready ready = PollWithStop(fd, POLLOUT, slice, stop, &revents);
    if (ready != Ready::kTimeout) return FinishConnect(fd, ready, why);
  }
}

SendWait WaitWritable(int fd, u32 timeout_ms, const Event* stop) {
  if (fd < 0) return SendWait::kError;
  short revents = 0;
  switch (PollWithStop(fd, POLLOUT, timeout_ms, stop, &revents)) {
    case Ready::kSocket: return (revents & (POLLERR | POLLNVAL)) ? SendWait::kError : SendWait::kReady;
    case Ready::kStopped: return SendWait::kStopped;
    case Ready::kTimeout: return SendWait::kTimeout;
    case Ready::kError: break;
  }
  return SendWait::kError;
}

namespace {

// All of length bytes, waiting for room with stop, within wait_ms of the call: length, -1 on an
// error, and when stopped or out of time the count so far (partial) or -1.
int SendLoop(int fd, const void* data, std::size_t length, u32 wait_ms, const Event* stop,
             bool partial) {
  // The count is returned as an int, so a longer buffer is refused. Null data is accepted only
  // with length 0, which returns 0 without touching the socket.
  if (fd < 0 || length > INT_MAX || (!data && length)) return -1;
  const char* p = static_cast<const char*>(data);
  const u32 begun = TickCount();
  std::size_t sent = 0;
  while (sent < length) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error rather than a SIGPIPE, which by default ends
    // the process; MSG_DONTWAIT keeps send from blocking even on a blocking descriptor.
    const ssize_t n = send(fd, p + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      // A short send filled the socket: the wait comes next, not a send that learns it.
      if (sent == length) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && !WouldBlock(errno)) {
      return -1;
    }
    u32 wait = kInfinite;
    if (wait_ms != kInfinite) {
      // wait_ms covers the whole call: with 1000 allowed and 300 spent, the next poll gets 700. At
      // 0 there is no wait, and whatever did not fit ends the call here.
      const u32 spent = TickCount() - begun;
      if (spent >= wait_ms) return partial ? static_cast<int>(sent) : -1;
      wait = wait_ms - spent;
    }
    short revents = 0;
    switch (PollWithStop(fd, POLLOUT, wait, stop, &revents)) {
      case Ready::kStopped: return partial ? static_cast<int>(sent) : -1;
      case Ready::kError: return -1;
      default: break;  // room, the time, or an error the next send reports
    }
  }
  return static_cast<int>(sent);
}

}  // namespace

// A stop or timeout returns the bytes sent so far, so the caller can go on from that offset; an
// error gives -1 even after a partial send.
int SendAll(int fd, const void* data, std::size_t length, const Event* stop, u32 timeout_ms) {
  return SendLoop(fd, data, length, timeout_ms, stop, true);
}

// All or -1: after a stop or timeout part of the data may already be on its way, and the count is
// not told.
int SendWithin(int fd, const void* data, std::size_t length, u32 wait_ms, const Event* stop) {
  return SendLoop(fd, data, length, wait_ms, stop, false);
}

// Does not wait. 0 means there was no room or nothing to send, a short count leaves the rest with
// the caller, and -1 is an error.
int SendSome(int fd, const void* data, std::size_t length) {
  if (fd < 0 || length > INT_MAX || (!data && length)) return -1;
  for (;;) {
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? 0 : -1;
  }
}

// A result below length means a stop or a timeout, with that many bytes at the front of buffer. A
// close or an error gives -1 even if bytes had arrived, and their count is lost.
int RecvExact(int fd, void* buffer, std::size_t length, const Event* stop, u32 timeout_ms) {
  if (fd < 0 || length > INT_MAX || (!buffer && length)) return -1;
  char* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  const u32 start = TickCount();
  while (got < length) {
    const ssize_t n = recv(fd, p + got, length - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      // A short read emptied the socket: the wait comes next, not a read that learns it, so a
      // wake costs a poll and a read.
      if (got == length) break;
    } else if (n == 0) {
      return -1;  // the peer closed
    } else if (errno == EINTR) {
      continue;
    } else if (!WouldBlock(errno)) {
      return -1;
    }
    short revents = 0;
    // Measured from the start of the call, so a chunk that arrives does not restart the timeout.
    const int left = RemainingMs(start, timeout_ms);
    switch (PollWithStop(fd, POLLIN | POLLRDHUP, left < 0 ? kInfinite : u32(left), stop,
                         &revents)) {
      case Ready::kStopped:
      case Ready::kTimeout: return static_cast<int>(got);
      case Ready::kError: return -1;
      default: break;
    }
  }
  return static_cast<int>(got);
}

// Folds nothing waiting, a close and an error into 0; RecvAvailable is the one that tells them
// apart.
int RecvOnce(int fd, void* buffer, std::size_t capacity) {
  if (fd < 0 || !buffer || capacity == 0) return 0;
  if (capacity > INT_MAX) capacity = INT_MAX;
  ssize_t n;
  do {
    n = recv(fd, buffer, capacity, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<int>(n) : 0;
}

int RecvAvailable(int fd, void* buffer, std::size_t capacity) {
  // A zero capacity must not reach recv: on a stream it would return 0 and look like a close.
  if (fd < 0 || !buffer || capacity == 0) return kRecvFailed;
  if (capacity > INT_MAX) capacity = INT_MAX;
  for (;;) {
    const ssize_t n = recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kRecvClosed;
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return 0;
    return errno == ENOTSOCK || errno == EBADF ? kRecvFailed : kRecvClosed;
  }
}

int OpenUdp(u16 local_port, u32 local_address, bool reuse) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  if (reuse && !SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1)) return Fail(fd, ConnectFailure::kSocket, nullptr);
  sockaddr_in local = MakeAddress(local_address, local_port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    return Fail(fd, ConnectFailure::kSocket, nullptr);
  return fd;
}

// One call sends one datagram, so there is no partial count to resume from. A full send buffer
// gives -1 like any error, and length 0 sends an empty datagram.
int SendDatagram(int fd, const void* data, std::size_t length, u32 address, u16 port) {
  if (fd < 0 || length > INT_MAX || (!data && length)) return -1;
  sockaddr_in to = MakeAddress(address, port);
  ssize_t n;
  do {
    n = sendto(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

// 0 is an empty datagram, not a close; -1 covers both an error and nothing waiting. A datagram
// longer than capacity is cut and its tail is lost. The from values are written only on success.
int RecvDatagram(int fd, void* buffer, std::size_t capacity, u32* from_address, u16* from_port) {
  if (fd < 0 || (!buffer && capacity)) return -1;
  if (capacity > INT_MAX) capacity = INT_MAX;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n;
  do {
    n = recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (from_address) *from_address = from.sin_addr.s_addr;
  if (from_port) *from_port = ntohs(from.sin_port);
  return static_cast<int>(n);
}

// Takes up to 64 queued datagrams in one system call, without waiting. buffer needs room for count
// times capacity bytes, and the result says how many slots, sizes and addresses are filled.
int RecvDatagrams(int fd, void* buffer, std::size_t capacity, int count, int* sizes,
                  u32* from_addresses) {
  constexpr int kMost = 64;
  if (fd < 0 || !buffer || count <= 0 || !sizes || !from_addresses) return -1;
  if (count > kMost) count = kMost;
  if (capacity > INT_MAX) capacity = INT_MAX;
  mmsghdr messages[kMost];
  iovec parts[kMost];
  sockaddr_in from[kMost];
  for (int i = 0; i < count; ++i) {
    // Each datagram has its own slot: with a capacity of 1500 the third starts at byte 3000,
    // however short the first two were.
    parts[i] = {static_cast<char*>(buffer) + std::size_t(i) * capacity, capacity};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = &from[i];
    messages[i].msg_hdr.msg_namelen = sizeof from[i];
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  int n;
  do {
    n = recvmmsg(fd, messages, unsigned(count), MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  for (int i = 0; i < n; ++i) {
    sizes[i] = static_cast<int>(messages[i].msg_len);
    // The kernel writes back the length of the sender's address; a short one means none was given,
    // and 0 stands for that.
    from_addresses[i] =
        messages[i].msg_hdr.msg_namelen >= sizeof from[i] ? from[i].sin_addr.s_addr : 0;
  }
  return n;
}

namespace {
bool Membership(int fd, int option, u32 group, u32 interface_address) {
  ip_mreq m{};
  m.imr_multiaddr.s_addr = group;
  m.imr_interface.s_addr = interface_address;
  return setsockopt(fd, IPPROTO_IP, option, &m, sizeof m) == 0;
}
}  // namespace

bool JoinMulticast(int fd, u32 group, u32 interface_address) {
  // Without this Linux delivers every group any socket of the host joined on that port.
  return SetInt(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0) &&
         Membership(fd, IP_ADD_MEMBERSHIP, group, interface_address);
}

bool LeaveMulticast(int fd, u32 group, u32 interface_address) {
  return Membership(fd, IP_DROP_MEMBERSHIP, group, interface_address);
}

// Affects only multicast sends from this socket. A ttl of 1 keeps them on the local network, and
// interface 0 leaves the choice to the routing table.
bool SetMulticastSend(int fd, u8 ttl, u32 interface_address) {
  in_addr iface{};
  iface.s_addr = interface_address;
  const unsigned char t = ttl;
  return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t) == 0 &&
         setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) == 0;
}

// Linux caps the request at a system limit and still reports success, so true does not prove the
// size.
bool SetReceiveBuffer(int fd, int bytes) { return SetInt(fd, SOL_SOCKET, SO_RCVBUF, bytes); }

bool SetSendBuffer(int fd, int bytes) { return SetInt(fd, SOL_SOCKET, SO_SNDBUF, bytes); }

bool EnableBroadcast(int fd) { return SetInt(fd, SOL_SOCKET, SO_BROADCAST, 1); }

// SO_REUSEADDR lets a restarted server bind while old connections sit in TIME_WAIT. The listener
// is non-blocking, so wait with WaitInput before AcceptTcp.
int ListenTcp(u32 address, u16 port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in local = MakeAddress(address, port);
  if (!SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1) ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, backlog) != 0)
    return Fail(fd, ConnectFailure::kSocket, nullptr);
  return fd;
}

int AcceptTcp(int listen_fd, u32* from_address, u16* from_port) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  int fd;
  do {
    // Linux does not pass the listener's non-blocking state on to the accepted socket, so the
    // flags are given again.
    fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoSocket;
  if (from_address) *from_address = from.sin_addr.s_addr;
  if (from_port) *from_port = ntohs(from.sin_port);
  return fd;
}

u16 LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

void CloseSocket(int& fd) {
  if (fd < 0) return;
  // shutdown wakes a thread still polling this socket, which close alone does not do on Linux.
  shutdown(fd, SHUT_RDWR);
  close(fd);
  // The caller's variable is reset, so a second call does nothing and cannot close a descriptor
  // number reused since.
  fd = kNoSocket;
}

u32 ResolveHost(const char* host) {
  if (!host || !*host) return 0;
  in_addr dotted{};
  // A dotted address needs no lookup. The name lookup below may block, and no Event can end it.
  if (inet_pton(AF_INET, host, &dotted) == 1) return dotted.s_addr;
  addrinfo hints{};
  // IPv4 only, since the result has to fit a u32; naming one socket type keeps an address from
  // being listed once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0;
  u32 address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

AddressText FormatAddress(u32 address) {
  AddressText out{};
  in_addr a{};
  a.s_addr = address;
  if (!inet_ntop(AF_INET, &a, out.text, sizeof out.text)) out.text[0] = 0;
  return out;
}

}  // namespace vx
