// IPv4 sockets for the network libraries, in place of Winsock's event selection.
//
// Every socket is non-blocking. A thread that waits on one waits in a single poll() on the socket
// and, when given, a stop event (vx/event.h), so a stop wakes it at once instead of after a sleep.
// Every send passes MSG_NOSIGNAL: a peer that went away gives -1, never SIGPIPE.
// Addresses are IPv4 in network byte order, ports in host order, as the libraries keep them.
#pragma once

#include <cstddef>
#include <functional>

#include "vx/event.h"
#include "vx/types.h"

namespace vx {

constexpr int kNoSocket = -1;

enum class SocketWait {
  kReadable,  // data (or a datagram) waits
  kClosed,    // the peer closed its side, or the connection broke
  kTimeout,
  kStopped,   // the stop event was set
  kError,     // the descriptor is not a usable socket
};

// One poll on fd for input and on stop (may be null). A stream socket whose peer has closed
// with no data left reports kClosed; data still queued before the close reads first. An
// auto-reset stop event that is reported is consumed.
SocketWait WaitReadable(int fd, u32 timeout_ms, const Event* stop);
// The same poll without the look at a closed stream: kReadable on any input, hang-up or error,
// for a reader whose own read tells a close (a zero-byte or failed recv). A stream read packet by
// packet saves the look's calls at every wake.
SocketWait WaitInput(int fd, u32 timeout_ms, const Event* stop);
// WaitReadable for a socket its caller knows to be a datagram one: the same answers without
// asking the socket its type at every wake.
SocketWait WaitDatagram(int fd, u32 timeout_ms, const Event* stop);

// Why ConnectTcp gave kNoSocket (for traces and tests; the libraries' callers see only -1).
enum class ConnectFailure { kNone, kArgument, kSocket, kTimeout, kCancelled, kRefused };

// A TCP connection with the device options set (no Nagle delay, SO_LINGER off so a close
// still delivers queued data, keep-alive, address reuse, 2000 ms send and receive time-outs for
// any blocking use), bound to local_port when it is not 0. Waits up to timeout_ms for the
// connect, or until cancel (may be null) is set. Gives the connected, non-blocking socket or
// kNoSocket; address 0 or port 0 fail at once.
int ConnectTcp(u32 address, u16 port, u16 local_port, u32 timeout_ms, const Event* cancel,
               ConnectFailure* why = nullptr);

// The same, asking cancelled() (may be empty) at least every 250 ms while the connect waits,
// for callers whose cancel is a flag rather than an event; stop (may be null) ends the wait at
// once. No local port.
int ConnectTcp(u32 address, u16 port, u32 timeout_ms, const Event* stop,
               const std::function<bool()>& cancelled, ConnectFailure* why = nullptr);

// One poll on fd for room to send and on stop (may be null).
enum class SendWait { kReady, kStopped, kTimeout, kError };
SendWait WaitWritable(int fd, u32 timeout_ms, const Event* stop);

// Sends all of length bytes, waiting for room in the poll with stop. Gives length, the count
// sent so far when stop was set or timeout_ms (for the whole send) passed during a wait, or -1
// on an error (a closed peer included).
int SendAll(int fd, const void* data, std::size_t length, const Event* stop,
            u32 timeout_ms = kInfinite);

// Sends all of length bytes within wait_ms of the call, waiting for room in the poll with stop:
// a peer that does not read must not hold the sender. length, or -1 on an error (a closed peer
// included), when the time passed or stop was set (a part may have gone: the stream is broken).
int SendWithin(int fd, const void* data, std::size_t length, u32 wait_ms, const Event* stop);

// Sends what the socket takes now, without waiting: the count (0 when it has no room), or -1
// on an error (a closed peer included).
int SendSome(int fd, const void* data, std::size_t length);

// Receives exactly length bytes, waiting in the poll with stop. Gives length, the count so far
// when stop was set or timeout_ms passed during a wait, or -1 when the peer closed or on an
// error.
int RecvExact(int fd, void* buffer, std::size_t length, const Event* stop,
              u32 timeout_ms = kInfinite);

// One receive of at most capacity bytes without waiting; 0 on an error, a close or no data.
int RecvOnce(int fd, void* buffer, std::size_t capacity);

// RecvOnce that tells a close, for a reader that waits with WaitInput: the count read, 0 when
// nothing waits, kRecvClosed when the peer has closed (what it sent before reads first) or
// reset the connection, kRecvFailed when fd is no open socket.
constexpr int kRecvClosed = -1, kRecvFailed = -2;
int RecvAvailable(int fd, void* buffer, std::size_t capacity);

// A non-blocking UDP socket bound to local_address:local_port (0 for any). reuse sets
// SO_REUSEADDR first, for several receivers of one multicast port. kNoSocket on failure.
int OpenUdp(u16 local_port, u32 local_address = 0, bool reuse = false);

// One datagram to address:port; the bytes sent or -1.
int SendDatagram(int fd, const void* data, std::size_t length, u32 address, u16 port);

// One datagram, without waiting; its size (a longer one is cut to capacity), or -1 when none
// waits or on an error. from_address and from_port (either may be null) receive its source.
int RecvDatagram(int fd, void* buffer, std::size_t capacity, u32* from_address, u16* from_port);

// Up to count datagrams in one call, without waiting: datagram i in buffer + i * capacity,
// its size (cut to capacity) in sizes[i], its source address in from_addresses[i]. Returns how
// many came (fewer than count: none waits now), or -1 when none waits or on an error.
int RecvDatagrams(int fd, void* buffer, std::size_t capacity, int count, int* sizes,
                  u32* from_addresses);

// Multicast reception on the interface with the given local address (0: the system's choice).
// Joining also turns IP_MULTICAST_ALL off, so the socket receives only the groups it joined.
bool JoinMulticast(int fd, u32 group, u32 interface_address);
bool LeaveMulticast(int fd, u32 group, u32 interface_address);
// Multicast sending with an explicit TTL and outgoing interface (0: the system's choice).
bool SetMulticastSend(int fd, u8 ttl, u32 interface_address);
// The socket's receive buffer in bytes (the kernel may round it).
bool SetReceiveBuffer(int fd, int bytes);
// The socket's send buffer in bytes (the kernel doubles it for its bookkeeping).
bool SetSendBuffer(int fd, int bytes);
// Lets a UDP socket send to broadcast addresses (255.255.255.255 and subnet broadcasts).
bool EnableBroadcast(int fd);

// A listening TCP socket on address:port (port 0 picks one), non-blocking. kNoSocket on failure.
int ListenTcp(u32 address, u16 port, int backlog);
// One pending connection, non-blocking; kNoSocket when none waits. from_* may be null.
int AcceptTcp(int listen_fd, u32* from_address = nullptr, u16* from_port = nullptr);

// The local port a socket is bound to (0 when unknown).
u16 LocalPort(int fd);

// Shuts both directions down, closes, and sets fd to kNoSocket. Safe on kNoSocket.
void CloseSocket(int& fd);

// The first IPv4 address of a host name or dotted text, network byte order; 0 when none.
u32 ResolveHost(const char* host);

// The designed client removes a device's stale ARP entry before connecting. Linux revalidates
// its neighbour entries by itself, so there is nothing to do.
inline void FlushArpEntry(u32 /*address*/) {}

// Dotted text of an address (for traces and tests).
struct AddressText {
  char text[16];
};
AddressText FormatAddress(u32 address);

}  // namespace vx
