#include <new>

#include "channel/net_channel.h"
#include "protocol/packet.h"

namespace vx {

int OpenChannel(ChannelHost& host, u32 channel, const ChannelOpenRequest& request,
                std::unique_ptr<CNetChannel>* out) {
  if (!out) return ERR_PARAM;
  out->reset();
  if (channel >= host.ChannelCount()) return ERR_PARAM;
  std::unique_ptr<CNetChannel> link;
  switch (request.transport) {
    case kTransportTcp:
      link.reset(new (std::nothrow) CTcpChannel(host, channel, request.stream, request.flags));
      break;
    case kTransportUdp:
      link.reset(new (std::nothrow) CUdpChannel(host, channel, request.stream, request.flags));
      break;
    case kTransportMulticast:
      link.reset(new (std::nothrow)
                     CMulticastChannel(host, channel, request.stream, request.flags));
      break;
    default:
      return ERR_PARAM;
  }
  if (!link) return ERR_NOMEM;
  if (!link->CreateSocket()) return ERR_SOCKET;
  link->SetAvFormat(host.ChannelFormat(channel, request.stream));
  if (!link->Open(request.window, request.view != 0, request.buffer_count, false)) return ERR_FAIL;
  *out = std::move(link);
  return 0;
}

}  // namespace vx
