// The simulators' stream clips (tests/sim/make_stream_clips.sh): made once per build tree, on
// first use, under the build folder's tests/sim/clips.
#pragma once

#include <string>

namespace vx::sim {

// The clips' folder; empty when they could not be made.
const std::string& ClipDir();

// devsim's order to stream a clip: every pace_ms one frame, the clip played repeat times; extra
// is more of the order's fields (",\"start_delay_ms\":50").
inline std::string StreamOrder(const std::string& clip, int pace_ms, long repeat,
                               const std::string& extra = "") {
  return R"({"cmd":"stream","clip":")" + clip + R"(","pace_ms":)" + std::to_string(pace_ms) +
         R"(,"repeat":)" + std::to_string(repeat) + extra + "}";
}

}  // namespace vx::sim
