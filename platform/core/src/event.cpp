#include "vx/event.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "vx/clock.h"

// The thread sanitizer does not see an eventfd handing over through poll(): a wait that ends
// because the event was set acquires what the setter released.
#include "vx/sanitizer.h"
#if defined(VX_TSAN)
#include <sanitizer/tsan_interface.h>
#define VX_EVENT_RELEASE(e) __tsan_release(const_cast<void*>(static_cast<const void*>(e)))
#define VX_EVENT_ACQUIRE(e) __tsan_acquire(const_cast<void*>(static_cast<const void*>(e)))
#else
#define VX_EVENT_RELEASE(e) ((void)0)
#define VX_EVENT_ACQUIRE(e) ((void)0)
#endif

namespace vx {

Event::Event(enum Reset reset, bool initially_set)
    : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), manual_(reset == Reset::Manual) {
  if (fd_ < 0) std::abort();  // out of descriptors: nothing sensible can go on
  if (initially_set) Set();
}

Event::~Event() { close(fd_); }

void Event::Set() {
  // A read takes the whole counter, so several Sets before a wait count as one.
  u64 one = 1;
  VX_EVENT_RELEASE(this);
  ssize_t n = write(fd_, &one, sizeof one);
  (void)n;
}

void Event::Reset() {
  u64 value;
  ssize_t n = read(fd_, &value, sizeof value);
  (void)n;
}

bool Event::IsSet() const {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return false;
  VX_EVENT_ACQUIRE(this);
  return true;
}

bool Event::TryConsume() {
  if (manual_) return IsSet();
  u64 value;
  if (read(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return false;
  VX_EVENT_ACQUIRE(this);
  return true;
}

bool Event::Wait(u32 timeout_ms) {
  Event* self = this;
  return WaitAny(&self, 1, timeout_ms) == 0;
}

int WaitAny(std::initializer_list<Event*> events, u32 timeout_ms) {
  return WaitAny(events.begin(), static_cast<int>(events.size()), timeout_ms);
}

int WaitAny(Event* const* events, int count, u32 timeout_ms) {
  std::vector<pollfd> fds(count);
  for (int i = 0; i < count; ++i) fds[i] = {events[i]->fd(), POLLIN, 0};
  const u32 start = TickCount();
  for (;;) {
    int wait = -1;
    if (timeout_ms != kInfinite) {
      u32 elapsed = TickCount() - start;
      wait = elapsed >= timeout_ms ? 0 : static_cast<int>(timeout_ms - elapsed);
    }
    int r = poll(fds.data(), fds.size(), wait);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      // Lowest index first, as WaitForMultipleObjects; an auto-reset event another waiter
      // consumed meanwhile does not count.
      for (int i = 0; i < count; ++i) {
        if ((fds[i].revents & POLLIN) && events[i]->TryConsume()) return i;
      }
    }
    if (wait == 0) return -1;
  }
}

}  // namespace vx
