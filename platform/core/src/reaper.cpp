/*
 * Repeats a callback on a worker thread after each wake event or timed-out wait, until the stop
 * event ends it.
 */
#include "vx/reaper.h"

#include <utility>

#include "vx/designed_wait.h"

namespace vx {

bool Reaper::Start(u32 period_ms, std::function<void()> reap) {
  return thread_.Start([this, period_ms, reap = std::move(reap)](Thread& self) {
    while (!self.StopRequested()) {
      Event* events[] = {&wake_, &self.StopEvent()};
      if (WaitAny(events, 2, DesignedWait(period_ms)) == 1) return;
      reap();
    }
  });
}

}  // namespace vx
