// A named event per start-up and closing step, one line each, for `--trace FILE`. Steps whose
// window or service is not built yet are traced as "absent" so the order stays visible.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace shell {

class ShellTrace {
 public:
  static ShellTrace& Instance();
  // Empty path: tracing off. The file is replaced.
  bool Open(const std::string& path);
  void Close();
  void Event(const std::string& name);
  void Absent(const std::string& name) { Event(name + " absent"); }
  bool Enabled() const { return file_ != nullptr; }

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

inline void Trace(const std::string& name) { ShellTrace::Instance().Event(name); }
inline void TraceAbsent(const std::string& name) { ShellTrace::Instance().Absent(name); }

}  // namespace shell
