/*
 * Maps log types and event codes to language string ids and tells which events count as alarms.
 * EventTextId replaces the 0 of an unlisted event with a general text.
 */
#include "app_log/log_record.h"

namespace app_log {

bool IsAlarmEvent(int event) {
  switch (event) {
    case 2: case 3: case 4: case 6: case 9: case 10: case 11: case 12: case 13: case 21:
      return true;
    default:
      return false;
  }
}

int EventStringId(int event) {
  struct Entry {
    int event, string;
  };
  static constexpr Entry kTable[] = {
      {1, 142},  {2, 141},  {3, 336},  {4, 337},  {5, 338},  {6, 257},  {7, 259},
      {8, 162},  {9, 254},  {10, 255}, {11, 256}, {12, 335}, {13, 339}, {14, 345},
      {15, 346}, {16, 430}, {17, 431}, {21, 342}, {100, 252}, {101, 253},
  };
  for (const Entry& e : kTable)
    if (e.event == event) return e.string;
  return 0;
}

int EventTextId(int event) {
  const int id = EventStringId(event);
  return id ? id : 258;
}

// The three types have consecutive strings: 1 gives 245, 2 gives 246 and 3 gives 247.
int TypeStringId(int type) {
  return type >= kLoginLog && type <= kConnectLog ? 244 + type : 0;
}

}  // namespace app_log
