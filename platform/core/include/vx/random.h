// Unpredictable numbers from the system's random source, for ids handed to peers.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace vx {

// Fills n bytes from the kernel's generator (getrandom), waiting out interruptions.
void SystemRandom(void* out, std::size_t n);

// A random 32-bit value that is never 0 (0 means "none" in the protocols).
u32 NonZeroRandom32();

}  // namespace vx
