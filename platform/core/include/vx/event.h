// Auto- and manual-reset events on eventfd, in place of Win32 events.
//
// Each event has a file descriptor that becomes readable while the event is set, so one poll()
// can wait on sockets and events together (see WaitAny and fd()).
#pragma once

#include <initializer_list>

#include "vx/types.h"

namespace vx {

constexpr u32 kInfinite = 0xFFFFFFFFu;

class Event {
 public:
  enum class Reset { Auto, Manual };

  explicit Event(Reset reset = Reset::Auto, bool initially_set = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was set within timeout_ms (kInfinite waits for ever). An auto-reset
  // event is cleared by the wait that sees it; a manual-reset event stays set.
  bool Wait(u32 timeout_ms = kInfinite);
  bool IsSet() const;

  // Readable while set; for poll() together with sockets. After poll reports it readable, an
  // auto-reset event must still be consumed with TryConsume (another waiter may win the race).
  int fd() const { return fd_; }
  bool TryConsume();
  bool manual() const { return manual_; }

 private:
  int fd_;
  bool manual_;
};

// Waits until one of the events is set; returns its index, or -1 after timeout_ms.
// An auto-reset event that is reported is consumed, like WaitForMultipleObjects.
int WaitAny(std::initializer_list<Event*> events, u32 timeout_ms);
int WaitAny(Event* const* events, int count, u32 timeout_ms);

}  // namespace vx
