// Per-address back-off of refused logins, for every listening service: an address whose logins
// were refused `limit` times within `window_ms` has its connections closed unasked for
// `block_ms`, so guessing passwords costs the host nothing. The table is bounded: past `tracked`
// addresses, the one refused longest ago (blocked ones last) is forgotten.
#pragma once

#include <deque>
#include <unordered_map>

#include "vx/clock.h"
#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {

class RefusalBackoff {
 public:
  struct Limits {
    u32 limit = 5;
    u32 window_ms = 60000;
    u32 block_ms = 30000;
    u32 tracked = 256;
    // The window and the block pass through DesignedWait at each use (tests scale them).
    bool designed = false;
  };

  explicit RefusalBackoff(Clock& clock, Limits limits) : clock_(clock), limits_(limits) {}

  // Whether connections from address are closed unasked now.
  bool Blocked(u32 address);
  // Counts a refusal of address; true when this one closed it.
  bool NoteRefusal(u32 address);

 private:
  u32 Wait(u32 ms) const;

  struct Entry {
    std::deque<u32> ticks;  // of the refusals within the window
    bool blocked = false;
    u32 blocked_at = 0;
  };
  Clock& clock_;
  const Limits limits_;
  Mutex lock_;
  std::unordered_map<u32, Entry> entries_;
};

}  // namespace vx
