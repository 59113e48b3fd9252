// A library table whose every function logs its name and returns a set result, for the
// adapters' tables of operations.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace devices::testing {

struct CallLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<int> result{0};
  void Record(const char* name) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(name);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
  }
};

// The one log of a test binary's recorded exports.
template <typename Self>
struct GlobalLog : CallLog {
  static Self& Get() {
    static Self log;
    return log;
  }
};

template <std::size_t N>
struct ExportName {
  char text[N];
  constexpr ExportName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// A recorded export of any signature returning int, logging into Log::Get().
template <typename Log, typename F, ExportName Name>
struct Recorded;
template <typename Log, typename... A, ExportName Name>
struct Recorded<Log, int (*)(A...), Name> {
  static int Call(A...) {
    Log::Get().Record(Name.text);
    return Log::Get().result;
  }
};

}  // namespace devices::testing
