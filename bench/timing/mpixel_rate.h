// Throughput of a piece of work on one picture: the best of five runs, each repeating the work
// for about ms milliseconds. Header only; benchmarks include it as "timing/mpixel_rate.h".
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace vx::bench {

// Mpixel/s of work over pixels per call; 0 when the work reports a failure (returns false).
inline double MpixelsPerSecond(const std::function<bool()>& work, long pixels, int ms) {
  using Clock = std::chrono::steady_clock;
  if (!work()) return 0;  // warm up
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    long frames = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
      if (!work()) return 0;
      ++frames;
      elapsed = Clock::now() - start;
    } while (elapsed.count() * 1000 < ms);
    best = std::max(best, static_cast<double>(frames) * pixels / elapsed.count() / 1e6);
  }
  return best;
}

}  // namespace vx::bench
