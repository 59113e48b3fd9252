// Waits in real time for a state another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace vx::testing {

// True once done() holds, false after timeout_ms (counted in polls of 1 ms).
template <typename F>
bool Eventually(F done, int timeout_ms = 5000) {
  for (int i = 0; i < timeout_ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// True once done() holds, false when the clock has passed timeout_ms; polls every poll_ms.
template <typename F>
bool WaitUntil(F&& done, int timeout_ms, int poll_ms = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}

}  // namespace vx::testing
