#include <poll.h>
#include <sys/uio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "listen/trans_instance.h"
#include "records/media_records.h"
#include "vx/socket.h"

namespace vx {
namespace {

Mutex& PoolLock() {
  static Mutex lock;
  return lock;
}

std::array<u8, 65536>& PoolMarks() {
  static std::array<u8, 65536> marks{};
  return marks;
}

constexpr u32 kLinkHead = 8;
constexpr u32 kMulticastSendBuffer = 204800;

}  // namespace

u16 PortPool::Reserve(u16 first, u32 count) {
  if (count == 0) return first;
  if (count > kRelayChannels) return 0;
  MutexGuard guard(PoolLock());
  auto& marks = PoolMarks();
  for (u32 p = first; p + count <= 65535; ++p) {
    bool free = true;
    for (u32 i = 0; i < count && free; ++i) free = marks[p + i] == 0;
    if (!free) continue;
    for (u32 i = 0; i < count; ++i) marks[p + i] = 1;
    return u16(p);
  }
  return 0;
}

void PortPool::Release(u16 base, u32 count) {
  if (base == 0 || count > kRelayChannels) return;
  MutexGuard guard(PoolLock());
  auto& marks = PoolMarks();
  for (u32 i = 0; i < count && base + i < marks.size(); ++i) marks[base + i] = 0;
}

// --- TCP ---------------------------------------------------------------------------------

CTransTCPChannel::~CTransTCPChannel() {
  thread_.Stop();
  CloseSocket(fd_);
}

bool CTransTCPChannel::Attach(int fd) {
  if (fd == kNoSocket || fd_ != kNoSocket) {
    CloseSocket(fd);
    return false;
  }
  fd_ = fd;
  connected_ = true;
  if (!thread_.Start([this](Thread& self) { Run(self); })) {
    connected_ = false;
    CloseSocket(fd_);
    return false;
  }
  return true;
}

void CTransTCPChannel::SendPacket(const u8* packet, u32 length) {
  if (length < kLinkHead + sizeof(StreamPacketHeader) || !connected_.load()) return;
  StreamPacketHeader fragment;
  std::memcpy(&fragment, packet + kLinkHead, sizeof fragment);
  std::vector<u8> copy(packet, packet + length);  // made before the lock the sender shares
  bool wake;
  {
    MutexGuard guard(queue_lock_);
    if (fragment.first_fragment) {
      // A frame is admitted whole or not at all: its size is known from its head.
      const u64 frame = u64(u32(fragment.frame.video_length < 0 ? 0 : fragment.frame.video_length)) +
                        fragment.frame.audio_length;
      const u64 wire = frame + (frame / kFragmentSize + 1) * (kLinkHead + sizeof fragment);
      dropping_ = queued_bytes_ + wire > kQueueBytes;
      if (dropping_) dropped_frames_.fetch_add(1);
    }
    if (dropping_) return;
    if (queued_bytes_ + length > 2 * kQueueBytes) {  // a head that lied about its size
      dropping_ = true;
      dropped_frames_.fetch_add(1);
      return;
    }
    // A queue that already holds packets has its thread awake or about to send.
    wake = queue_.empty();
    queue_.push_back(std::move(copy));
    queued_bytes_ += length;
  }
  if (wake) wake_.Set();
}

bool CTransTCPChannel::Flush(int fd) {
  constexpr std::size_t kBatch = 64;
  for (;;) {
    iovec parts[kBatch];
    std::size_t count = 0;
    {
      MutexGuard guard(queue_lock_);
      // Only this thread pops, and a deque's elements stay where they are when others push, so
      // the packets stay put while they are sent without the lock.
      for (auto it = queue_.begin(); it != queue_.end() && count < kBatch; ++it, ++count) {
        const u32 skip = count == 0 ? head_sent_ : 0;
        parts[count] = {it->data() + skip, it->size() - skip};
      }
    }
    if (count == 0) return true;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t n;
    do {
      n = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    MutexGuard guard(queue_lock_);
    std::size_t sent = std::size_t(n);
    for (std::size_t i = 0; i < count; ++i) {
      if (sent < parts[i].iov_len) {
        head_sent_ += u32(sent);
        return true;  // the socket is full: wait for room
      }
      sent -= parts[i].iov_len;
      queued_bytes_ -= u32(queue_.front().size());
      queue_.pop_front();
      head_sent_ = 0;
    }
  }
}

void CTransTCPChannel::Run(Thread& self) {
  u8 drain[4096];
  for (;;) {
    bool pending;
    {
      MutexGuard guard(queue_lock_);
      pending = !queue_.empty();
    }
    pollfd fds[3] = {{fd_, short(POLLIN | (pending ? POLLOUT : 0)), 0},
                     {wake_.fd(), POLLIN, 0},
                     {self.StopEvent().fd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (self.StopRequested()) break;
    if (fds[1].revents) wake_.TryConsume();
    if (fds[0].revents & (POLLERR | POLLNVAL)) break;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      // The client sends nothing useful here; what it sends is read and dropped.
      const ssize_t n = ::recv(fd_, drain, sizeof drain, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    if ((fds[0].revents & POLLOUT) && !Flush(fd_)) break;
  }
  connected_ = false;
  MutexGuard guard(queue_lock_);
  queue_.clear();
  queued_bytes_ = 0;
  head_sent_ = 0;
}

// --- UDP and multicast -------------------------------------------------------------------

bool CTransUDPChannel::CreateSocket() {
  CloseSocket(fd_);
  fd_ = OpenUdp(0);
  return fd_ != kNoSocket;
}

void CTransUDPChannel::SendPacket(const u8* packet, u32 length) {
  if (fd_ != kNoSocket && address_ && port_) SendDatagram(fd_, packet, length, address_, port_);
}

int CTransMulticastSender::Open() {
  CloseSocket(fd_);
  fd_ = OpenUdp(0, interface_, true);
  if (fd_ == kNoSocket) return -1;
  SetMulticastSend(fd_, 1, interface_);
  const int size = kMulticastSendBuffer;
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return 1;
}

void CTransMulticastSender::SendPacket(const u8* packet, u32 length) {
  if (fd_ != kNoSocket && group_ && port_) SendDatagram(fd_, packet, length, group_, port_);
}

}  // namespace vx
