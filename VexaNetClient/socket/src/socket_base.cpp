/*
 * Serialises traffic on descriptors the caller passes in, and lets one thread cancel another's
 * connect. The send and receive wrappers each hold their own mutex for the whole transfer, so a
 * long receive doesn't hold up a send. state_mutex_ guards the two progress flags and each set or
 * reset of cancel_. StopConnect sets that event, then sleeps on connect_done_ until the connect
 * has cleared connecting_.
 */
#include "socket/socket_base.h"

#include <new>

#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx {

CSocketBase::CSocketBase(SocketBaseOptions options) : options_(options) {}

CSocketBase::~CSocketBase() = default;

int CSocketBase::Send(const void*, u32) { return -1; }

int CSocketBase::ConnectWithTimeout(u32 address, u16 port, u16 local_port) {
  if (address == 0 || port == 0) return -1;
  if (options_.flush_arp) FlushArpEntry(address);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    connecting_ = true;
    // Outside an open a connect starts uncancelled; inside one an earlier StopConnect holds.
    if (!opening_) cancel_.Reset();
  }
  // Runs without state_mutex_: were it held here, StopConnect would block on it before it could
  // set cancel_.
  const int fd = ConnectTcp(address, port, local_port, DesignedWait(options_.connect_timeout_ms),
                            &cancel_);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    connecting_ = false;
  }
  connect_done_.notify_all();
  return fd;
}

int CSocketBase::StopConnect() {
  std::unique_lock<std::mutex> lock(state_mutex_);
  if (!connecting_ && !opening_) return 0;
  cancel_.Set();
  // The wait releases state_mutex_, which the connecting thread needs to clear connecting_. In an
  // open with no connect running the predicate already holds, so this returns at once and cancel_
  // stays set.
  connect_done_.wait(lock, [this] { return !connecting_; });
  return 0;
}

bool CSocketBase::Connecting() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return connecting_;
}

void CSocketBase::BeginOpen() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  opening_ = true;
  cancel_.Reset();
}

void CSocketBase::EndOpen() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  opening_ = false;
  cancel_.Reset();
}

int CSocketBase::SendAll(int fd, const void* data, std::size_t length, const Event* stop,
                         u32 timeout_ms) {
  MutexGuard guard(send_mutex_);
  return vx::SendAll(fd, data, length, stop, timeout_ms);
}

int CSocketBase::RecvExact(int fd, void* buffer, std::size_t length, const Event* stop,
                           u32 timeout_ms) {
  MutexGuard guard(recv_mutex_);
  return vx::RecvExact(fd, buffer, length, stop, timeout_ms);
}

bool CSocketBase::RecvPacket(int fd, const Event* stop, u32 max_body, u32 within_ms,
                             PacketHeader* header, std::vector<u8>* body) {
  MutexGuard guard(recv_mutex_);
  const u32 began = TickCount();
  if (vx::RecvExact(fd, header, sizeof *header, stop, within_ms) != int(sizeof *header)) return false;
  // Checked before the resize, so a length from the stream can't size the buffer beyond max_body.
  if (!HasMagic(*header) || header->length > max_body) return false;
  try {
    body->resize(header->length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (header->length == 0) return true;
  // The body gets what the header left of the budget: of 10000 ms with 3000 spent, 7000 remain.
  // The unsigned subtraction stays right when the tick count wraps.
  const u32 spent = TickCount() - began;
  if (within_ms != kInfinite && spent >= within_ms) return false;
  const u32 left = within_ms == kInfinite ? kInfinite : within_ms - spent;
  return vx::RecvExact(fd, body->data(), header->length, stop, left) == int(header->length);
}

int CSocketBase::Recv(int fd, void* buffer, std::size_t capacity) {
  MutexGuard guard(recv_mutex_);
  return RecvOnce(fd, buffer, capacity);
}

int CSocketBase::RecvAvailable(int fd, void* buffer, std::size_t capacity) {
  MutexGuard guard(recv_mutex_);
  return vx::RecvAvailable(fd, buffer, capacity);
}

}  // namespace vx
