#include <sys/socket.h>

#include <cstring>

#include "channel/multicast_registry.h"
#include "channel/net_channel.h"
#include "vx/socket.h"

namespace vx {

CMulticastChannel::CMulticastChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags)
    : CNetChannel(host, channel, stream, flags, kTransportMulticast) {}

CMulticastChannel::~CMulticastChannel() { Close(); }

int CMulticastChannel::Send(const void* data, u32 length) {
  // Through the server's command connection; the link has no way of its own to the device.
  if (length < kHeaderSize) return -1;
  PacketHeader head;
  std::memcpy(&head, data, sizeof head);
  return host().SendCommand(head.command, static_cast<const u8*>(data) + kHeaderSize,
                            length - kHeaderSize, head.value);
}

bool CMulticastChannel::Open(WindowId window, bool view, u32 buffer_count, bool attached) {
  KeepView(window, view, buffer_count);
  u16 data_port = 0;
  if (!host().MulticastGroup(&group_, &data_port)) return false;
  port_ = u16(data_port + channel());
  fd_ = OpenUdp(port_, 0, true);
  if (fd_ == kNoSocket) return false;
  const int size = kReceiveBufferBytes;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (!JoinMulticast(fd_, group_, 0)) {
    CloseSocket(fd_);
    return false;
  }
  recv_fd_ = fd_;
  ExpectFirstDatagram();
  if (!StartRecvThread()) {
    recv_fd_ = kNoSocket;
    CloseSocket(fd_);
    return false;
  }
  const StreamRequest request = MakeRequest();
  if (host().SendCommand(CMD_OPEN_MULTICAST, &request, sizeof request, 0) !=
      int(kHeaderSize + sizeof request)) {
    StopReceiving();
    recv_fd_ = kNoSocket;
    CloseSocket(fd_);
    return false;
  }
  const Event& cancel = CancelEvent();
  for (u32 i = 0; i < kDatagramTries && !first_datagram_ && !cancel.IsSet(); ++i) WaitForTry();
  MulticastRegistry::Library().JoinGroup(group_, port_);
  joined_ = true;
  if (first_datagram_) return CNetChannel::Open(window, view, buffer_count, attached);
  StopReceiving();
  Close();
  return false;
}

void CMulticastChannel::Close() {
  // The receive thread is stopped before the socket can be closed under it.
  CloseCommon();
  StopReceiving();
  recv_fd_ = kNoSocket;
  ReleaseSockets();
}

void CMulticastChannel::ReleaseSockets() {
  if (joined_) {
    // The registry keeps the membership for the group's other links and closes the socket
    // with the last of them.
    joined_ = false;
    MulticastRegistry::Library().LeaveGroup(fd_, kNoSocket, group_, port_);
    fd_ = kNoSocket;
  } else {
    CloseSocket(fd_);
  }
}

int CMulticastChannel::OnReceive() {
  u8 buffer[kDatagramsPerRead * kMaxLinkPacket];
  return ReceiveDatagrams(*this, fd_, host().DeviceAddress(), buffer);
}

}  // namespace vx
