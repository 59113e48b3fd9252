// Pictures checked against references made with ImageMagick: running its command lines and
// counting the pixels that differ.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vx::ui::testing {

// Runs a shell command line (stopping at its first failing command); its exit status.
inline int Shell(const std::string& command) { return std::system(("set -e; " + command).c_str()); }

// Pixels differing between two pictures by ImageMagick's compare; -1 when it cannot compare.
inline long CompareAE(const std::string& a, const std::string& b) {
  FILE* pipe = popen(("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str(), "r");
  if (!pipe) return -1;
  long value = -1;
  if (std::fscanf(pipe, "%ld", &value) != 1) value = -1;
  pclose(pipe);
  return value;
}

}  // namespace vx::ui::testing
