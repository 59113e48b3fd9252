/*
 * Moves a pane's camera through its channel's presets with one timer per pane. Start loads the
 * list and makes the first step, and each Step arms the timer for the current entry before sending
 * the camera there. PaneOfTimer turns a fired timer's id back into the pane to step next. Stop and
 * Move also kill timers, which go through calls_ like the camera commands.
 */
#include "preset_cycles.h"

#include <algorithm>

namespace shell {

// A stay of 0 becomes 1000 ms, and the upper limit of one day gives 86,400,000, which fits 32
// bits.
vx::ui::UINT PresetStayMs(int seconds) { return vx::ui::UINT(std::clamp(seconds, 1, 86400)) * 1000u; }

PresetCycles::PresetCycles(std::string program_folder, Calls calls)
    : program_folder_(std::move(program_folder)), calls_(std::move(calls)) {}

void PresetCycles::Start(int pane, const char* server_id, int channel, bool open) {
  if (!Valid(pane)) return;
  Cycle& c = cycles_[std::size_t(pane)];
  LoadPresetCycle(program_folder_, c.list, server_id, channel);
  if (c.list.empty()) return;
  c.running = true;
  c.position = 0;
  Step(pane, open);
}

void PresetCycles::Step(int pane, bool open) {
  if (!Valid(pane)) return;
  Cycle& c = cycles_[std::size_t(pane)];
  if (!c.running || !open || c.list.empty()) return;
  if (c.position < 0 || c.position >= int(c.list.size())) c.position = 0;
  const PresetCycleEntry entry = c.list[std::size_t(c.position)];
  c.timer = kTimerPresetBase + uintptr_t(pane);
  calls_.set_timer(c.timer, PresetStayMs(entry.stay_seconds));
  // Advanced before go_to, so from here on position names the next entry, not the one being shown.
  c.position = (c.position + 1) % int(c.list.size());
  calls_.go_to(pane, entry.preset);
}

void PresetCycles::Stop(int pane) {
  if (!Valid(pane)) return;
  Cycle& c = cycles_[std::size_t(pane)];
  c.list.clear();
  if (c.timer) calls_.kill_timer(c.timer);
  c = Cycle{};
}

void PresetCycles::Move(int source, int target) {
  if (!Valid(source) || !Valid(target) || source == target) return;
  Stop(target);
  Cycle& s = cycles_[std::size_t(source)];
  Cycle& t = cycles_[std::size_t(target)];
  t = std::move(s);
  if (t.timer) {
    // The timer id contains the pane number, so the source's timer is killed and a new one armed
    // under the target's id.
    calls_.kill_timer(t.timer);
    t.timer = 0;
    if (t.running && !t.list.empty()) {
      const int n = int(t.list.size());
      // Steps back from the next entry to the one on show: with 3 entries and position 0 it is (0
      // + 3 - 1) % 3 = 2. That entry's stay starts over in full.
      const std::size_t shown = std::size_t((t.position + n - 1) % n);
      t.timer = kTimerPresetBase + uintptr_t(target);
      calls_.set_timer(t.timer, PresetStayMs(t.list[shown].stay_seconds));
    }
  }
  s = Cycle{};
}

// Ids outside the range of kPanes timers give -1, which Step ignores.
int PresetCycles::PaneOfTimer(uintptr_t id) {
  return id >= kTimerPresetBase && id < kTimerPresetBase + kPanes ? int(id - kTimerPresetBase) : -1;
}

}  // namespace shell
