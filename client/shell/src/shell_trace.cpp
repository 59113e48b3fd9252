/*
 * Writes event lines to one process-wide file, with a mutex around opening, closing and writing.
 * Events are dropped while no file is open.
 */
#include "shell_trace.h"

namespace shell {

ShellTrace& ShellTrace::Instance() {
  static ShellTrace trace;
  return trace;
}

bool ShellTrace::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
  // An empty path counts as success, since tracing off was asked for.
  return path.empty() || file_ != nullptr;
}

void ShellTrace::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void ShellTrace::Event(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  std::fputs(name.c_str(), file_);
  std::fputc('\n', file_);
  // Flushed per line, so the events before a crash are kept.
  std::fflush(file_);
}

}  // namespace shell
