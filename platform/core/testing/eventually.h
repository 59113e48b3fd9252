// Waits in real time for a state another thread brings about: true once done() holds, false
// after timeout_ms.
#pragma once

#include <chrono>
#include <thread>

namespace vx::testing {

template <typename F>
bool Eventually(F done, int timeout_ms = 5000) {
  for (int i = 0; i < timeout_ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace vx::testing
