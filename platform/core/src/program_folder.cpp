#include "vx/program_folder.h"

#include <unistd.h>

#include <cstdlib>

namespace vx {

std::string ExecutableFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/') + 1);
}

std::string ProgramFolder() {
  const char* home = std::getenv("VEXA_HOME");
  if (home && *home) {
    std::string s(home);
    if (s.back() != '/') s += '/';
    return s;
  }
  return ExecutableFolder();
}

}  // namespace vx
