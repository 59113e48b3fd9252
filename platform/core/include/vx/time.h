// Wall-clock times in the Windows records the suite stores: SYSTEMTIME and FILETIME.
#pragma once

#include <ctime>

#include "vx/types.h"

namespace vx {

// 16 bytes, as stored in files and packets.
struct SystemTime {
  u16 wYear;
  u16 wMonth;      // 1..12
  u16 wDayOfWeek;  // 0 = Sunday
  u16 wDay;        // 1..31
  u16 wHour;
  u16 wMinute;
  u16 wSecond;
  u16 wMilliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// 100-nanosecond intervals since 1601-01-01 UTC, as stored in files.
struct FileTime {
  u32 dwLowDateTime;
  u32 dwHighDateTime;
  u64 value() const { return (u64(dwHighDateTime) << 32) | dwLowDateTime; }
  static FileTime FromValue(u64 v) { return {u32(v), u32(v >> 32)}; }
};
static_assert(sizeof(FileTime) == 8);

constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in FILETIME units

SystemTime LocalTimeNow();
SystemTime UtcTimeNow();
FileTime FileTimeNow();  // UTC

// Field-wise conversions; false for an out-of-range SystemTime.
bool SystemTimeToFileTime(const SystemTime& st, FileTime& ft);
bool FileTimeToSystemTime(const FileTime& ft, SystemTime& st);
// Between local time and UTC, with the machine's time zone (TZ).
bool LocalToUtc(const SystemTime& local, SystemTime& utc);
bool UtcToLocal(const SystemTime& utc, SystemTime& local);

// time_t (UTC) <-> SystemTime in local time.
SystemTime LocalTimeFromUnix(std::time_t t);
std::time_t UnixFromLocalTime(const SystemTime& local);

}  // namespace vx
