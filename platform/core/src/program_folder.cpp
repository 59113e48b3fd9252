/*
 * Finds the folder the program works from: a non-empty VEXA_HOME wins, otherwise the directory of
 * the running executable, and the result ends in a slash.
 */
#include "vx/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vx {

namespace {

void AppendExecutableFolder(std::string& out) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    out += "./";
    return;
  }
  // readlink adds no terminator, so its return value gives the length.
  const std::string_view s(path, static_cast<std::size_t>(n));
  out += s.substr(0, s.rfind('/') + 1);
}

}  // namespace

std::string ExecutableFolder() {
  std::string s;
  AppendExecutableFolder(s);
  return s;
}

void AppendProgramFolder(std::string& out) {
  const char* home = std::getenv("VEXA_HOME");
  if (home && *home) {
    out += home;
    if (out.back() != '/') out += '/';
    return;
  }
  AppendExecutableFolder(out);
}

std::string ProgramFolder() {
  std::string s;
  AppendProgramFolder(s);
  return s;
}

}  // namespace vx
