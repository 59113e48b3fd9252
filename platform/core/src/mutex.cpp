#include "vx/mutex.h"

#include <chrono>

#include "vx/event.h"

namespace vx {

bool Mutex::TryLockFor(u32 timeout_ms) {
  if (timeout_ms == kInfinite) {
    m_.lock();
    return true;
  }
  return m_.try_lock_for(std::chrono::milliseconds(timeout_ms));
}

}  // namespace vx
