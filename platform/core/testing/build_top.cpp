/*
 * Finds the build folder from the environment, or by walking up from the running program's own
 * path.
 */
#include "build_top.h"

#include <unistd.h>

#include <cstdlib>

namespace vx::testing {

std::string BuildTop() {
  if (const char* top = std::getenv("VX_BINARY_DIR"); top && *top) return top;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  // readlink does not end the text with a zero, so its length is passed on.
  std::string dir(self, std::size_t(n));
  // /a/b/prog tries /a/b, then /a; the root itself is not tried.
  for (auto slash = dir.rfind('/'); slash != std::string::npos && slash > 0;
       slash = dir.rfind('/')) {
    dir.resize(slash);
    if (access((dir + "/CMakeCache.txt").c_str(), F_OK) == 0) return dir;
  }
  return "";
}

std::string FromBuildTop(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return BuildTop() + "/" + path;
}

}  // namespace vx::testing
