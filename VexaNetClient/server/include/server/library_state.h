// State one device-client library keeps for its whole life: made when the library is loaded,
// freed when it is unloaded, so a second load starts fresh.
#pragma once

#include <array>
#include <vector>

#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {

class CNetServer;

struct LibraryState {
  // Lock order: lists before a session's channel lists; the port table innermost.
  Mutex multicast_lock;  // the multicast group registry of the stream links
  Mutex lists_lock;      // the server list and the listening service's lists
  Mutex port_lock;       // the port table
  std::array<u8, 65536> port_marks{};  // one mark per port number (listening service)
  std::vector<CNetServer*> servers;    // named servers, for the listening service's look-ups
};

LibraryState& Library();

}  // namespace vx
