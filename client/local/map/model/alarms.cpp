/*
 * Maps numeric alarm events to entry kinds, holds the recent alarms, and works out how the window
 * answers a new one. Add and ReactTo both ask AlarmKind first, so an event of kind 0 leaves no
 * entry and no reaction. Tick ages entries by the same clock that Add stamps them with.
 */
#include "elec_map/alarms.h"

#include <algorithm>

namespace elec_map {

u32 AlarmKind(int event) {
  switch (event) {
    case 6: case 10: case 12: case 13: case 14: return 2;
    case 11: return 3;
    default: return 0;
  }
}

MapAlarmEntry* MapAlarmList::Add(int event, const std::u16string& server, int channel) {
  const u32 kind = AlarmKind(event);
  if (kind == 0 || channel < 1) return nullptr;
  const u32 index = u32(channel - 1);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const MapAlarmEntry& e) {
    return e.kind == kind && e.index == index && e.server == server;
  });
  if (it == entries_.end()) {
    entries_.push_back({u32(event), kind, server, index, 0});
    it = entries_.end() - 1;
  }
  // A repeat for the same kind, server and channel renews the time but keeps the first event
  // number.
  it->time = now_();
  return &*it;
}

int MapAlarmList::Tick(int alarm_time) {
  phase_ ^= 1;
  // Old entries go on every second tick only, when the phase turns to 1.
  if (phase_ == 1) {
    const u32 now = now_();
    std::erase_if(entries_, [&](const MapAlarmEntry& e) {
      // Whole units count: with alarm_time 10, an age of 9999 divides to 9 and stays, 10000 goes.
      return i64((now - e.time) / 1000) >= i64(alarm_time);
    });
  }
  return phase_;
}

AlarmReaction ReactTo(int event, bool popup_map, bool switch_map, bool alarm_video) {
  AlarmReaction r;
  r.kind = AlarmKind(event);
  if (r.kind == 0) return r;
  r.show_map = popup_map;
  if (popup_map) {
    if (r.kind == 2) {
      r.select_found = switch_map;
      r.reshow_selected = !switch_map;
    } else {
      r.select_found = switch_map;
    }
  }
  r.open_video = r.kind == 2 && alarm_video && (event == 10 || event == 12 || event == 13);
  return r;
}

}  // namespace elec_map
