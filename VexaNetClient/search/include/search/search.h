// Device search and network configuration on the multicast group 224.99.99.99, UDP port 54321:
// the request and reply records, their bounded readers, and DeviceSearch, the library-wide
// state of one search at a time and of the configuration call.
//
// Lock order of a search: mutex_ (Start and Stop, held while Stop waits for the thread), then
// end_mutex_ (the socket's close, which the search thread takes alone as it ends, so a Stop
// that waits never holds what the thread needs).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "params/params.h"
#include "protocol/login.h"
#include "protocol/packet.h"
#include "vx/thread.h"
#include "vx/types.h"

namespace vx {

constexpr u16 kSearchPort = 54321;
constexpr u8 kSearchTtl = 8;
constexpr const char* kSearchGroupText = "224.99.99.99";
u32 SearchGroup();  // network byte order

#pragma pack(push, 1)

struct SearchRequest {
  PacketHeader header;  // "QVEX", 0x8501, status 0, length 16, value 0
  ParamSubHeader sub;   // data length 0, type 0x1012D
};

// A device's answer; a datagram of at least this size with bit 0 of the header value set.
struct SearchReply {
  PacketHeader header;
  ParamSubHeader sub;   // type 0x1012D
  DeviceBlock device;
  NetworkBlock network;
};

struct ConfigRequest {
  PacketHeader header;  // length 4, as the devices expect, not the 244 bytes that follow
  ParamSubHeader sub;   // data length 228, type 0x1012E
  char text1[32];
  char text2[32];
  u8 zero[32];
  char text3[32];
  NetworkBlock network; // the new settings and the target's MAC
};

#pragma pack(pop)

static_assert(sizeof(SearchRequest) == 36);
static_assert(offsetof(SearchRequest, sub) == 20);
static_assert(sizeof(SearchReply) == 392);
static_assert(offsetof(SearchReply, sub) + offsetof(ParamSubHeader, type) == 24);
static_assert(offsetof(SearchReply, device) + offsetof(DeviceBlock, name) == 36);
static_assert(offsetof(SearchReply, device) + offsetof(DeviceBlock, serial) == 68);
static_assert(offsetof(SearchReply, device) + offsetof(DeviceBlock, channel_count) == 144);
static_assert(offsetof(SearchReply, device) + offsetof(DeviceBlock, device_type) == 156);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, address_mode) == 292);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, ip) == 296);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, mask) == 312);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, gateway) == 328);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, dns) == 344);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, multicast_group) == 360);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, data_port) == 376);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, multicast_port) == 378);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, web_port) == 380);
static_assert(offsetof(SearchReply, network) + offsetof(NetworkBlock, mac) == 382);
static_assert(sizeof(ConfigRequest) == 264);
static_assert(offsetof(ConfigRequest, text1) == 36);
static_assert(offsetof(ConfigRequest, text2) == 68);
static_assert(offsetof(ConfigRequest, zero) == 100);
static_assert(offsetof(ConfigRequest, text3) == 132);
static_assert(offsetof(ConfigRequest, network) == 164);

// The configuration answer: at least 168 bytes; the device's MAC at 158, the result at 28.
constexpr std::size_t kConfigReplyMinimum = 168;
constexpr std::size_t kConfigReplyMac = 158;
constexpr std::size_t kConfigReplyResult = 28;

// One device as the search callback reports it; every text zero-terminated.
struct FoundDevice {
  u32 device_type = 0;
  char name[33] = {};
  char serial[49] = {};
  char ip[17] = {}, mask[17] = {}, gateway[17] = {}, dns[17] = {}, multicast[17] = {};
  u8 mac[6] = {};
  u32 web_port = 0, data_port = 0, multicast_port = 0;
  u32 channel_count = 0;
  u32 address_mode = 0;
};

SearchRequest MakeSearchRequest();
// A search answer: at least 392 bytes, bit 0 of the header value, the magic, type 0x1012D.
bool ReadSearchReply(const u8* data, std::size_t size, FoundDevice* out);
// A configuration answer from the device with mac: its result word.
bool ReadConfigReply(const u8* data, std::size_t size, const u8 mac[6], u32* result);

struct ConfigSettings {
  const u8* mac = nullptr;  // 6 bytes: the device to configure
  const char* text1 = nullptr;
  const char* text2 = nullptr;
  const char* text3 = nullptr;
  const char* ip = nullptr;
  u32 web_port = 0;
  u32 data_port = 0;
  const char* mask = nullptr;
  const char* gateway = nullptr;
  const char* multicast = nullptr;
  const char* dns = nullptr;
  u32 multicast_port = 0;
  u32 address_mode = 0;
};
ConfigRequest MakeConfigRequest(const ConfigSettings& settings);

// (device type, name, serial, IP, MAC (6 bytes), web port, data port, mask, gateway, multicast
// group, DNS server, multicast port, channel count, address mode, user value); on the search
// thread, the texts and MAC valid for the call only.
using SearchCallback = void (*)(u32 device_type, const char* name, const char* serial,
                                const char* ip, const u8* mac, u32 web_port, u32 data_port,
                                const char* mask, const char* gateway, const char* multicast,
                                const char* dns, u32 multicast_port, u32 channel_count,
                                u32 address_mode, std::uintptr_t user);

// One search at a time for the library and the configuration call. Its calls may come from any
// thread; the destructor stops a search that still runs.
class DeviceSearch {
 public:
  static constexpr u32 kMaxPasses = 10;
  static constexpr u32 kConfigWaitMs = 3000;
  static constexpr int kReceiveBuffer = 0x100000;
  // Devices reported in one search, at most (a flood of made-up MACs stops adding here).
  static constexpr std::size_t kMaxDevices = 65536;

  DeviceSearch() = default;
  ~DeviceSearch() { Stop(); }

  // Starts the search thread: a request, then a wait of interval_ms per pass, passes at most 10
  // (0 counts down past zero: the search goes on until Stop). local_address (dotted, may be
  // null or empty) chooses the interface. 0, ERR_BUSY, ERR_SOCKET or ERR_THREAD.
  int Start(u32 interval_ms, u32 passes, SearchCallback callback, std::uintptr_t user,
            const char* local_address);
  // Stops a search and waits for its thread. 0.
  int Stop();
  // 2 while a search runs, else 3.
  u32 Status() const { return running_.load() ? 2 : 3; }

  // Sends the settings to the device with the settings' MAC and waits up to 3 s (scaled in
  // tests) from the send for its answer, whatever else arrives: the device's result, ERR_SOCKET,
  // or ERR_FAIL without an answer.
  int Configure(const ConfigSettings& settings, const char* local_address);

 private:
  void Run(Thread& self, int fd, u32 interval_ms, u32 passes, SearchCallback callback,
           std::uintptr_t user);
  // Leaves the group, closes the socket, marks the search ended (once).
  void End();

  std::mutex mutex_;  // Start and Stop
  // The following field is protected by mutex_.
  Thread thread_;
  std::atomic<bool> running_{false};
  std::mutex end_mutex_;
  // The following fields are set under mutex_ before the thread starts and closed under
  // end_mutex_.
  int fd_ = -1;
  u32 interface_ = 0;
};

}  // namespace vx
