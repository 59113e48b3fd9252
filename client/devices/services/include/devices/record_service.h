// The host side of the record service that is independent of the service library: which days
// and times a file query searches, and the weekly schedule test of the schedule recorder.
#pragma once

#include <ctime>
#include <optional>
#include <vector>

#include "devices/store_records.h"

namespace devices {

inline constexpr std::size_t kRecordFileQuerySize = 56;
inline constexpr int kMaxQueryDays = 366;

// One day's search of a file query.
struct DaySearch {
  u16 year;
  u8 month, day;
  u8 start_hour, start_minute, end_hour, end_minute;
  bool operator==(const DaySearch&) const = default;
};

// The days a 56-byte file query searches, in date order: the first from the query's start time,
// the last up to its end time, every other day whole. Empty when the end date lies before the
// start date; at most kMaxQueryDays days. nullopt refuses the query: too short, or a date or time
// that does not exist.
std::optional<std::vector<DaySearch>> SplitQueryDays(const void* query, std::size_t length);

// 1 when local lies in the schedule's day: the day's own row when enabled, else the every-day
// row when enabled; a range holds start <= m <= end, 00:00-00:00 holds nothing.
int IsInSchedule(const ScheduleRecRecord& schedule, const std::tm& local);
int IsInSchedule(const ScheduleRecRecord& schedule);

}  // namespace devices
