// Recursive locks: Win32 mutexes and critical sections may be taken again by their owner, and
// the suite's code relies on it. A timed lock serves waits that have a limit.
//
// On a recursive pthread mutex: the timed wait uses pthread_mutex_timedlock, which the thread
// sanitizer sees (the clock-based form std::recursive_timed_mutex uses it does not).
#pragma once

#include <pthread.h>

#include <mutex>

#include "vx/types.h"

namespace vx {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() { pthread_mutex_lock(&m_); }
  void Unlock() { pthread_mutex_unlock(&m_); }
  bool TryLock() { return pthread_mutex_trylock(&m_) == 0; }
  // True when the lock was had within timeout_ms.
  bool TryLockFor(u32 timeout_ms);

  // For std::lock_guard / std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

 private:
  pthread_mutex_t m_;
};

using MutexGuard = std::lock_guard<Mutex>;

}  // namespace vx
