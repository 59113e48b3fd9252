/*
 * Reads the clock and converts between calendar fields, FileTime counts of 100 ns and Unix
 * seconds. FileTime conversions use the day arithmetic here and no time zone, while local time
 * goes through the C library and its zone rules. The converters that return bool write their
 * result only on success.
 */
#include "vx/time.h"

#include <sys/time.h>

namespace vx {

namespace {

SystemTime FromTm(const std::tm& tm, int ms) {
  return {u16(tm.tm_year + 1900), u16(tm.tm_mon + 1), u16(tm.tm_wday), u16(tm.tm_mday),
          u16(tm.tm_hour),        u16(tm.tm_min),     u16(tm.tm_sec),  u16(ms)};
}

// 30827 is the last whole year whose FileTime fits in 63 bits, the limit FileTimeToSystemTime also
// keeps. The day of the week is not looked at.
bool Valid(const SystemTime& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
         st.wDay >= 1 && st.wDay <= 31 && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
         st.wMilliseconds < 1000;
}

std::tm ToTm(const SystemTime& st) {
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  // Lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  return tm;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
i64 DaysFromCivil(i64 y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const i64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 has y 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<i64>(doe) - 719468;
}

}  // namespace

SystemTime LocalTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  localtime_r(&tv.tv_sec, &tm);
  // Seconds and milliseconds come from one clock reading, so they cannot fall on two sides of a
  // second's change.
  return FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

SystemTime UtcTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  gmtime_r(&tv.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

FileTime FileTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return FileTime::FromValue(kFileTimeUnixEpoch + u64(tv.tv_sec) * 10000000u + u64(tv.tv_usec) * 10u);
}

bool SystemTimeToFileTime(const SystemTime& st, FileTime& ft) {
  if (!Valid(st)) return false;
  i64 days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  i64 secs = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  i64 v = static_cast<i64>(kFileTimeUnixEpoch) + secs * 10000000 + i64(st.wMilliseconds) * 10000;
  if (v < 0) return false;
  ft = FileTime::FromValue(static_cast<u64>(v));
  return true;
}

bool FileTimeToSystemTime(const FileTime& ft, SystemTime& st) {
  u64 v = ft.value();
  if (v >= 0x8000000000000000ull) return false;
  // Anything below a millisecond is dropped.
  i64 ms_total = static_cast<i64>(v / 10000);
  i64 secs = ms_total / 1000 - static_cast<i64>(kFileTimeUnixEpoch / 10000000);
  int ms = static_cast<int>(ms_total % 1000);
  // Rounds down for times before 1970: secs -1 gives day -1 and rem 86399, the last second of the
  // day before.
  i64 days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  i64 rem = secs - days * 86400;
  // Civil from days (inverse of DaysFromCivil).
  i64 z = days + 719468;
  const i64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  i64 y = static_cast<i64>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0, so 10 and 11 are January and February of the next calendar
  // year.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  if (y > 30827) return false;
  st.wYear = u16(y);
  st.wMonth = u16(m);
  st.wDay = u16(d);
  // The 11 keeps the sum positive before 1970: day 0 gives 4, Thursday, and day -1 gives 10 % 7 =
  // 3, Wednesday.
  st.wDayOfWeek = u16(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wHour = u16(rem / 3600);
  st.wMinute = u16(rem / 60 % 60);
  st.wSecond = u16(rem % 60);
  st.wMilliseconds = u16(ms);
  return true;
}

bool LocalToUtc(const SystemTime& local, SystemTime& utc) {
  if (!Valid(local)) return false;
  std::tm tm = ToTm(local);
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  std::tm out{};
  gmtime_r(&t, &out);
  // time_t holds whole seconds, so the milliseconds are carried over from the input.
  utc = FromTm(out, local.wMilliseconds);
  return true;
}

bool UtcToLocal(const SystemTime& utc, SystemTime& local) {
  if (!Valid(utc)) return false;
  std::tm tm = ToTm(utc);
  std::time_t t = timegm(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  std::tm out{};
  localtime_r(&t, &out);
  local = FromTm(out, utc.wMilliseconds);
  return true;
}

SystemTime LocalTimeFromUnix(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm, 0);
}

// Fields out of range are not refused here: mktime carries them over into the next unit.
std::time_t UnixFromLocalTime(const SystemTime& local) {
  std::tm tm = ToTm(local);
  return mktime(&tm);
}

}  // namespace vx
