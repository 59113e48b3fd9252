// The record client library's build of the engine, which the relay and camera libraries carry
// as well: every decoder and codec, the stream buffer and play loop as first designed, and the
// de-interlace switch its owners pass to each video decode.
#pragma once

#include "player/engine_profile.h"

namespace vx {

const EngineProfile& RecordClientProfile();

}  // namespace vx
