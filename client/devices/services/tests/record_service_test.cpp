/*
 * Checks two functions of the record service by calling them directly, with no host or network
 * peer. A query packed as raw bytes is split into one search per calendar day, and a weekly
 * schedule is asked whether it covers a given weekday and time. The query test tells a refusal,
 * which holds no value, from a valid answer with an empty list.
 */
#include "devices/record_service.h"

#include <gtest/gtest.h>

#include <cstring>

namespace devices {
namespace {

std::vector<u8> Query(int y0, int mo0, int d0, int h0, int mi0, int y1, int mo1, int d1, int h1,
                      int mi1) {
  std::vector<u8> q(56, 0);
  std::memcpy(q.data(), "cam", 3);
  // Years go low byte first: 2009 is 0x07D9, so q[40] is 0xD9 and q[41] is 0x07. The end time
  // repeats the same six-byte layout from offset 46.
  q[40] = y0 & 0xFF, q[41] = y0 >> 8, q[42] = mo0, q[43] = d0, q[44] = h0, q[45] = mi0;
  q[46] = y1 & 0xFF, q[47] = y1 >> 8, q[48] = mo1, q[49] = d1, q[50] = h1, q[51] = mi1;
  return q;
}

TEST(RecordServiceTest, QueryDays) {
  auto q = Query(2009, 3, 1, 10, 30, 2009, 3, 3, 8, 0);
  EXPECT_EQ(*SplitQueryDays(q.data(), q.size()),
            (std::vector<DaySearch>{{2009, 3, 1, 10, 30, 23, 59},
                                    {2009, 3, 2, 0, 0, 23, 59},
                                    {2009, 3, 3, 0, 0, 8, 0}}));
  q = Query(2009, 3, 1, 10, 30, 2009, 3, 1, 12, 0);
  EXPECT_EQ(*SplitQueryDays(q.data(), q.size()),
            (std::vector<DaySearch>{{2009, 3, 1, 10, 30, 12, 0}}));
  q = Query(2009, 3, 1, 0, 0, 2009, 2, 28, 0, 0);  // end the day before: no entries
  EXPECT_TRUE(SplitQueryDays(q.data(), q.size())->empty());
  q = Query(2008, 2, 28, 0, 0, 2008, 3, 1, 0, 0);  // a leap day is a real date
  EXPECT_EQ(SplitQueryDays(q.data(), q.size())->at(1), (DaySearch{2008, 2, 29, 0, 0, 23, 59}));
  // 2010 has 365 days, so the 366th search falls on 2011-01-01. It runs to 23:59 because the
  // query's own end is never reached.
  q = Query(2010, 1, 1, 0, 0, 2020, 1, 1, 0, 0);  // ten years: capped
  auto capped = SplitQueryDays(q.data(), q.size());
  ASSERT_EQ(capped->size(), 366u);
  EXPECT_EQ(capped->back(), (DaySearch{2011, 1, 1, 0, 0, 23, 59}));
  // Each start has one field out of range: month 13, 29 February in a common year, hour 24, minute
  // 60, month 0.
  for (auto bad : {Query(2009, 13, 1, 0, 0, 2009, 13, 2, 0, 0), Query(2009, 2, 29, 0, 0, 2009, 3, 1, 0, 0),
                   Query(2009, 3, 1, 24, 0, 2009, 3, 1, 0, 0), Query(2009, 3, 1, 0, 60, 2009, 3, 1, 0, 0),
                   Query(2009, 0, 1, 0, 0, 2009, 3, 1, 0, 0)})
    EXPECT_FALSE(SplitQueryDays(bad.data(), bad.size()));
  // The same bytes are a valid query at full length; one byte short is refused, although the last
  // time field ends at offset 51.
  q = Query(2009, 3, 1, 0, 0, 2009, 3, 1, 0, 0);
  EXPECT_FALSE(SplitQueryDays(q.data(), 55));
}

TEST(RecordServiceTest, IsInScheduleTable) {
  auto at = [](int wday, int h, int m) {
    std::tm t{};
    t.tm_wday = wday, t.tm_hour = h, t.tm_min = m;
    return t;
  };
  ScheduleRecRecord r{};
  // Rows: 0 every day, 1 Sunday .. 7 Saturday.
  struct Case {
    // A weekday's own row is wday + 1, so Monday (1) has row 2 and row 3 is Tuesday's.
    int wday;  // now: 0 Sunday .. 6 Saturday
    int every_enabled;
    ScheduleRange every;
    int row, own_enabled;  // one day's own row
    ScheduleRange own;
    int h, m, result;
  } cases[] = {
      {1, 1, {0, 0, 0, 0}, 2, 0, {}, 0, 0, 0},          // 00:00-00:00 holds nothing
      {1, 1, {0, 0, 6, 0}, 2, 0, {}, 0, 0, 1},
      {1, 1, {0, 0, 6, 0}, 2, 0, {}, 6, 0, 1},
      {1, 1, {0, 0, 6, 0}, 2, 0, {}, 6, 1, 0},
      {1, 1, {22, 0, 2, 0}, 2, 0, {}, 23, 0, 0},        // no wrap past midnight
      {1, 0, {0, 0, 23, 59}, 2, 0, {}, 12, 0, 0},       // neither row enabled
      {1, 1, {0, 0, 23, 59}, 2, 1, {1, 0, 2, 0}, 12, 0, 0},  // own row enabled: every-day not used
      {1, 1, {0, 0, 23, 59}, 2, 1, {1, 0, 2, 0}, 1, 30, 1},
      {0, 1, {0, 0, 23, 59}, 1, 1, {1, 0, 2, 0}, 12, 0, 0},  // Sunday's row is the first day's
      {6, 1, {0, 0, 23, 59}, 7, 1, {1, 0, 2, 0}, 12, 0, 0},  // Saturday's the last
      {6, 0, {}, 7, 1, {1, 0, 2, 0}, 1, 0, 1},
      {1, 1, {0, 0, 23, 59}, 3, 1, {1, 0, 2, 0}, 12, 0, 1},  // another day's row: every-day
      {1, 0, {}, 3, 1, {0, 0, 23, 59}, 12, 0, 0},
  };
  for (const Case& c : cases) {
    // Clearing the record keeps rows set by an earlier case out of this one.
    std::memset(&r, 0, sizeof(r));
    r.rows[0].enabled = c.every_enabled;
    r.rows[0].ranges[1] = c.every;  // the second range counts as the first does
    // row is never 0 in the table, so this leaves the every-day row as set above.
    r.rows[c.row].enabled = c.own_enabled;
    r.rows[c.row].ranges[0] = c.own;
    EXPECT_EQ(IsInSchedule(r, at(c.wday, c.h, c.m)), c.result)
        << "day " << c.wday << " row " << c.row << " " << c.h << ":" << c.m;
  }
}

}  // namespace
}  // namespace devices
