// The device search exports: one search at a time for the library, stopped when it is unloaded.
#include <type_traits>

#include "VexaNetClient.h"
#include "search/search.h"

// Forwards the host's calls to one DeviceSearch that the whole library shares, so starting,
// stopping, asking the state and configuring a device all meet in the same object. The exports
// themselves keep no state: they check the state and mac pointers and turn exceptions from a start
// or a configuration into error codes. The assertion holds the public callback type equal to the
// internal one, so the host's function passes through without a cast.
static_assert(std::is_same_v<VEXANET_SEARCHCALLBACK, vx::SearchCallback>);

namespace {

// Made at load, destroyed (with its search stopped) at unload.
vx::DeviceSearch& Search() {
  static vx::DeviceSearch search;
  return search;
}

}  // namespace

extern "C" {

VEXANET_API VEXANET_SearchServers(uint32_t interval_ms, uint32_t passes,
                                  VEXANET_SEARCHCALLBACK callback, uintptr_t user,
                                  const char* local_address) {
  // A C host cannot catch a C++ exception, so a start that throws is reported as ERR_THREAD.
  try {
    return Search().Start(interval_ms, passes, callback, user, local_address);
  } catch (...) {
    return vx::ERR_THREAD;
  }
}

VEXANET_API VEXANET_StopSearch(void) { return Search().Stop(); }

VEXANET_API VEXANET_GetSearchStatus(uint32_t* state) {
  if (!state) return vx::ERR_PARAM;
  *state = Search().Status();
  return 0;
}

VEXANET_API VEXANET_ConfigServer(const uint8_t* mac, const char* text1, const char* text2,
                                 const char* text3, const char* ip, uint32_t web_port,
                                 uint32_t data_port, const char* mask, const char* gateway,
                                 const char* multicast, const char* dns,
                                 uint32_t multicast_port, uint32_t address_mode,
                                 const char* local_address) {
  if (!mac) return vx::ERR_PARAM;
  vx::ConfigSettings s;
  s.mac = mac;
  s.text1 = text1;
  s.text2 = text2;
  s.text3 = text3;
  s.ip = ip;
  s.web_port = web_port;
  s.data_port = data_port;
  s.mask = mask;
  s.gateway = gateway;
  s.multicast = multicast;
  s.dns = dns;
  s.multicast_port = multicast_port;
  s.address_mode = address_mode;
  try {
    return Search().Configure(s, local_address);
  } catch (...) {
    return vx::ERR_FAIL;
  }
}

}  // extern "C"
