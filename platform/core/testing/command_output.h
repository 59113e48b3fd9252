// Runs a reference tool from a test and reads what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vx::testing {

// The command's standard output; its exit status in status (-1 when it did not exit normally).
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int s = pclose(pipe);
  if (status) *status = (s != -1 && WIFEXITED(s)) ? WEXITSTATUS(s) : -1;
  return out;
}

// The output of a command that succeeded, or empty.
inline std::string CommandOutputIfOk(const std::string& command) {
  int status = 0;
  std::string out = CommandOutput(command, &status);
  return status == 0 ? out : std::string();
}

// The output without its trailing line ends and spaces: one value printed by a tool.
inline std::string CommandValue(const std::string& command) {
  std::string out = CommandOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace vx::testing
