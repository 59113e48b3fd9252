// One record of the operation log file (VexaLog.dat): 224 bytes, integers little-endian, texts
// UTF-16LE, zero-terminated and zero-padded.
#pragma once

#include <cstddef>

#include "vx/time.h"
#include "vx/types.h"

namespace vx::shell {

enum LogType : i32 { kLoginLog = 1, kAlarmLog = 2, kConnectLog = 3 };

struct LogRecord {
  SystemTime time;      // local time when the record was made
  i32 type;             // LogType
  char16_t text[64];    // at most 63 characters
  i32 channel;          // 1-based channel or alarm input, 0 for none
  char16_t user[18];    // the operator logged in (cut to 17 characters)
  i32 event;            // event code
  i32 flag;             // 1 in written records
  i32 parameter;        // event-specific value, 0 for none
  u8 reserved[24];
};
static_assert(sizeof(LogRecord) == 224);
static_assert(offsetof(LogRecord, type) == 16);
static_assert(offsetof(LogRecord, text) == 20);
static_assert(offsetof(LogRecord, channel) == 148);
static_assert(offsetof(LogRecord, user) == 152);
static_assert(offsetof(LogRecord, event) == 188);
static_assert(offsetof(LogRecord, flag) == 192);
static_assert(offsetof(LogRecord, parameter) == 196);
static_assert(offsetof(LogRecord, reserved) == 200);

}  // namespace vx::shell
