// The library's handle tables that more than one file of exports reaches.
#pragma once

#include <map>
#include <memory>

#include "VexaNetClient.h"
#include "player/callback_slot.h"
#include "server/channel_link.h"
#include "server/net_server.h"
#include "socket/socket_base.h"
#include "talk/talk.h"
#include "vx/handle_table.h"

namespace vx::sdk {

HandleTable<CNetServer>& Servers();

// A channel handle's object: the link and the caller's callbacks, which the link reaches
// through bindings (the stream and record pairs change under the link's lock, which its calls
// hold; the draw and picture pairs are slots, one for each display).
struct ChannelEntry {
  std::shared_ptr<ChannelLink> carried;
  CNetChannel& link() { return carried->link(); }
  VEXANET_STREAMCALLBACK stream = nullptr;
  uintptr_t stream_user = 0;
  VEXANET_RECORDCALLBACK record = nullptr;
  uintptr_t record_user = 0;
  CallbackSlot<VEXANET_YUVCALLBACK> yuv;
  std::mutex draws_mutex;  // the map; a slot lives as long as the entry
  std::map<VEXANET_DISPLAY, std::unique_ptr<CallbackSlot<VEXANET_DRAWCALLBACK>>> draws;
};
HandleTable<ChannelEntry>& Channels();

template <class Fn>
int WithChannel(void* handle, Fn&& fn) {
  return Channels().Call(handle, [&](ChannelEntry& c) { return fn(c); }, ERR_FAIL);
}

// A talk with a logged-in server (asking a device that dialled in to connect back).
int TalkOpenOnServer(CNetServer& server, bool capture, bool play, std::shared_ptr<CTalk>* out);
// The file a relayed client reads, on the device of server; null when it cannot be had.
std::unique_ptr<FilePartner> OpenRelayFile(CNetServer& server, u32 kind, const char* name,
                                           ClientSink raw);
// A talk (not a broadcast member) by its handle, for VEXANET_StopConnect; null when unknown.
std::shared_ptr<CSocketBase> FindTalkSocket(void* handle);
// A remote file object (playback, view, download) by its handle; null when unknown.
std::shared_ptr<CSocketBase> FindRemoteSocket(void* handle);

}  // namespace vx::sdk
