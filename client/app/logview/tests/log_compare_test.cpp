// The log review's order of operation-log records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app_logview/log_compare.h"

namespace app_logview {
namespace {

using app_log::LogRecord;
using vx::i32;
using vx::u16;

// The zero fill supplies the terminators. The copies check no length, so text and user must be
// shorter than their fields.
LogRecord Record(u16 day, u16 hour, u16 minute, u16 second, u16 ms, const char16_t* text, i32 channel,
                 const char16_t* user, i32 event) {
  LogRecord r;
  std::memset(&r, 0, sizeof r);
  // The third value, the day of the week, is fixed at 2 and need not fit the day, as the
  // comparison reads only the time of day.
  r.time = vx::SystemTime{2026, 12, 2, day, hour, minute, second, ms};
  std::char_traits<char16_t>::copy(r.text, text, std::char_traits<char16_t>::length(text));
  r.channel = channel;
  std::char_traits<char16_t>::copy(r.user, user, std::char_traits<char16_t>::length(user));
  r.event = event;
  r.flag = 1;
  return r;
}

TEST(LogCompare, CompareTable) {
  const LogRecord a = Record(1, 8, 30, 0, 0, u"alpha", 2, u"admin", 7);
  const LogRecord b = Record(2, 8, 30, 0, 0, u"Alpha", 2, u"Admin", 7);  // same time, next day
  // Differs from a in each compared column: 500 ms later, a later text and user, a lower channel
  // and a higher event.
  const LogRecord c = Record(1, 8, 30, 0, 500, u"beta", -1, u"zed", 100);
  LogRecord full = a;  // a text using its whole field, without terminator
  // Overwrites the terminator as well, so the comparison has to stop at the array's end.
  for (auto& ch : full.text) ch = u'y';
  struct Case {
    const char* what;
    // The rows refer to the records above, which must outlive the table.
    const LogRecord& x;
    const LogRecord& y;
    int key, expected;
  };
  const Case cases[] = {
      {"one time of day on two dates", a, b, 0, 0},
      {"milliseconds decide", a, c, 0, -1},
      {"descending inverts", a, c, 100, 1},
      {"text ignores case", a, b, 1, 0},
      {"text in order", a, c, 1, -1},
      {"a full text field", full, c, 1, 1},
      {"channel signed", c, a, 2, -1},
      {"user ignores case", a, b, 3, 0},
      {"user descending", a, c, 103, 1},
      {"event", a, c, 4, -1},
      {"event descending", a, c, 104, 1},
      {"another key", a, c, 5, 0},
      {"another descending key", a, c, 105, 0},
  };
  for (const Case& t : cases) EXPECT_EQ(t.expected, CompareLogRecords(t.x, t.y, t.key)) << t.what;
}

}  // namespace
}  // namespace app_logview
