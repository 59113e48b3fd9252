// The records of the client's stores (.cfg files: flat arrays of fixed-size records, no header),
// byte for byte in the 32-bit layout. Texts are UTF-16 (char16_t) with a terminating zero inside
// the field; records whose encoding flag is 0 hold narrow CP936 texts in the same fields.
// Fields the layout marks "run time" are written as 0 and live in the tree's side nodes.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace devices {

using vx::u16;
using vx::u32;
using vx::u8;

inline constexpr std::size_t kIdSize = 32;
inline constexpr std::size_t kRightsBytes = 16;

#pragma pack(push, 1)

enum ServerKind : u32 { kKindGroup = 0, kKindServer = 1, kKindChannel = 2 };

struct ServerRecord {
  u32 kind;
  char id[kIdSize];
  char parent_id[kIdSize];
  char16_t name[18];
  char16_t address[32];
  u32 device_kind;  // 2 the device family, 3 the HTTP camera family
  u16 port;
  u16 channel;  // server: channel count; channel: its index from 0
  u16 alarm_inputs;
  u16 alarm_outputs;
  char16_t user[18];
  char16_t password[18];  // protected
  u32 transport;          // channel: 0 TCP, 1 UDP, 2 multicast
  u32 disabled;
  u32 via_relay;
  char16_t address2[32];
  u32 reserved328;
  u32 run_device;  // run time
  u32 run_item;    // run time
  u32 encoding;    // 1 UTF-16
  u32 run_mutex;   // run time
  u32 reverse_connect;
  u32 channel_audio;
  u8 password_nonce[12];
  u8 password_tag[16];
  u32 dial_in_any;  // a reverse-connecting device may dial in from any address
  u8 reserved388[80];
};
static_assert(sizeof(ServerRecord) == 468);
static_assert(offsetof(ServerRecord, id) == 4 && offsetof(ServerRecord, parent_id) == 36);
static_assert(offsetof(ServerRecord, name) == 68 && offsetof(ServerRecord, address) == 104);
static_assert(offsetof(ServerRecord, device_kind) == 168 && offsetof(ServerRecord, port) == 172);
static_assert(offsetof(ServerRecord, channel) == 174 && offsetof(ServerRecord, alarm_inputs) == 176);
static_assert(offsetof(ServerRecord, alarm_outputs) == 178 && offsetof(ServerRecord, user) == 180);
static_assert(offsetof(ServerRecord, password) == 216 && offsetof(ServerRecord, transport) == 252);
static_assert(offsetof(ServerRecord, disabled) == 256 && offsetof(ServerRecord, via_relay) == 260);
static_assert(offsetof(ServerRecord, address2) == 264 && offsetof(ServerRecord, reserved328) == 328);
static_assert(offsetof(ServerRecord, run_device) == 332 && offsetof(ServerRecord, run_item) == 336);
static_assert(offsetof(ServerRecord, encoding) == 340 && offsetof(ServerRecord, run_mutex) == 344);
static_assert(offsetof(ServerRecord, reverse_connect) == 348);
static_assert(offsetof(ServerRecord, channel_audio) == 352);
static_assert(offsetof(ServerRecord, password_nonce) == 356);
static_assert(offsetof(ServerRecord, password_tag) == 368);
static_assert(offsetof(ServerRecord, dial_in_any) == 384);

struct UserRecord {
  char16_t user[18];
  char16_t password[18];  // protected
  u32 level;              // 0 operator with the mask's rights, else administrator
  u8 rights[kRightsBytes];
  u32 encoding;
  u8 password_nonce[12];
  u8 password_tag[16];
};
static_assert(sizeof(UserRecord) == 124);
static_assert(offsetof(UserRecord, password) == 36 && offsetof(UserRecord, level) == 72);
static_assert(offsetof(UserRecord, rights) == 76 && offsetof(UserRecord, encoding) == 92);
static_assert(offsetof(UserRecord, password_nonce) == 96);
static_assert(offsetof(UserRecord, password_tag) == 108);

enum MapKind : u32 { kMapScene = 0, kMapCamera = 2, kMapAlarmInput = 3, kMapAlarmOutput = 4 };

struct ElecMapRecord {
  u32 kind;
  char id[kIdSize];
  char parent_id[kIdSize];
  char group_id[kIdSize];
  char server_id[kIdSize];
  u32 index;
  char16_t name[18];
  char16_t picture[16];  // scene: its map picture in Maps/
  u32 run_item;          // run time
  u32 run_value;         // run time
  u32 x;
  u32 y;
  u32 encoding;
  u8 reserved224[28];
};
static_assert(sizeof(ElecMapRecord) == 252);
static_assert(offsetof(ElecMapRecord, parent_id) == 36 && offsetof(ElecMapRecord, group_id) == 68);
static_assert(offsetof(ElecMapRecord, server_id) == 100 && offsetof(ElecMapRecord, index) == 132);
static_assert(offsetof(ElecMapRecord, name) == 136 && offsetof(ElecMapRecord, picture) == 172);
static_assert(offsetof(ElecMapRecord, run_item) == 204 && offsetof(ElecMapRecord, run_value) == 208);
static_assert(offsetof(ElecMapRecord, x) == 212 && offsetof(ElecMapRecord, y) == 216);
static_assert(offsetof(ElecMapRecord, encoding) == 220);
static_assert(offsetof(ElecMapRecord, reserved224) == 224);

struct CyclePaneEntry {
  char group_id[kIdSize];
  char16_t group_name[18];
  char server_id[kIdSize];
  char16_t server_name[18];
  char channel_id[kIdSize];
  char16_t channel_name[18];
  u32 channel;
  char16_t address[32];
  u32 device_kind;
  u16 port;
  char16_t user[18];
  char16_t password[18];  // written as zeros: the lists never use it
  u16 zero350;
  u32 transport;
  u8 reserved356[32];
};
static_assert(sizeof(CyclePaneEntry) == 388);
static_assert(offsetof(CyclePaneEntry, group_name) == 32);
static_assert(offsetof(CyclePaneEntry, server_id) == 68);
static_assert(offsetof(CyclePaneEntry, server_name) == 100);
static_assert(offsetof(CyclePaneEntry, channel_id) == 136);
static_assert(offsetof(CyclePaneEntry, channel_name) == 168);
static_assert(offsetof(CyclePaneEntry, channel) == 204);
static_assert(offsetof(CyclePaneEntry, address) == 208);
static_assert(offsetof(CyclePaneEntry, device_kind) == 272);
static_assert(offsetof(CyclePaneEntry, port) == 276 && offsetof(CyclePaneEntry, user) == 278);
static_assert(offsetof(CyclePaneEntry, password) == 314);
static_assert(offsetof(CyclePaneEntry, zero350) == 350);
static_assert(offsetof(CyclePaneEntry, transport) == 352);
static_assert(offsetof(CyclePaneEntry, reserved356) == 356);

inline constexpr u32 kMaxPanes = 36;

struct CyclePage {
  u32 one;
  char16_t name[64];
  u32 pane_count;  // 1, 4, 9, 16, 25 or 36
  u32 dwell_seconds;
  CyclePaneEntry panes[kMaxPanes];
  u32 encoding;
  u8 reserved14112[28];
};
static_assert(sizeof(CyclePage) == 14140);
static_assert(offsetof(CyclePage, name) == 4 && offsetof(CyclePage, pane_count) == 132);
static_assert(offsetof(CyclePage, dwell_seconds) == 136 && offsetof(CyclePage, panes) == 140);
static_assert(offsetof(CyclePage, encoding) == 14108);
static_assert(offsetof(CyclePage, reserved14112) == 14112);

enum MailSecurity : u32 {
  kMailStartTlsIfOffered = 0,
  kMailStartTlsRequired = 1,
  kMailTlsOnConnect = 2,
  kMailPlain = 3,
};

struct EmailSetRecord {
  char server_id[kIdSize];
  char16_t smtp_server[32];
  char16_t sender[32];
  char16_t smtp_user[32];
  char16_t smtp_password[32];  // protected
  char16_t recipient[32];
  char16_t copy[64];
  char16_t title[32];
  char16_t content[32];
  u32 events;  // bit 0 motion, 1 alarm input, 2 video lost, 3 connection failed
  u8 password_nonce[12];
  u8 password_tag[16];
  u32 security;  // MailSecurity
  u16 port;      // 0: 25, or 465 with kMailTlsOnConnect
  u8 reserved646[94];
};
static_assert(sizeof(EmailSetRecord) == 740);
static_assert(offsetof(EmailSetRecord, smtp_server) == 32);
static_assert(offsetof(EmailSetRecord, sender) == 96);
static_assert(offsetof(EmailSetRecord, smtp_user) == 160);
static_assert(offsetof(EmailSetRecord, smtp_password) == 224);
static_assert(offsetof(EmailSetRecord, recipient) == 288);
static_assert(offsetof(EmailSetRecord, copy) == 352 && offsetof(EmailSetRecord, title) == 480);
static_assert(offsetof(EmailSetRecord, content) == 544 && offsetof(EmailSetRecord, events) == 608);
static_assert(offsetof(EmailSetRecord, password_nonce) == 612);
static_assert(offsetof(EmailSetRecord, password_tag) == 624);
static_assert(offsetof(EmailSetRecord, security) == 640 && offsetof(EmailSetRecord, port) == 644);

// The SMTP port an e-mail set uses.
inline u16 MailPort(const EmailSetRecord& r) {
  if (r.port != 0) return r.port;
  return r.security == kMailTlsOnConnect ? 465 : 25;
}

struct ScheduleRange {
  u8 start_hour, start_minute, end_hour, end_minute;
};
struct ScheduleRow {
  u32 enabled;
  ScheduleRange ranges[2];
};
static_assert(sizeof(ScheduleRow) == 12 && offsetof(ScheduleRow, ranges) == 4);

struct ScheduleRecRecord {
  u32 in_use;
  char server_id[kIdSize];
  u32 channel;
  ScheduleRow rows[8];  // every day, then Sunday to Saturday
  u8 reserved136[32];
};
static_assert(sizeof(ScheduleRecRecord) == 168);
static_assert(offsetof(ScheduleRecRecord, server_id) == 4);
static_assert(offsetof(ScheduleRecRecord, channel) == 36);
static_assert(offsetof(ScheduleRecRecord, rows) == 40);
static_assert(offsetof(ScheduleRecRecord, reserved136) == 136);

struct TransSetRecord {
  char server_id[kIdSize];
  u32 channel;
  u32 allow_params;
  u32 allow_live;
  u8 reserved44[32];
};
static_assert(sizeof(TransSetRecord) == 76);
static_assert(offsetof(TransSetRecord, channel) == 32);
static_assert(offsetof(TransSetRecord, allow_params) == 36);
static_assert(offsetof(TransSetRecord, allow_live) == 40);

#pragma pack(pop)

// The operator rights, in bit order of the rights mask (bit n % 8 of byte n / 8).
enum class UserRight : int {
  kAssignCycleSets = 0,
  kSwitchCycles = 1,
  kSetUpMaps = 2,
  kEditDeviceGroups = 3,
  kLocalSettings = 4,
  kReviewLog = 5,
  kLogInToDevices = 6,
  kDeviceSettings = 7,
  kConnectVideo = 8,
  kSnapshot = 9,
  kStartRecording = 10,
  kClearAlarms = 11,
  kAssignWindows = 12,
  kCheckAlarms = 13,
  kPtzControl = 14,
  kAlarmOutputControl = 15,
  kExitProgram = 16,
};
inline constexpr int kRightCount = 17;
// The language-file string id of each right's name, in bit order.
inline constexpr int kRightStringIds[kRightCount] = {352, 334, 221, 183, 112, 222, 353, 224, 161,
                                                     163, 223, 166, 220, 225, 226, 227, 228};

inline bool HasRight(const u8 rights[kRightsBytes], UserRight right) {
  int n = static_cast<int>(right);
  return (rights[n / 8] >> (n % 8)) & 1;
}

inline void GrantRight(u8 rights[kRightsBytes], UserRight right) {
  int n = static_cast<int>(right);
  rights[n / 8] |= u8(1u << (n % 8));
}

// The right of bit n of the mask (a list row in bit order).
inline constexpr UserRight RightAt(int n) { return static_cast<UserRight>(n); }
inline constexpr int RightIndex(UserRight right) { return static_cast<int>(right); }

}  // namespace devices
