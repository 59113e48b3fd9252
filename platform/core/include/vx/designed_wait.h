// The waits a protocol fixes (connect, login, heartbeat, replies) pass through DesignedWait, so
// tests can run them faster with one process-wide scale. Production code never sets the scale.
#pragma once

#include "vx/types.h"

namespace vx {

class Clock;

// ms scaled by the test scale (1 unless a test set one); kInfinite and 0 stay as they are, and
// a scaled wait is at least 1 ms.
u32 DesignedWait(u32 ms);

// Test-only hook: scale > 0, for instance 0.05 runs a 4000 ms wait in 200 ms.
void ScaleDesignedWaitsForTesting(double scale);

// The clock that waits a protocol fixes sleep on where a test needs to say when they run out:
// the system clock unless a test set another.
Clock& DesignedClock();

// Test-only hook: the clock DesignedClock gives from now on; null, the system clock again. The
// clock must outlive every wait on it.
void SetDesignedClockForTesting(Clock* clock);

}  // namespace vx
