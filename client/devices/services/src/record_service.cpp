/*
 * Turns a client's raw file query into one search per calendar day, and separately decides whether
 * a moment lies inside a recording schedule. SplitQueryDays reads two packed times, has ToDays
 * check them and builds the day list; IsInSchedule picks one row and asks Holds about its two
 * ranges.
 */
#include "devices/record_service.h"

#include <chrono>
#include <cstring>

namespace devices {
namespace {

namespace ch = std::chrono;

struct QueryTime {
  u16 year;
  u8 month, day, hour, minute;
};

QueryTime ReadTime(const u8* p) {
  return QueryTime{static_cast<u16>(p[0] | (p[1] << 8)), p[2], p[3], p[4], p[5]};
}

std::optional<ch::sys_days> ToDays(const QueryTime& t) {
  ch::year_month_day d{ch::year(t.year), ch::month(t.month), ch::day(t.day)};
  if (!d.ok() || t.hour > 23 || t.minute > 59) return std::nullopt;
  return ch::sys_days(d);
}

// Both ends count, in minutes of the day: 08:00 to 17:30 holds 480 to 1050. 00:00 to 00:00 means
// unset and holds nothing.
bool Holds(const ScheduleRange& r, int m) {
  int s = r.start_hour * 60 + r.start_minute;
  int e = r.end_hour * 60 + r.end_minute;
  if (s == 0 && e == 0) return false;
  return s <= m && m <= e;
}

}  // namespace

std::optional<std::vector<DaySearch>> SplitQueryDays(const void* query, std::size_t length) {
  if (!query || length < kRecordFileQuerySize) return std::nullopt;
  const u8* q = static_cast<const u8*>(query);
  QueryTime start = ReadTime(q + 40), end = ReadTime(q + 46);
  auto first = ToDays(start), last = ToDays(end);
  if (!first || !last) return std::nullopt;
  std::vector<DaySearch> days;
  // Both end days count: March 1 to March 3 gives 2 + 1 = 3. An end day before the start gives an
  // empty list, not a failure.
  long count = (*last - *first).count() + 1;
  if (count <= 0) return days;
  if (count > kMaxQueryDays) count = kMaxQueryDays;
  for (long i = 0; i < count; ++i) {
    ch::year_month_day d{*first + ch::days(i)};
    DaySearch s{static_cast<u16>(static_cast<int>(d.year())),
                static_cast<u8>(static_cast<unsigned>(d.month())),
                static_cast<u8>(static_cast<unsigned>(d.day())), 0, 0, 23, 59};
    if (i == 0) {
      s.start_hour = start.hour;
      s.start_minute = start.minute;
    }
    // Compared by date, not by index: a query cut at kMaxQueryDays keeps 23:59 on its last day.
    if (*first + ch::days(i) == *last) {
      s.end_hour = end.hour;
      s.end_minute = end.minute;
    }
    days.push_back(s);
  }
  return days;
}

int IsInSchedule(const ScheduleRecRecord& schedule, const std::tm& local) {
  const int m = local.tm_hour * 60 + local.tm_min;
  const int day = local.tm_wday + 1;  // 1 Sunday .. 7 Saturday
  const ScheduleRow* row = nullptr;
  // An enabled weekday row replaces row 0 even when neither of its ranges holds.
  if (day >= 1 && day <= 7 && schedule.rows[day].enabled)
    row = &schedule.rows[day];
  else if (schedule.rows[0].enabled)
    row = &schedule.rows[0];
  if (!row) return 0;
  return Holds(row->ranges[0], m) || Holds(row->ranges[1], m) ? 1 : 0;
}

int IsInSchedule(const ScheduleRecRecord& schedule) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return IsInSchedule(schedule, local);
}

}  // namespace devices
