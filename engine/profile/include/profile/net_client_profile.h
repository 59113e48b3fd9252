// The device client library's build of the engine: H.264 and Motion JPEG, PCM and G.726, the
// stream buffer and play loop as that library has them, 4:4:4 snapshots.
#pragma once

#include "player/engine_profile.h"

namespace vx {

const EngineProfile& NetClientProfile();

}  // namespace vx
