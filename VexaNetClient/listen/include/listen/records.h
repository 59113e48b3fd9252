// The records that cross a listening service's boundary: its start record, the request record
// handed to the host's callback, the event codes, and the first packets of devices that dial in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/login.h"
#include "protocol/packet.h"
#include "vx/types.h"

namespace vx {

#pragma pack(push, 1)

// Given to StartService; the service keeps its own copy.
struct ServiceConfig {
  char bind_ip[16];    // local address of both listening sockets; not parsed: any
  char multi_ip[16];   // group the multicast relay channels send to; 0.0.0.0 refused
  u16 multi_port;      // first port of the multicast runs handed out to sessions
  u16 listen_port;     // the TCP and UDP listening port
};

#pragma pack(pop)

static_assert(sizeof(ServiceConfig) == 36);
static_assert(offsetof(ServiceConfig, multi_ip) == 16);
static_assert(offsetof(ServiceConfig, multi_port) == 32);
static_assert(offsetof(ServiceConfig, listen_port) == 34);

// One request or event for the host. In-process only: the handles and the data pointer are
// pointer-sized, so the record is larger here than the 32-bit layout's 244 bytes (the fields in
// the same order; offsets asserted for 32-bit builds). The device client's hosts see it without
// the last field.
struct TransRequestInfo {
  u32 command;
  void* server;            // a device connection's handle
  u32 device_type;
  char device_ip[16];
  u16 device_port;
  u16 unused30;
  u32 reserved32;
  char server_name[32];
  char server_serial[48];
  char user_name[32];
  char password[32];
  i32 result;
  char client_ip[16];
  u32 client_port;
  u32 trans_mode;
  u32 stream_no;
  i32 channel;
  u32 login_id;
  u32 channel_id;
  u32 param_type;
  void* data;
  u32 data_length;
  u32 value;
  void* trans_instance;    // the relay library's session handle; null in the device client
};

static_assert(sizeof(void*) != 4 || sizeof(TransRequestInfo) == 244);
static_assert(sizeof(void*) != 4 || offsetof(TransRequestInfo, server_name) == 36);
static_assert(sizeof(void*) != 4 || offsetof(TransRequestInfo, result) == 180);
static_assert(sizeof(void*) != 4 || offsetof(TransRequestInfo, login_id) == 216);
static_assert(sizeof(void*) != 4 || offsetof(TransRequestInfo, data) == 228);
static_assert(sizeof(void*) != 4 || offsetof(TransRequestInfo, trans_instance) == 240);

// (service handle, request, user value) -> 0 allows.
using ServiceCallback = int (*)(void* service, TransRequestInfo* info, void* user);

// Events of the host's callback beside the request commands.
constexpr u32 EVT_DEVICE_REGISTER = 0x50001;
constexpr u32 EVT_DEVICE_REGISTERED = 0x50002;
constexpr u32 EVT_DEVICE_REGISTER_FAILED = 0x50003;
constexpr u32 EVT_GET_LOGIN_REPLY = 0x50004;

// Results of Start.
constexpr int kStartBadConfig = ERR_PARAM;
constexpr int kStartNoSocket = ERR_SOCKET;
constexpr int kStartNoThread = ERR_THREAD;

// First packets of devices that dial in: the device and network blocks, then per command.
constexpr u32 kBackConBody = sizeof(DeviceBlock) + sizeof(NetworkBlock);  // 356
constexpr u32 kBackConDeviceIp = 256 + offsetof(NetworkBlock, ip);        // 260
constexpr u32 kBackConDataPort = 256 + offsetof(NetworkBlock, data_port);  // 340
constexpr u32 kBackConStreamBody = kBackConBody + sizeof(StreamRequest);  // 376
constexpr u32 kBackConStreamNo = kBackConBody + offsetof(StreamRequest, stream);    // 364
constexpr u32 kBackConChannel = kBackConBody + offsetof(StreamRequest, channel);    // 368
static_assert(kBackConBody == 356 && kBackConDeviceIp == 260 && kBackConDataPort == 340);
static_assert(kBackConStreamBody == 376 && kBackConStreamNo == 364 && kBackConChannel == 368);

constexpr u32 kBackConFileBody = kBackConBody + sizeof(RemoteFileRequest);           // 444
constexpr u32 kBackConFileName = kBackConBody + offsetof(RemoteFileRequest, name);   // 372
static_assert(kBackConFileBody == 444 && kBackConFileName == 372);

}  // namespace vx
