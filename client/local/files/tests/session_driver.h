// Runs a remote files session as its window's thread would: what the worker posted is delivered
// until the view shows what the test waits for.
#pragma once

#include <chrono>
#include <functional>

#include "local_files/remote_session.h"
#include "recording_window.h"

namespace local_files::testing {

// tick: what the window's timers do meanwhile (the polls).
template <class Done>
bool DeliverUntil(RemoteFilesSession& session, vx::testing::RecordingWindow& window, Done done,
                  const std::function<void()>& tick = {}, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (tick) tick();
    session.Deliver();
    if (done(session.View())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    window.poster().WaitForCount(window.poster().Messages().size() + 1, 200);
  }
}

}  // namespace local_files::testing
