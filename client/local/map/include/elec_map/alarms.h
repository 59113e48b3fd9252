// The map's alarm list: one entry per alarmed camera or alarm input, blinking until it is
// AlarmTime seconds older than its last alarm; and what a new alarm makes the map do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vx/clock.h"
#include "vx/types.h"

namespace elec_map {

using vx::i64;
using vx::u32;

inline constexpr int kBlinkTimer = 1001;
inline constexpr u32 kBlinkPeriodMs = 500;

struct MapAlarmEntry {
  u32 event = 0;  // the first alarm's event code
  u32 kind = 0;   // 2 camera, 3 alarm input
  std::u16string server;
  u32 index = 0;  // channel or input number - 1
  u32 time = 0;   // clock milliseconds of the last alarm
};

// 2 for the camera events (6, 10, 12, 13, 14), 3 for an alarm input (11), 0 for the rest.
u32 AlarmKind(int event);

class MapAlarmList {
 public:
  // The list only reads the time: a time source, or a clock's Now.
  using Now = std::function<u32()>;
  explicit MapAlarmList(Now now) : now_(std::move(now)) {}
  explicit MapAlarmList(vx::Clock& clock) : now_([&clock] { return clock.Now(); }) {}
  // A new alarm (channel from 1); the entry it marks, or null when the event marks nothing or
  // the channel is not a number from 1.
  MapAlarmEntry* Add(int event, const std::u16string& server, int channel);
  // One blink tick: the phase flips; entering phase 1 drops the entries whose last alarm lies
  // alarm_time whole seconds or more in the past. Returns the new phase.
  int Tick(int alarm_time);
  const std::vector<MapAlarmEntry>& entries() const { return entries_; }
  int phase() const { return phase_; }
  void Clear() { entries_.clear(); }

 private:
  Now now_;
  std::vector<MapAlarmEntry> entries_;
  int phase_ = 0;
};

// What the map does on a new alarm, by its settings.
struct AlarmReaction {
  u32 kind = 0;              // 0: nothing at all
  bool show_map = false;     // the map window comes up
  bool select_found = false; // the alarmed item is selected (and its scene shown)
  bool reshow_selected = false;  // the selected item is shown again (camera, SwitchMap off)
  bool open_video = false;   // the camera's pop-up opens
};
AlarmReaction ReactTo(int event, bool popup_map, bool switch_map, bool alarm_video);

}  // namespace elec_map
