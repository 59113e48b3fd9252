// A clock the test steps: its timed waits block until the test lets one pass or the wake event
// is set, so a test decides when a designed time runs out.
#pragma once

#include <condition_variable>
#include <mutex>

#include "vx/clock.h"

namespace vx::testing {

class SteppedClock final : public vx::Clock {
 public:
  vx::u32 Now() override;
  void Sleep(vx::u32 ms) override;
  bool SleepUnless(vx::u32 ms, vx::Event& wake) override;
  // Real-time wait until a thread sleeps on the clock; its duration, or 0 after timeout_ms.
  vx::u32 WaitSleeper(vx::u32 timeout_ms = 5000);
  // Lets the current sleeper's wait run out.
  void Step();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  vx::u32 now_ = 0;
  vx::u32 sleeping_ms_ = 0;
  int sleepers_ = 0;
  int permits_ = 0;
};

}  // namespace vx::testing
