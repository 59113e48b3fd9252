// The top of the build tree a test or bench program belongs to: the build hands the programs
// its paths relative to it, so that another clone's objects are the same.
#pragma once

#include <string>

namespace vx::testing {

// VX_BINARY_DIR when ctest set it, else the nearest folder above the program that holds the
// build's CMakeCache.txt; "" when there is none.
std::string BuildTop();

// path as it is when absolute, else below BuildTop().
std::string FromBuildTop(const std::string& path);

}  // namespace vx::testing
