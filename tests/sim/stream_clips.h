// The simulators' stream clips (tests/sim/make_stream_clips.sh): made once per build tree, on
// first use, under the build folder's tests/sim/clips.
#pragma once

#include <string>

namespace vx::sim {

// The clips' folder; empty when they could not be made.
const std::string& ClipDir();

}  // namespace vx::sim
