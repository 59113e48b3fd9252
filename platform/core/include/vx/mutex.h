// Recursive locks: Win32 mutexes and critical sections may be taken again by their owner, and
// the suite's code relies on it. A timed lock serves waits that have a limit.
#pragma once

#include <mutex>

#include "vx/types.h"

namespace vx {

class Mutex {
 public:
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  bool TryLock() { return m_.try_lock(); }
  // True when the lock was had within timeout_ms.
  bool TryLockFor(u32 timeout_ms);

  // For std::lock_guard / std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

 private:
  std::recursive_timed_mutex m_;
};

using MutexGuard = std::lock_guard<Mutex>;

}  // namespace vx
