// The player library's build of the engine: every decoder and codec, the stream buffer and play
// loop as first designed.
#pragma once

#include "player/engine_profile.h"

namespace vx {

const EngineProfile& PlayerLibraryProfile();

}  // namespace vx
