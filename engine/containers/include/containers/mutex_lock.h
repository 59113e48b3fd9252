// The engine's scope lock: every lock the engine takes goes through it, so a lock is released
// on every way out of a scope. The mutex is recursive (vx::Mutex), and the engine relies on
// that: a function that holds a lock may call another that takes the same lock.
#pragma once

#include "vx/mutex.h"

namespace vx {

class CMutexLock {
 public:
  explicit CMutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  virtual ~CMutexLock() { mutex_.Unlock(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace vx
