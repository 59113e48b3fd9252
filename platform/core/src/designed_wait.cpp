#include "vx/designed_wait.h"

#include <atomic>
#include <cmath>

#include "vx/event.h"

namespace vx {
namespace {
std::atomic<double> g_scale{1.0};
}

u32 DesignedWait(u32 ms) {
  const double scale = g_scale.load(std::memory_order_relaxed);
  if (ms == 0 || ms == kInfinite || scale == 1.0) return ms;
  const double scaled = std::ceil(ms * scale);
  if (scaled >= double(kInfinite - 1)) return kInfinite - 1;
  return scaled < 1.0 ? 1u : static_cast<u32>(scaled);
}

void ScaleDesignedWaitsForTesting(double scale) {
  if (scale > 0 && std::isfinite(scale)) g_scale.store(scale, std::memory_order_relaxed);
}

}  // namespace vx
