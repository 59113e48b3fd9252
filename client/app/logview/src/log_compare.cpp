/*
 * Splits a sort key into a column and a direction, compares that one field of the two records and
 * negates the result for a descending key.
 */
#include "app_logview/log_compare.h"

#include <string>

#include "simple_controls.h"

namespace app_logview {

namespace {

int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// A zero-terminated text field, bounded by its array.
template <std::size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  std::size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::u16string(text, n);
}

// The date is left out, so 08:30 on two different days compares as equal.
int CompareTimeOfDay(const vx::SystemTime& a, const vx::SystemTime& b) {
  const vx::u16 ka[] = {a.wHour, a.wMinute, a.wSecond, a.wMilliseconds};
  const vx::u16 kb[] = {b.wHour, b.wMinute, b.wSecond, b.wMilliseconds};
  for (int i = 0; i < 4; ++i)
    if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
  return 0;
}

}  // namespace

int CompareLogRecords(const app_log::LogRecord& a, const app_log::LogRecord& b, int key) {
  using vx::ui::CompareStringsInLocale;
  const bool descending = key >= 100;
  const int column = descending ? key - 100 : key;
  int r = 0;
  switch (column) {
    case 0: r = CompareTimeOfDay(a.time, b.time); break;
    case 1: r = CompareStringsInLocale(Field(a.text), Field(b.text)); break;
    // Widened before subtracting, since the difference of two 32-bit values can overflow an int.
    case 2: r = Sign((long long)a.channel - b.channel); break;
    case 3: r = CompareStringsInLocale(Field(a.user), Field(b.user)); break;
    case 4: r = Sign((long long)a.event - b.event); break;
    default: return 0;
  }
  // Safe to negate, as r would be only a sign here.
  return descending ? -r : r;
}

}  // namespace app_logview
