#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "channel/net_channel.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

CTcpChannel::CTcpChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags)
    : CNetChannel(host, channel, stream, flags, kTransportTcp) {}

CTcpChannel::~CTcpChannel() { Close(); }

int CTcpChannel::Send(const void* data, u32 length) {
  return SendAll(fd_, data, length, nullptr);
}

bool CTcpChannel::CreateSocket() {
  if (fd_ != kNoSocket) return true;
  fd_ = ConnectWithTimeout(host().DeviceAddress(), host().CommandPort(), host().LocalPort());
  if (fd_ == kNoSocket) return false;
  const int size = kReceiveBufferBytes;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return true;
}

bool CTcpChannel::Fail() {
  CloseSocket(fd_);
  return false;
}

bool CTcpChannel::Open(WindowId window, bool view, u32 buffer_count, bool attached) {
  KeepView(window, view, buffer_count);
  filled_ = 0;
  if (!EnsureBuffer() || fd_ == kNoSocket) return Fail();
  if (!attached) {
    const StreamRequest request = MakeRequest();
    if (SendCommand(CMD_OPEN_STREAM, &request, sizeof request, 0) !=
        int(kHeaderSize + sizeof request))
      return Fail();
    // The answer: a packet header, a payload that is read and dropped, status 0 for ready. It
    // comes whole within the wait, however its bytes trickle in.
    const u32 wait = DesignedWait(kTcpAnswerWaitMs);
    const u32 began = TickCount();
    auto left = [&] { return wait - std::min(wait, TickCount() - began); };
    PacketHeader answer{};
    if (RecvExact(fd_, &answer, sizeof answer, &CancelEvent(), wait) != int(sizeof answer))
      return Fail();
    if (!HasMagic(answer) || answer.command != CMD_OPEN_STREAM) return Fail();
    if (answer.length > kMaxPayload) return Fail();
    for (u32 rest = answer.length; rest > 0;) {
      const u32 n = rest < kBufferBytes ? rest : kBufferBytes;
      const u32 time_left = left();
      if (time_left == 0 || RecvExact(fd_, buffer_.get(), n, &CancelEvent(), time_left) != int(n))
        return Fail();
      rest -= n;
    }
    if (answer.status != 0) return Fail();
  }
  recv_fd_ = fd_;
  if (!StartRecvThread()) {
    recv_fd_ = kNoSocket;
    return Fail();
  }
  return CNetChannel::Open(window, view, buffer_count, attached);
}

void CTcpChannel::Close() {
  CloseCommon();
  StopReceiving();
  recv_fd_ = kNoSocket;
  CloseSocket(fd_);
  filled_ = 0;
}

bool CTcpChannel::EnsureBuffer() {
  if (!buffer_) buffer_.reset(new (std::nothrow) u8[kBufferBytes]);
  return buffer_ != nullptr;
}

int CTcpChannel::OnReceive() {
  // Everything that waits is read in one go; whole packets are handled where they lie. A read
  // that filled the buffer left more waiting: that is read now rather than after another wait
  // (a wait on a stream socket costs four calls), a bounded number of times so that a stop is
  // still seen soon.
  constexpr int kReadsPerWait = 16;
  for (int reads = 0; reads < kReadsPerWait; ++reads) {
    const u32 space = kBufferBytes - filled_;
    const int n = RecvAvailable(fd_, buffer_.get() + filled_, space);
    if (n == 0) return 0;  // nothing after all (a wake for a stop or a spurious one)
    if (n == kRecvClosed) return kPeerClosed;  // what came before the close was handled
    if (n < 0) return -1;
    filled_ += u32(n);
    if (HandleBuffered() != 0) return -1;
    if (u32(n) < space) return 0;
  }
  return 0;
}

int CTcpChannel::TakeBytes(const u8* data, u32 length) {
  if (!EnsureBuffer()) return -1;
  while (length > 0) {
    const u32 n = std::min(length, kBufferBytes - filled_);
    std::memcpy(buffer_.get() + filled_, data, n);
    filled_ += n;
    data += n;
    length -= n;
    if (HandleBuffered() != 0) return -1;
  }
  return 0;
}

int CTcpChannel::HandleBuffered() {
  u32 at = 0;
  int result = 0;
  {
    StreamRun run = StreamCalls();
    while (filled_ - at >= sizeof(StreamLinkHead)) {
      StreamLinkHead head;
      std::memcpy(&head, buffer_.get() + at, sizeof head);
      if ((magic_checked_ && std::memcmp(head.magic, "QVEX", 4) != 0) ||
          head.length > kMaxLinkLength) {
        VX_TRACE("stream link %u: bad packet head, link ended\n", channel());
        result = -1;
        break;
      }
      const u32 whole = sizeof head + head.length;
      if (filled_ - at < whole) break;
      if (DeliverPacket(buffer_.get() + at, whole, run)) relay_at_.push_back(at);
      at += whole;
    }
  }
  // What was delivered goes to the relayed clients too, also before a bad head.
  for (const u32 packet : relay_at_) {
    StreamLinkHead head;
    std::memcpy(&head, buffer_.get() + packet, sizeof head);
    RelayPacket(buffer_.get() + packet, sizeof head + head.length);
  }
  relay_at_.clear();
  if (result != 0) {
    filled_ = 0;
    return result;
  }
  // A packet cut by the read waits at the front for the rest.
  if (at > 0) {
    std::memmove(buffer_.get(), buffer_.get() + at, filled_ - at);
    filled_ -= at;
  }
  return 0;
}

}  // namespace vx
