/*
 * Provides millisecond time from the monotonic system clock, and a virtual clock whose SleepUnless
 * moves the time forward instead of blocking.
 */
#include "vx/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "vx/event.h"

namespace vx {

// Wraps to 0 after about 49.7 days, so times are compared by unsigned difference.
u32 TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u32>(u64(ts.tv_sec) * 1000u + u64(ts.tv_nsec) / 1000000u);
}

void SleepMs(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
class RealClock final : public Clock {
 public:
  u32 Now() override { return TickCount(); }
  void Sleep(u32 ms) override { SleepMs(ms); }
  bool SleepUnless(u32 ms, Event& wake) override { return !wake.Wait(ms); }
};
}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

void VirtualClock::Advance(u32 ms) {
  {
    // Changing the time under the mutex keeps WaitUntil from missing the notification between its
    // test and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    now_.fetch_add(ms);
    slept_.fetch_add(ms);
  }
  moved_.notify_all();
}

bool VirtualClock::SleepUnless(u32 ms, Event& wake) {
  if (wake.IsSet()) return false;
  Advance(ms);
  return true;
}

void VirtualClock::Set(u32 now) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_.store(now);
  }
  moved_.notify_all();
}

void VirtualClock::WaitUntil(u32 start, u32 ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Holds across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  moved_.wait(lock, [&] { return u32(now_.load() - start) >= ms; });
}

}  // namespace vx
