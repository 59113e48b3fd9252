// Tests whose reference is an outside tool: without the tool a test skips on a workstation, but
// fails under CI=true, where scripts/setup installs every tool and a skip would hide a gap.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vx_oracle {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// Whether the shell finds the tool.
inline bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vx_oracle

// In a test body: VX_NEED_ORACLE(have_it, "what is missing").
#define VX_NEED_ORACLE(have, what)                              \
  do {                                                          \
    if (!(have)) {                                              \
      if (::vx_oracle::InCi()) FAIL() << (what) << " (CI)";   \
      GTEST_SKIP() << (what);                                   \
    }                                                           \
  } while (0)
