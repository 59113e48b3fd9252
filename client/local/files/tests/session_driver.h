// Runs a remote files session as its window's thread would: what the worker posted is delivered
// and the library's position messages are handed to the session, as the window's procedure
// does, until the view shows what the test waits for.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "local_files/remote_session.h"
#include "recording_window.h"

namespace local_files::testing {

class WindowThread {
 public:
  WindowThread(RemoteFilesSession& session, vx::testing::RecordingWindow& window)
      : session_(session), window_(window) {}

  // tick: what the window's timers do meanwhile (the polls).
  template <class Done>
  bool Until(Done done, const std::function<void()>& tick = {}, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      HandPositions();
      if (tick) tick();
      session_.Deliver();
      if (done(session_.View())) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      window_.poster().WaitForCount(window_.poster().Messages().size() + 1, 200);
    }
  }

 private:
  void HandPositions() {
    const auto messages = window_.poster().Messages();
    for (; positions_handed_ < messages.size(); ++positions_handed_) {
      const vx::testing::PostedMessage& m = messages[positions_handed_];
      if (m.message == kMsgPlayPosition) session_.OnPosition(m.wparam, m.lparam);
    }
  }

  RemoteFilesSession& session_;
  vx::testing::RecordingWindow& window_;
  std::size_t positions_handed_ = 0;
};

}  // namespace local_files::testing
