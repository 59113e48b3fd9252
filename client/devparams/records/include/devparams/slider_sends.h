// Sending a slider's value while it moves without a request per scroll report: while a drag
// lasts at most one send per interval of the clock, and at the drag's end the value not sent
// yet, so the device always ends on the last position. Qt-free: the page feeds it its scroll
// reports and sends when told.
#pragma once

#include "vx/clock.h"
#include "vx/types.h"

namespace devparams {

class SliderSends {
 public:
  static constexpr vx::u32 kIntervalMs = 100;
  explicit SliderSends(vx::Clock& clock, vx::u32 interval_ms = kIntervalMs)
      : clock_(clock), interval_(interval_ms) {}

  // The position changed (a drag report or a step): true when the value goes now.
  bool Moved();
  // The drag or step ended: true when a moved value has not gone yet.
  bool Ended();
  bool Pending() const { return pending_; }

 private:
  vx::Clock& clock_;
  vx::u32 interval_;
  vx::u32 last_ = 0;
  bool sent_ = false;  // a value went during this drag
  bool pending_ = false;
};

}  // namespace devparams
