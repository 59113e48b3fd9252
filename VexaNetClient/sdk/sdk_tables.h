// What more than one file of this library's exports reaches beyond the device client's calls
// (api/client_api.h, whose handle tables are this library's own).
#pragma once

#include <map>
#include <memory>

#include "VexaNetClient.h"
#include "api/client_api.h"
#include "player/callback_slot.h"

namespace vx::sdk {

using api::ChannelEntry;
using api::Servers;
using api::WithChannel;

// The view callbacks this library keeps beside a stream link: the picture pair and one draw
// slot for each display.
struct ViewCallbacks {
  CallbackSlot<VEXANET_YUVCALLBACK> yuv;
  std::mutex draws_mutex;  // the map; a slot lives as long as the entry
  std::map<VEXANET_DISPLAY, std::unique_ptr<CallbackSlot<VEXANET_DRAWCALLBACK>>> draws;
};
ViewCallbacks& ViewOf(ChannelEntry& entry);

// The file a relayed client reads, on the device of server; null when it cannot be had.
std::unique_ptr<FilePartner> OpenRelayFile(CNetServer& server, u32 kind, const char* name,
                                           ClientSink raw);

}  // namespace vx::sdk
