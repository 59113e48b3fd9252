#include "vx/mutex.h"

#include <time.h>

#include <cstdlib>

#include "vx/event.h"

namespace vx {

Mutex::Mutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&m_, &attributes) != 0) std::abort();
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() { pthread_mutex_destroy(&m_); }

bool Mutex::TryLockFor(u32 timeout_ms) {
  if (timeout_ms == kInfinite) {
    Lock();
    return true;
  }
  if (TryLock()) return true;
  // The timed lock takes a wall-clock deadline; a clock step during the wait only moves it.
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += long(timeout_ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  return pthread_mutex_timedlock(&m_, &deadline) == 0;
}

}  // namespace vx
