// Millisecond clock in the style of timeGetTime: a u32 that wraps every 49.7 days.
// Compare times by unsigned difference (now - then), never by ordering.
//
// Code that paces or times out takes a Clock& so tests can drive a VirtualClock, whose Sleep
// advances time instead of blocking.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "vx/types.h"

namespace vx {

class Event;

// Milliseconds from CLOCK_MONOTONIC, truncated to 32 bits.
u32 TickCount();

// Blocks the calling thread for ms milliseconds of real time.
void SleepMs(u32 ms);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual u32 Now() = 0;
  virtual void Sleep(u32 ms) = 0;
  // Sleeps ms, or less when wake is set; false when woken. Meant for manual-reset events (a stop
  // event), which stay set.
  virtual bool SleepUnless(u32 ms, Event& wake) = 0;
};

// The real clock; one per process.
Clock& SystemClock();

// A clock that moves only when told to, or when somebody sleeps on it.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(u32 start = 0) : now_(start) {}
  u32 Now() override { return now_.load(); }
  // Advances time by ms at once and wakes waiters of WaitUntil.
  void Sleep(u32 ms) override { Advance(ms); }
  bool SleepUnless(u32 ms, Event& wake) override;
  void Advance(u32 ms);
  void Set(u32 now);
  // Total milliseconds slept through Sleep since construction (for pacing tests).
  u64 Slept() const { return slept_.load(); }
  // Blocks until the clock has passed (now - start) >= ms, in real time; for tests that drive
  // the clock from another thread.
  void WaitUntil(u32 start, u32 ms);

 private:
  std::atomic<u32> now_;
  std::atomic<u64> slept_{0};
  std::mutex mutex_;
  std::condition_variable moved_;
};

}  // namespace vx
