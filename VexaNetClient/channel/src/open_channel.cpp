/*
 * Builds the link for the requested transport, creates its socket and opens its stream, and hands
 * it to the caller only if every step succeeds.
 */
#include <new>

#include "channel/net_channel.h"
#include "protocol/packet.h"

namespace vx {

int OpenChannel(ChannelHost& host, u32 channel, const ChannelOpenRequest& request,
                std::unique_ptr<CNetChannel>* out, const std::function<void(CSocketBase*)>& watch) {
  if (!out) return ERR_PARAM;
  // Cleared before the other checks, so that a later error leaves the caller with null, not an
  // older link.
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
  // The connect and the device's answer are one open: a StopConnect of the watcher's ends it.
  link->BeginOpen();
  if (watch) watch(link.get());
  int result = 0;
  if (!link->CreateSocket()) {
    result = ERR_SOCKET;
  } else {
    // Set before Open, which can start the receive thread: NoteFormat compares the first frame
    // with this format.
    link->SetAvFormat(host.ChannelFormat(channel, request.stream));
    if (!link->Open(request.window, request.view != 0, request.buffer_count, false)) result = ERR_FAIL;
  }
  // The watcher is given null before a failed link is destroyed on return, so it holds no dangling
  // pointer.
  if (watch) watch(nullptr);
  link->EndOpen();
  if (result != 0) return result;
  *out = std::move(link);
  return 0;
}

}  // namespace vx
