// The library's handle tables that more than one file of exports reaches.
#pragma once

#include <memory>

#include "server/net_server.h"
#include "socket/socket_base.h"
#include "talk/talk.h"
#include "vx/handle_table.h"

namespace vx::sdk {

HandleTable<CNetServer>& Servers();
// A talk with a logged-in server (asking a device that dialled in to connect back).
int TalkOpenOnServer(CNetServer& server, bool capture, bool play, std::shared_ptr<CTalk>* out);
// The file a relayed client reads, on the device of server; null when it cannot be had.
std::unique_ptr<FilePartner> OpenRelayFile(CNetServer& server, u32 kind, const char* name,
                                           ClientSink raw);
// A talk (not a broadcast member) by its handle, for VEXANET_StopConnect; null when unknown.
std::shared_ptr<CSocketBase> FindTalkSocket(void* handle);

}  // namespace vx::sdk
