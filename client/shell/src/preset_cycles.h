// The panes' preset cycles: the PTZ camera a pane shows goes from preset to preset of its
// channel's list (PresetCycle.cfg), each for its stay. A cycle belongs to its pane: a page
// shown in the pane leaves it running, a channel moved to another pane takes it along.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "preset_cycle_dlg.h"
#include "vx/ui/win_types.h"
#include "wall.h"

namespace shell {

// Timer 1100 + pane: that pane's preset cycle.
inline constexpr uintptr_t kTimerPresetBase = 1100;
// A preset's stay as a timer period: 1 s to a day (0 would fire at once, large values overflow).
vx::ui::UINT PresetStayMs(int seconds);

class PresetCycles {
 public:
  struct Calls {
    std::function<void(uintptr_t timer, vx::ui::UINT ms)> set_timer;
    std::function<void(uintptr_t timer)> kill_timer;
    // The pane's camera goes to the preset.
    std::function<void(int pane, int preset)> go_to;
  };
  PresetCycles(std::string program_folder, Calls calls);

  // The channel's list read, the first preset gone to when the pane's stream is open; nothing
  // when the list is empty.
  void Start(int pane, const char* server_id, int channel, bool open);
  // The pane's timer: the next preset. A pane whose stream is closed arms nothing: its cycle
  // rests until it is started again.
  void Step(int pane, bool open);
  void Stop(int pane);
  // The pane's channel moved to target: the cycle and its timer go with it (re-armed under the
  // target's id for the stay of the preset shown).
  void Move(int source, int target);

  bool Running(int pane) const { return Valid(pane) && cycles_[std::size_t(pane)].running; }
  uintptr_t Timer(int pane) const { return Valid(pane) ? cycles_[std::size_t(pane)].timer : 0; }
  const std::vector<PresetCycleEntry>& List(int pane) const { return cycles_[std::size_t(pane)].list; }
  // The pane whose timer id this is, or -1.
  static int PaneOfTimer(uintptr_t id);

 private:
  struct Cycle {
    std::vector<PresetCycleEntry> list;
    bool running = false;
    int position = 0;  // the next entry
    uintptr_t timer = 0;
  };
  static bool Valid(int pane) { return pane >= 0 && pane < kPanes; }

  std::string program_folder_;
  Calls calls_;
  std::array<Cycle, kPanes> cycles_;
};

}  // namespace shell
