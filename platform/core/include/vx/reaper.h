// A thread that finishes what has ended (sessions, relays) away from the threads that noticed
// it, so no session's own thread has to join itself: it runs `reap` when woken and at least
// every period_ms (a designed wait; kInfinite: only when woken).
#pragma once

#include <functional>

#include "vx/event.h"
#include "vx/thread.h"

namespace vx {

class Reaper {
 public:
  // False when no thread could be had.
  bool Start(u32 period_ms, std::function<void()> reap);
  void Wake() { wake_.Set(); }
  // Wakes and joins the thread; a reap in progress is finished first. Again: nothing.
  void Stop() { thread_.Stop(); }

 private:
  Thread thread_;
  Event wake_{Event::Reset::Auto};
};

}  // namespace vx
