// Waits for a state while the window messages and Qt's events keep being processed, as a test
// of a window must: what it waits for is often brought about by a posted message.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace vx::ui::testing {

// True once done() holds, false when ms have passed.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vx::ui::testing
