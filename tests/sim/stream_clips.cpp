/*
 * Runs the clip script through bash at the first ClipDir call, under VX_BINARY_DIR or else /tmp,
 * and keeps the outcome for the process.
 */
#include "stream_clips.h"

#include <cstdlib>

#include "sim_process.h"

namespace vx::sim {

const std::string& ClipDir() {
  static const std::string dir = [] {
    const char* bin = std::getenv("VX_BINARY_DIR");
    const std::string d = std::string(bin ? bin : "/tmp") + "/tests/sim/clips";
    const std::string make = "bash '" + ToolPath("make_stream_clips.sh") + "' '" + d + "'";
    return std::system(make.c_str()) == 0 ? d : std::string();
  }();
  return dir;
}

}  // namespace vx::sim
