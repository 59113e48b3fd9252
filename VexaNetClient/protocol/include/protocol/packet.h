// The device protocol's framing: every packet is a 20-byte PacketHeader and exactly `length`
// payload bytes, little-endian and packed. Also the command, message and result codes that the
// device, relay, camera and record libraries share.
#pragma once

#include <cstddef>
#include <string_view>

#include "vx/types.h"

namespace vx {

// Command codes.
constexpr u32 CMD_LOGIN = 0x8001;
constexpr u32 CMD_LOGOUT = 0x8002;
constexpr u32 CMD_OPEN_STREAM = 0x8004;
constexpr u32 CMD_CLOSE_STREAM = 0x8005;
constexpr u32 CMD_OPEN_MULTICAST = 0x8006;
constexpr u32 CMD_CLOSE_MULTICAST = 0x8007;
constexpr u32 CMD_TALK = 0x8008;
constexpr u32 CMD_DEVICE_REGISTER = 0x800A;
constexpr u32 CMD_REVERSE_OPEN_CHANNEL = 0x800B;
constexpr u32 CMD_REVERSE_TALK = 0x800D;
constexpr u32 CMD_HEARTBEAT = 0x800F;
constexpr u32 CMD_UPGRADE_BLOCK = 0x8010;
constexpr u32 CMD_DEVICE_MESSAGE = 0x8011;
constexpr u32 CMD_DEVICE_MESSAGE_LOCAL = 0x8012;
constexpr u32 CMD_TALK_DATA = 0x8014;
constexpr u32 CMD_FILE_DATA = 0x8015;
constexpr u32 CMD_UPGRADE_PROGRESS = 0x8016;
constexpr u32 CMD_REVERSE_FILE = 0x8017;
constexpr u32 CMD_PARAM = 0x8501;

// Message codes the library hands to a message callback; the first three it makes itself.
constexpr u32 MSG_DISCONNECTED = 0x70000;
constexpr u32 MSG_CHANNEL_CLOSED = 0x70001;
constexpr u32 MSG_PICTURE_SIZE = 0x90000;
constexpr u32 MSG_ALARM = 0x101F5;
constexpr u32 MSG_TRANSPARENT_DATA = 0x101F7;

// Login refusals in the reply's status word.
constexpr u32 kLoginBadUser = 0x9001;
constexpr u32 kLoginBadPassword = 0x9002;
constexpr u32 kLoginUserLimit = 0x9003;

// Result codes of every export.
constexpr int ERR_FAIL = -1;
constexpr int ERR_PARAM = -2;
constexpr int ERR_POINTER = -3;
constexpr int ERR_NOMEM = -4;
constexpr int ERR_THREAD = -5;
constexpr int ERR_BUSY = -6;
constexpr int ERR_SOCKET = -7;
constexpr int ERR_CONNECT = -8;
constexpr int ERR_SEND = -9;
constexpr int ERR_NO_REPLY = -10;
constexpr int ERR_RELAY_REFUSED = -11;
constexpr int ERR_USER_PASSWORD = -12;
constexpr int ERR_USER_FULL = -13;
constexpr int ERR_NOT_FOUND = -14;
constexpr int ERR_NO_DISK = -15;
constexpr int ERR_UPGRADING = -16;
constexpr int ERR_BITMAP_SIZE = -17;
constexpr int ERR_OPEN_FILE = -18;

// Transports of a stream link.
constexpr u32 kTransportTcp = 0;
constexpr u32 kTransportUdp = 1;
constexpr u32 kTransportMulticast = 2;

// The largest reply any command brings is 273640 bytes; a peer announcing more than this is
// treated as a lost connection rather than sizing an allocation.
constexpr u32 kMaxPayload = 1u << 20;
// Receive buffers of datagram sockets and the command thread start at this size.
constexpr u32 kDatagramCapacity = 10240;

#pragma pack(push, 1)

struct PacketHeader {
  char magic[4];  // "QVEX"
  u32 command;
  u32 status;     // 0 in requests; the device's result in replies
  u32 length;     // payload bytes that follow
  u32 value;      // per command
};

// Payload of the stream commands 0x8004 to 0x8007 and 0x800B.
struct StreamRequest {
  u32 login_id;
  u32 transport;
  u32 stream;      // 0 main, 1 sub
  u32 channel;     // 0-based
  u32 client_channel;
};

// Starts every 0x8011 and 0x8012 payload; the message data follow.
struct DeviceMessageHead {
  u32 unused0;
  u32 code;
  u32 unused8;
  u32 value;
};

#pragma pack(pop)

static_assert(sizeof(PacketHeader) == 20);
static_assert(offsetof(PacketHeader, magic) == 0);
static_assert(offsetof(PacketHeader, command) == 4);
static_assert(offsetof(PacketHeader, status) == 8);
static_assert(offsetof(PacketHeader, length) == 12);
static_assert(offsetof(PacketHeader, value) == 16);
static_assert(sizeof(StreamRequest) == 20);
static_assert(offsetof(StreamRequest, login_id) == 0);
static_assert(offsetof(StreamRequest, transport) == 4);
static_assert(offsetof(StreamRequest, stream) == 8);
static_assert(offsetof(StreamRequest, channel) == 12);
static_assert(offsetof(StreamRequest, client_channel) == 16);
static_assert(sizeof(DeviceMessageHead) == 16);
static_assert(offsetof(DeviceMessageHead, code) == 4);
static_assert(offsetof(DeviceMessageHead, value) == 12);

#pragma pack(push, 1)

// The 88-byte request of remote file access (0x8015, and 0x8017 to a device that dials in);
// replies echo it with the device's result and, for reads, the block's position and length.
struct RemoteFileRequest {
  u32 follows;         // 72: the bytes after the first 16
  u32 kind;            // kFileRecord or kFileJpeg
  u32 result;
  u32 operation;       // kFileOpen, kFileClose, kFileRead
  char name[64];       // no terminator when it fills the field
  u32 position;
  u32 length;
};

#pragma pack(pop)

static_assert(sizeof(RemoteFileRequest) == 88);
static_assert(offsetof(RemoteFileRequest, kind) == 4);
static_assert(offsetof(RemoteFileRequest, operation) == 12);
static_assert(offsetof(RemoteFileRequest, name) == 16);
static_assert(offsetof(RemoteFileRequest, result) == 8);
static_assert(offsetof(RemoteFileRequest, position) == 80);
static_assert(offsetof(RemoteFileRequest, length) == 84);

constexpr u32 kFileRecord = 0x4EF3;
constexpr u32 kFileJpeg = 0x4EF8;
constexpr u32 kFileOpen = 1;
constexpr u32 kFileClose = 2;
constexpr u32 kFileRead = 3;

constexpr u32 kHeaderSize = sizeof(PacketHeader);

PacketHeader MakeHeader(u32 command, u32 length, u32 value, u32 status = 0);
bool HasMagic(const PacketHeader& header);

// What a packet is sent through: a TCP send-all or one datagram. Gives the bytes sent or a
// negative code (-1 without a socket).
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual int Send(const void* data, u32 length) = 0;
};

// Builds header and payload in one block and sends it whole through sink. Gives what the sink
// gives (20 + length when complete), ERR_NOMEM when the block cannot be had, ERR_PARAM for a
// null payload with a length or a length over kMaxPayload.
int SendCommand(PacketSink& sink, u32 command, const void* payload, u32 length, u32 value);

// A fixed text field: text cut to size bytes (no terminator when it fills the field), the rest
// zero.
void CopyText(char* field, std::size_t size, const char* text);
// A fixed text field read up to its first zero or its end.
std::string_view ReadText(const char* field, std::size_t size);

}  // namespace vx
