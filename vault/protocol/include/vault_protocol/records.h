// The record service's packets: every one is a PacketHeader and exactly `length` payload bytes,
// little-endian and packed. Commands, the login, query, file request and reply records, and the
// user message head. RecordFileEntry is the record writers' own (engine files).
#pragma once

#include <cstddef>
#include <string_view>

#include "files/media_file.h"
#include "protocol/packet.h"
#include "records/media_records.h"
#include "upgrade/upgrade.h"
#include "vx/time.h"
#include "vx/types.h"

namespace vx::vault {

constexpr u32 CMD_VAULT_LOGIN = 0x9001;
constexpr u32 CMD_VAULT_QUERY = 0x9003;
constexpr u32 CMD_VAULT_FILE = 0x9004;
constexpr u32 CMD_VAULT_UPGRADE_CHUNK = 0x9005;
constexpr u32 CMD_VAULT_UPGRADE_STATUS = 0x8016;
constexpr u32 CMD_USER_MESSAGE = 0x81F4;
// What a server host is told once when a session ends (no payload).
constexpr u32 CMD_SESSION_ENDED = 0x70000;

// Login reply status words.
constexpr u32 kLoginAccepted = 0;
constexpr u32 kLoginRefusedUser = 0x9001;
constexpr u32 kLoginRefused = 0x9002;
constexpr u32 kLoginRefusedOther = 0x9003;
// Refused by the host, or failed.
constexpr u32 kStatusFailed = 0xFFFFFFFFu;

// File operations of a RecordFileRequest.
constexpr u32 kOpOpen = 1;
constexpr u32 kOpClose = 2;
constexpr u32 kOpRead = 3;
constexpr u32 kOpSeek = 4;
constexpr u32 kOpEndOfData = 5;
// Value of a data reply: first chunk of a frame or picture, later chunks.
constexpr u32 kFirstChunk = 0xFFFFFFFFu;
constexpr u32 kLaterChunk = 0;
// Data bytes of one data reply.
constexpr u32 kChunkBytes = 4096;

constexpr std::size_t kTextField = 32;
constexpr std::size_t kNameField = 260;

#pragma pack(push, 1)

struct LoginRequest {
  char user[32];      // no terminator when it fills the field
  char password[32];
};

struct RecordTime {
  u16 year;
  u8 month, day, hour, minute;
};

struct RecordFileQuery {
  char device[32];
  u32 channel;
  u32 kind;           // passed to the host's search unchanged
  RecordTime start;
  RecordTime end;
  u8 reserved[4];
};

struct RecordFileRequest {
  char name[260];
  u32 operation;      // kOpOpen ... kOpEndOfData
  u32 value;          // seek position in ms; in data replies kFirstChunk or kLaterChunk
  u32 reserved;
};

struct OpenReply {
  RecordFileRequest echo;
  AvFormat format;    // zero for a picture
  RecordFileEntry entry;
};

struct UserMessageHead {
  u32 code;
  u32 zero4;
  u32 zero8;
  u32 length;         // data bytes after the head
};

#pragma pack(pop)

// An upgrade chunk's head and the status answer are the device family's records.
using UpgradeChunkHead = UpgradeBlockHead;
using UpgradeStatus = DeviceUpgradeStatus;

static_assert(sizeof(LoginRequest) == 64);
static_assert(offsetof(LoginRequest, password) == 32);
static_assert(sizeof(RecordTime) == 6);
static_assert(sizeof(RecordFileQuery) == 56);
static_assert(offsetof(RecordFileQuery, channel) == 32);
static_assert(offsetof(RecordFileQuery, kind) == 36);
static_assert(offsetof(RecordFileQuery, start) == 40);
static_assert(offsetof(RecordFileQuery, end) == 46);
static_assert(offsetof(RecordFileQuery, reserved) == 52);
static_assert(sizeof(RecordFileRequest) == 272);
static_assert(offsetof(RecordFileRequest, operation) == 260);
static_assert(offsetof(RecordFileRequest, value) == 264);
static_assert(offsetof(RecordFileRequest, reserved) == 268);
static_assert(sizeof(AvFormat) == 40);
static_assert(sizeof(RecordFileEntry) == 296);
static_assert(sizeof(SystemTime) == 16);
static_assert(sizeof(OpenReply) == 608);
static_assert(offsetof(OpenReply, format) == 272);
static_assert(offsetof(OpenReply, entry) == 312);
static_assert(sizeof(UserMessageHead) == 16);
static_assert(offsetof(UserMessageHead, length) == 12);
static_assert(sizeof(FrameHead) == 16);
static_assert(sizeof(UpgradeChunkHead) == 188);
static_assert(sizeof(UpgradeStatus) == 44);

// The largest payload of a data reply: the echo, a frame head and one chunk.
constexpr u32 kMaxDataReply = sizeof(RecordFileRequest) + sizeof(FrameHead) + kChunkBytes;
static_assert(kMaxDataReply == 4384);
// The largest query reply either side makes or takes.
constexpr u32 kMaxQueryReply = 16u << 20;

// The entry's time field (bytes 260..275): a SystemTime.
SystemTime EntryTime(const RecordFileEntry& entry);
void SetEntryTime(RecordFileEntry& entry, const SystemTime& time);

// A fixed text field copied with a bounded length: at most size bytes, no terminator when it
// fills the field, the rest zero (the device family's CopyText).
using vx::CopyText;
// A fixed field read up to its first zero or its end.
using vx::ReadText;
// The name of a request when the field holds a terminator; false when it fills all 260 bytes.
bool TerminatedName(const char (&field)[kNameField], std::string_view* out);

// Compares two byte strings in time that depends on their lengths only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vx::vault
