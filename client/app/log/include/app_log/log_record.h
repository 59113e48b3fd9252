// The operation log's files: VexaLog.dat, fixed 224-byte records in the order written, and
// VexaLogIndex.dat, the time of the first record of each day (16 bytes each). No headers; both
// little-endian, texts UTF-16LE zero-terminated and zero-padded.
#pragma once

#include <cstddef>

#include "vx/time.h"
#include "vx/types.h"

namespace app_log {

using vx::i32;
using vx::u16;
using vx::u8;

inline constexpr const char* kLogFile = "VexaLog.dat";
inline constexpr const char* kLogIndexFile = "VexaLogIndex.dat";

// Local time as eight 16-bit fields: year, month, day of week, day, hour, minute, second, ms.
using LogTime = vx::SystemTime;
static_assert(sizeof(LogTime) == 16);

#pragma pack(push, 1)
struct LogRecord {
  LogTime time;
  i32 type;            // LogType
  char16_t text[64];   // at most 63 characters
  i32 channel;         // 1-based channel or alarm input, 0 for none
  char16_t user[18];   // the operator logged in, at most 17 characters
  i32 event;           // LogEvent
  i32 flag;            // 1 in every written record
  i32 param;
  u8 reserved[24];
};
#pragma pack(pop)
static_assert(sizeof(LogRecord) == 224);
static_assert(offsetof(LogRecord, type) == 16 && offsetof(LogRecord, text) == 20);
static_assert(offsetof(LogRecord, channel) == 148 && offsetof(LogRecord, user) == 152);
static_assert(offsetof(LogRecord, event) == 188 && offsetof(LogRecord, flag) == 192);
static_assert(offsetof(LogRecord, param) == 196 && offsetof(LogRecord, reserved) == 200);

// An index entry: the time of the first record written on its day.
using LogIndexEntry = LogTime;
static_assert(sizeof(LogIndexEntry) == 16);

enum LogType : i32 { kLoginLog = 1, kAlarmLog = 2, kConnectLog = 3 };

enum LogEvent : i32 {
  kDeviceLoginOk = 1,
  kDeviceLoginFailed = 2,
  kDeviceBadUser = 3,
  kDeviceUsersFull = 4,
  kDeviceLogout = 5,
  kVideoConnectFailed = 6,
  kVideoConnected = 7,
  kVideoDisconnected = 8,
  kRecordDeleteError = 9,
  kMotionAlarm = 10,
  kProbeAlarm = 11,
  kVideoLost = 12,
  kVideoCover = 13,
  kConnectionLost = 14,
  kServerReset = 15,
  kVideoInterrupt = 16,
  kVideoRestore = 17,
  kNoSuchChannel = 21,
  kLoginSystem = 100,
  kLogoutSystem = 101,
  kClientNotice = 102,  // the client's own: refused operator logins, damaged stores, key faults
};

// Days compare by this key; equal keys are the same day.
constexpr i32 DayKey(int year, int month, int day) { return (month + year * 12) * 31 + day; }
constexpr i32 DayKey(const LogTime& t) { return DayKey(t.wYear, t.wMonth, t.wDay); }

bool IsAlarmEvent(int event);
// The language string the review shows for an event code or log type; 0 when it has none.
int EventStringId(int event);
int TypeStringId(int type);
// The string of an event's text in the log review: 258 ("unknown log mark") for other codes.
int EventTextId(int event);

}  // namespace app_log
