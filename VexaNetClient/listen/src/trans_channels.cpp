#include <poll.h>
#include <sys/uio.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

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
// A sleeping TCP link thread is woken at a frame's end, or once this much of a frame waits.
constexpr u32 kWakeBytes = 64 * 1024;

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

// --- Settings and shared packets ---------------------------------------------------------

namespace {

Mutex& SettingsLock() {
  static Mutex lock;
  return lock;
}

RelaySettings& Settings() {
  static RelaySettings settings;
  return settings;
}

}  // namespace

RelaySettings GetRelaySettings() {
  MutexGuard guard(SettingsLock());
  return Settings();
}

void SetRelaySettings(const RelaySettings& settings) {
  MutexGuard guard(SettingsLock());
  Settings() = settings;
}

namespace {

// The copies fanned out are made on a link's receive thread and freed on the relay channels'
// threads. Straight from the heap that churn grew and trimmed the allocator's arenas at every few
// packets (page faults on the receive thread, before its stream callback): blocks of one size are
// kept for reuse instead, up to a bound.
class FanBlocks {
 public:
  static constexpr std::size_t kBlockBytes = 2048;  // a link packet and its shared count
  static constexpr std::size_t kKeptBlocks = 4096;

  static FanBlocks& Get() {
    static auto* blocks = new FanBlocks;  // outlives every queue that may still free into it
    return *blocks;
  }
  void* Take(std::size_t bytes) {
    if (bytes > kBlockBytes) return ::operator new(bytes);
    {
      MutexGuard guard(lock_);
      if (!free_.empty()) {
        void* block = free_.back();
        free_.pop_back();
        return block;
      }
    }
    return ::operator new(kBlockBytes);
  }
  void Give(void* block, std::size_t bytes) {
    if (bytes <= kBlockBytes) {
      MutexGuard guard(lock_);
      if (free_.size() < kKeptBlocks) {
        free_.push_back(block);
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  FanBlocks() { free_.reserve(kKeptBlocks); }
  Mutex lock_;
  std::vector<void*> free_;
};

template <class T>
struct FanAllocator {
  using value_type = T;
  FanAllocator() = default;
  template <class U>
  FanAllocator(const FanAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(FanBlocks::Get().Take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { FanBlocks::Get().Give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const FanAllocator<U>&) const { return true; }
};

}  // namespace

const std::shared_ptr<const u8[]>& FanPacket::Shared() {
  if (!shared_) {
    auto copy = std::allocate_shared_for_overwrite<u8[]>(FanAllocator<u8>{}, length_);
    std::memcpy(copy.get(), data_, length_);
    shared_ = std::move(copy);
  }
  return shared_;
}

// --- TCP ---------------------------------------------------------------------------------

CTransTCPChannel::~CTransTCPChannel() {
  thread_.Stop();
  CloseSocket(fd_);
}

bool CTransTCPChannel::Attach(int fd, std::function<void()> closed, const void* answer,
                              u32 length) {
  if (fd == kNoSocket || fd_ != kNoSocket) {
    CloseSocket(fd);
    return false;
  }
  fd_ = fd;
  if (send_buffer_) {
    const int size = int(send_buffer_);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  closed_ = std::move(closed);
  if (length) {
    FanPacket first(static_cast<const u8*>(answer), length);
    MutexGuard guard(queue_lock_);
    queue_.push_back({first.Shared(), length});
    queued_bytes_ += length;
  }
  connected_ = true;
  if (!thread_.Create([this](Thread& self) { Run(self); })) {
    connected_ = false;
    CloseSocket(fd_);
    return false;
  }
  // Woken for each packet a host hands over: it must not take the processor from that thread.
  thread_.SetPriority(ThreadPriority::kBackground);
  thread_.Resume();
  return true;
}

u32 CTransTCPChannel::queued_bytes() const {
  MutexGuard guard(queue_lock_);
  return queued_bytes_;
}

bool CTransTCPChannel::Admit(const StreamPacketHeader& fragment, u32 length) {
  if (fragment.first_fragment) {
    // A frame is admitted whole or not at all: its size is known from its head.
    const u64 frame = u64(u32(fragment.frame.video_length < 0 ? 0 : fragment.frame.video_length)) +
                      fragment.frame.audio_length;
    const u64 wire = frame + (frame / kFragmentSize + 1) * (kLinkHead + sizeof fragment);
    const bool fits = queued_bytes_ + wire <= capacity_ ||
                      (queued_bytes_ == 0 && wire <= kMaxQueuedFrame);
    // After a drop only a key frame can be shown again: the frames between would not decode.
    if (!fits || (dropping_ && !fragment.frame.key_frame)) {
      dropping_ = true;
      in_frame_ = false;
      CountDrop(true);
      return false;
    }
    dropping_ = false;
    in_frame_ = true;
    frame_limit_ = u32(std::max<u64>(capacity_, wire));
    return true;
  }
  if (dropping_) {
    CountDrop(false);
    return false;
  }
  if (queued_bytes_ + length > std::max(capacity_, frame_limit_)) {
    // A head that understated its frame: the rest of the frame and what follows go.
    dropping_ = true;
    CountDrop(in_frame_);
    in_frame_ = false;
    return false;
  }
  return true;
}

void CTransTCPChannel::Offer(FanPacket& packet) {
  const u32 length = packet.length();
  if (length < kLinkHead + sizeof(StreamPacketHeader) || !connected_.load()) return;
  StreamPacketHeader fragment;
  std::memcpy(&fragment, packet.data() + kLinkHead, sizeof fragment);
  // The client can show a frame only once its last fragment has come: the thread is woken for
  // that one (a wake costs the fan-out more than the packet), or for a short fragment, which
  // only a frame's end or another fragment size sends, or past kWakeBytes of a large frame.
  const bool frame_ends = fragment.data_length < kFragmentSize ||
                          u64(fragment.fragment_index) * kFragmentSize + fragment.data_length >=
                              FrameDataLength(fragment.frame);
  bool wake;
  {
    MutexGuard guard(queue_lock_);
    if (!Admit(fragment, length)) return;
    // A queue that already holds packets has its thread awake or about to send.
    if (queue_.empty()) {
      wake_due_ = true;
      unwoken_bytes_ = 0;
    }
    queue_.push_back({packet.Shared(), length});
    queued_bytes_ += length;
    unwoken_bytes_ += length;
    wake = wake_due_ && (frame_ends || unwoken_bytes_ >= kWakeBytes);
    if (wake) {
      wake_due_ = false;
      unwoken_bytes_ = 0;
    }
  }
  if (wake) {
    wakes_.fetch_add(1, std::memory_order_relaxed);
    wake_.Set();
  }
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
        parts[count] = {const_cast<u8*>(it->bytes.get()) + skip, std::size_t(it->length - skip)};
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
      queued_bytes_ -= queue_.front().length;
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
  {
    MutexGuard guard(queue_lock_);
    queue_.clear();
    queued_bytes_ = 0;
    head_sent_ = 0;
  }
  // The client ended the link (not a stop): the session deletes the channel.
  if (!self.StopRequested() && closed_) closed_();
}

// --- UDP and multicast -------------------------------------------------------------------

void CTransDatagramChannel::SendTo(FanPacket& packet, u32 address, u16 port) {
  if (packet.length() >= kLinkHead + sizeof(StreamPacketHeader) &&
      packet.data()[kLinkHead] != 0)  // first_fragment: a new frame
    frame_dropped_ = false;
  if (fd_ == kNoSocket || !address || !port) return;
  if (SendDatagram(fd_, packet.data(), packet.length(), address, port) == int(packet.length()))
    return;
  CountDrop(!frame_dropped_);
  frame_dropped_ = true;
}

bool CTransUDPChannel::CreateSocket(u32 local_address) {
  CloseSocket(fd_);
  fd_ = OpenUdp(0, local_address);
  return fd_ != kNoSocket;
}

void CTransUDPChannel::Offer(FanPacket& packet) {
  const u64 to = destination_.load();
  SendTo(packet, u32(to >> 16), u16(to));
}

int CTransMulticastSender::Open() {
  CloseSocket(fd_);
  fd_ = OpenUdp(0, interface_, true);
  if (fd_ == kNoSocket) return -1;
  const int size = kMulticastSendBuffer;
  if (!SetMulticastSend(fd_, GetRelaySettings().multicast_ttl, interface_) ||
      setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
    CloseSocket(fd_);
    return -1;
  }
  return 1;
}

void CTransMulticastSender::Offer(FanPacket& packet) { SendTo(packet, group_, port_); }

}  // namespace vx
