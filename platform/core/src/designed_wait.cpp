/*
 * Scales wait times by one process-wide factor and hands out a replaceable clock, both kept in
 * atomics so threads can read them while a test changes them.
 */
#include "vx/designed_wait.h"

#include <atomic>
#include <cmath>

#include "vx/clock.h"
#include "vx/event.h"

namespace vx {
namespace {
std::atomic<double> g_scale{1.0};
std::atomic<Clock*> g_clock{nullptr};
}

u32 DesignedWait(u32 ms) {
  const double scale = g_scale.load(std::memory_order_relaxed);
  if (ms == 0 || ms == kInfinite || scale == 1.0) return ms;
  const double scaled = std::ceil(ms * scale);
  // Stops one short of kInfinite, so a long finite wait never turns into an endless one.
  if (scaled >= double(kInfinite - 1)) return kInfinite - 1;
  return scaled < 1.0 ? 1u : static_cast<u32>(scaled);
}

void ScaleDesignedWaitsForTesting(double scale) {
  if (scale > 0 && std::isfinite(scale)) g_scale.store(scale, std::memory_order_relaxed);
}

Clock& DesignedClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

void SetDesignedClockForTesting(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace vx
