// The login exchange: the request, the reply's two device blocks and format table, and the
// DeviceInfo record composed from them.
#pragma once

#include <cstddef>

#include "records/media_records.h"
#include "vx/types.h"

namespace vx {

constexpr u32 kMaxChannels = 32;           // the format table's channels
constexpr u32 kLoginReplyFixed = 356;      // DeviceBlock + NetworkBlock
constexpr u32 kFormatsPerChannel = 80;     // AvFormat of stream 0 and of stream 1
constexpr u32 kLoginBySerial = 1;          // header value: the third field is the serial

#pragma pack(push, 1)

// Payload of 0x8001.
struct LoginRequest {
  char user[32];
  char password[32];
  char server[32];  // name, or the serial when the header value is 1
};

// The device's own block (also device parameter 0x1007A). Fields not named here are passed on
// unchanged.
struct DeviceBlock {
  char name[32];
  char serial[48];
  u8 reserved80[4];
  u32 version1;
  u32 version2;
  u32 build_date;
  u32 word96;
  u32 word100;
  u32 word104;
  u32 channel_count;
  u8 reserved112[8];
  u8 device_type;
  u8 alarm_inputs;
  u8 alarm_outputs;
  u8 port_count1;
  u8 port_count2;
  u8 reserved125[3];
  u32 word128;
  u8 reserved132[124];
};

// The device's network block (also device parameter 0x10066).
struct NetworkBlock {
  u32 address_mode;
  char ip[16];
  char mask[16];
  char gateway[16];
  char dns[16];
  char multicast_group[16];
  u16 data_port;        // base port of the multicast stream links
  u16 multicast_port;
  u16 web_port;
  u8 mac[6];
  u8 reserved96[4];
};

// What GetServerInfo returns.
struct DeviceInfo {
  u32 size;             // 156
  u32 device_type;
  u32 address;          // IPv4 of the host resolved at open, network byte order
  char ip[16];
  u32 data_port;
  u32 channel_count;
  u16 alarm_inputs;
  u16 alarm_outputs;
  char name[32];
  char serial[48];
  u32 version1;
  u32 version2;
  u32 build_date;
  u32 word96;
  u32 word100;
  u32 word104;
  u32 port_count1;
  u32 port_count2;
  u32 word128;
};

#pragma pack(pop)

static_assert(sizeof(LoginRequest) == 96);
static_assert(offsetof(LoginRequest, user) == 0);
static_assert(offsetof(LoginRequest, password) == 32);
static_assert(offsetof(LoginRequest, server) == 64);

static_assert(sizeof(DeviceBlock) == 256);
static_assert(offsetof(DeviceBlock, name) == 0);
static_assert(offsetof(DeviceBlock, serial) == 32);
static_assert(offsetof(DeviceBlock, version1) == 84);
static_assert(offsetof(DeviceBlock, version2) == 88);
static_assert(offsetof(DeviceBlock, build_date) == 92);
static_assert(offsetof(DeviceBlock, word96) == 96);
static_assert(offsetof(DeviceBlock, word100) == 100);
static_assert(offsetof(DeviceBlock, word104) == 104);
static_assert(offsetof(DeviceBlock, channel_count) == 108);
static_assert(offsetof(DeviceBlock, device_type) == 120);
static_assert(offsetof(DeviceBlock, alarm_inputs) == 121);
static_assert(offsetof(DeviceBlock, alarm_outputs) == 122);
static_assert(offsetof(DeviceBlock, port_count1) == 123);
static_assert(offsetof(DeviceBlock, port_count2) == 124);
static_assert(offsetof(DeviceBlock, word128) == 128);

static_assert(sizeof(NetworkBlock) == 100);
static_assert(offsetof(NetworkBlock, address_mode) == 0);
static_assert(offsetof(NetworkBlock, ip) == 4);
static_assert(offsetof(NetworkBlock, mask) == 20);
static_assert(offsetof(NetworkBlock, gateway) == 36);
static_assert(offsetof(NetworkBlock, dns) == 52);
static_assert(offsetof(NetworkBlock, multicast_group) == 68);
static_assert(offsetof(NetworkBlock, data_port) == 84);
static_assert(offsetof(NetworkBlock, multicast_port) == 86);
static_assert(offsetof(NetworkBlock, web_port) == 88);
static_assert(offsetof(NetworkBlock, mac) == 90);

static_assert(sizeof(DeviceInfo) == 156);
static_assert(offsetof(DeviceInfo, size) == 0);
static_assert(offsetof(DeviceInfo, device_type) == 4);
static_assert(offsetof(DeviceInfo, address) == 8);
static_assert(offsetof(DeviceInfo, ip) == 12);
static_assert(offsetof(DeviceInfo, data_port) == 28);
static_assert(offsetof(DeviceInfo, channel_count) == 32);
static_assert(offsetof(DeviceInfo, alarm_inputs) == 36);
static_assert(offsetof(DeviceInfo, alarm_outputs) == 38);
static_assert(offsetof(DeviceInfo, name) == 40);
static_assert(offsetof(DeviceInfo, serial) == 72);
static_assert(offsetof(DeviceInfo, version1) == 120);
static_assert(offsetof(DeviceInfo, version2) == 124);
static_assert(offsetof(DeviceInfo, build_date) == 128);
static_assert(offsetof(DeviceInfo, word96) == 132);
static_assert(offsetof(DeviceInfo, word100) == 136);
static_assert(offsetof(DeviceInfo, word104) == 140);
static_assert(offsetof(DeviceInfo, port_count1) == 144);
static_assert(offsetof(DeviceInfo, port_count2) == 148);
static_assert(offsetof(DeviceInfo, word128) == 152);

// What a login reply leaves behind; the format table also follows later changes of a stream.
struct LoginData {
  DeviceBlock device{};
  NetworkBlock network{};
  AvFormat formats[kMaxChannels][2]{};
  u32 channels = 0;
};

// The request; the caller wipes it (it holds the password) when it is sent.
LoginRequest MakeLoginRequest(const char* user, const char* password, const char* server);

// Bytes a login reply payload must hold for a channel count (u64: the count is the peer's).
constexpr u64 LoginReplyLength(u64 channels) { return kLoginReplyFixed + kFormatsPerChannel * channels; }

// Reads an accepted login reply's payload: 0, or ERR_NO_REPLY when it is shorter than its
// channel count needs or announces more than kMaxChannels.
int DecodeLoginReply(const void* payload, std::size_t length, LoginData* out);

DeviceInfo ComposeDeviceInfo(const LoginData& data, u32 address);

// Writes a whole accepted login reply packet ("QVEX", 0x8001, status 0) from data into buffer.
// Gives 1 and sets *size to the packet's length; 0 and nothing written when either pointer is
// null or *size is too small.
int BuildLoginReplyPacket(const LoginData& data, void* buffer, u32* size);

}  // namespace vx
