// The control lock of CPlayer's members that start, stop or replace what the play thread uses.
#pragma once

#include "vx/mutex.h"

namespace vx {

// The control lock for host threads. The play thread passes: it cannot wait for itself, and the
// members it may call from a callback touch no thread state. So does a thread inside a draw
// callback of one of the player's displays (a refresh): it holds that display's lock, which a
// holder of this lock may wait for.
class ControlGuard {
 public:
  ControlGuard(Mutex& mutex, bool play_thread) : mutex_(play_thread ? nullptr : &mutex) {
    if (mutex_) mutex_->Lock();
  }
  ~ControlGuard() {
    if (mutex_) mutex_->Unlock();
  }
  ControlGuard(const ControlGuard&) = delete;
  ControlGuard& operator=(const ControlGuard&) = delete;

 private:
  Mutex* mutex_;
};

}  // namespace vx

// In a CPlayer member.
#define VX_CONTROL ControlGuard control_guard(control_lock_, PassesControlLock())
