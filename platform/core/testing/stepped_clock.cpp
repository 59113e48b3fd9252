/*
 * Holds a time that moves only in Sleep or when a wait in SleepUnless uses up a permit from Step;
 * a test first calls WaitSleeper to know that a thread waits.
 */
#include "stepped_clock.h"

#include <chrono>

#include "vx/event.h"

namespace vx::testing {

vx::u32 SteppedClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void SteppedClock::Sleep(vx::u32 ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += ms;
}

bool SteppedClock::SleepUnless(vx::u32 ms, vx::Event& wake) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleepers_;
  sleeping_ms_ = ms;
  changed_.notify_all();
  for (;;) {
    if (wake.IsSet()) {
      --sleepers_;
      changed_.notify_all();
      return false;
    }
    if (permits_ > 0) {
      --permits_;
      --sleepers_;
      now_ += ms;
      changed_.notify_all();
      return true;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

vx::u32 SteppedClock::WaitSleeper(vx::u32 timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A pending permit means that the sleeper seen here is already about to leave, so the wait goes
  // on until the next one.
  bool got = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return sleepers_ > 0 && permits_ == 0; });
  return got ? sleeping_ms_ : 0;
}

void SteppedClock::Step() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++permits_;
  changed_.notify_all();
}

}  // namespace vx::testing
