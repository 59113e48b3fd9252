#include <sys/socket.h>

#include <cstring>

#include "channel/net_channel.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

int ReceiveDatagrams(CNetChannel& link, int fd, u32 device_address, u8* buffer) {
  // Several at a call: one that brings fewer than asked found the socket empty, so a wake
  // with one datagram takes one call, not a second to learn that none is left.
  int sizes[kDatagramsPerRead];
  u32 from[kDatagramsPerRead];
  // Lengths of the delivered datagrams to relay once all of the read are delivered, 0 for none.
  u32 relay[kDatagramsPerRead];
  const auto relay_delivered = [&](int count) {
    for (int i = 0; i < count; ++i)
      if (relay[i]) link.RelayPacket(buffer + std::size_t(i) * kMaxLinkPacket, relay[i]);
  };
  for (;;) {
    const int got = RecvDatagrams(fd, buffer, kMaxLinkPacket, kDatagramsPerRead, sizes, from);
    if (got < 0) return 0;  // none left
    CNetChannel::StreamRun run = link.StreamCalls();
    for (int i = 0; i < got; ++i) {
      u8* datagram = buffer + std::size_t(i) * kMaxLinkPacket;
      const int n = sizes[i];
      relay[i] = 0;
      // Only the device's own datagrams belong to the link; another sender's are not looked at.
      if (from[i] != device_address) {
        link.CountForeign();
        continue;
      }
      StreamLinkHead head{};
      if (u32(n) >= sizeof head) std::memcpy(&head, datagram, sizeof head);
      if (u32(n) < sizeof head ||
          (link.magic_checked() && std::memcmp(head.magic, "QVEX", 4) != 0) ||
          head.length > kMaxLinkLength) {
        VX_TRACE("stream link %u: bad datagram, link ended\n", link.channel());
        run.Release();
        relay_delivered(i);
        return -1;
      }
      link.NoteDatagram();
      // A datagram shorter than its head says holds only what came.
      const u32 whole = sizeof head + head.length;
      const u32 length = whole < u32(n) ? whole : u32(n);
      if (link.DeliverPacket(datagram, length, run)) relay[i] = length;
    }
    run.Release();
    relay_delivered(got);
    if (got < kDatagramsPerRead) return 0;
  }
}

CUdpChannel::CUdpChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags)
    : CNetChannel(host, channel, stream, flags, kTransportUdp) {}

CUdpChannel::~CUdpChannel() { Close(); }

int CUdpChannel::Send(const void* data, u32 length) {
  return SendDatagram(fd_, data, length, host().DeviceAddress(), host().CommandPort());
}

bool CUdpChannel::CreateSocket() {
  if (fd_ != kNoSocket) return true;
  fd_ = OpenUdp(0, 0, true);
  if (fd_ == kNoSocket) return false;
  const int size = kReceiveBufferBytes;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return true;
}

bool CUdpChannel::Open(WindowId window, bool view, u32 buffer_count, bool attached) {
  KeepView(window, view, buffer_count);
  if (fd_ == kNoSocket) return false;
  ExpectFirstDatagram();
  requests_ = 0;
  recv_fd_ = fd_;
  if (!StartRecvThread()) {
    recv_fd_ = kNoSocket;
    CloseSocket(fd_);
    return false;
  }
  const StreamRequest request = MakeRequest();
  const Event& cancel = CancelEvent();
  for (u32 i = 0; i < kDatagramTries && !cancel.IsSet(); ++i) {
    ++requests_;
    if (SendCommand(CMD_OPEN_STREAM, &request, sizeof request, flags() & 1) !=
        int(kHeaderSize + sizeof request))
      break;
    WaitForTry();
    if (first_datagram_) return CNetChannel::Open(window, view, buffer_count, attached);
  }
  StopReceiving();
  recv_fd_ = kNoSocket;
  Close();
  return false;
}

void CUdpChannel::Close() {
  // The receive thread is stopped before the socket can be closed under it.
  CloseCommon();
  StopReceiving();
  recv_fd_ = kNoSocket;
  CloseSocket(fd_);
}

int CUdpChannel::OnReceive() {
  u8 buffer[kDatagramsPerRead * kMaxLinkPacket];
  return ReceiveDatagrams(*this, fd_, host().DeviceAddress(), buffer);
}

}  // namespace vx
