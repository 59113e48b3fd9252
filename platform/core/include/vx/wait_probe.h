// Test-only: a thread about to wait until its host lets it go on (a play thread held at the top
// of its loop, as when paused) names that wait here, so a test can wait for the thread to be
// there instead of sleeping and hoping it got there. Production code sets no probe; a wait then
// costs one atomic load.
#pragma once

#include <cstdint>
#include <functional>

namespace vx {

// (the wait's name, the value its owner is known by: a player's handle).
using WaitProbe = std::function<void(const char* wait, std::uintptr_t owner)>;

// An empty probe ends the probing; returns once no call of the probe it replaces is running.
void SetWaitProbeForTesting(WaitProbe probe);

// Called by the waiting thread just before it blocks.
void ProbeWait(const char* wait, std::uintptr_t owner);

}  // namespace vx
