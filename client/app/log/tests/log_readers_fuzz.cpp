// The readers of the log and of its index, and the index rebuilt from a log file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app_log/operation_log.h"
#include "vx/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto records = app_log::ParseLogRecords(bytes);
  auto entries = app_log::ParseLogIndex(bytes);
  if (records.size() != size / 224 || entries.size() != size / 16) __builtin_trap();

  // In memory where it can be: the log's files are written each run, and a disk's syncs would
  // take most of the run's time.
  static const std::string folder = [] {
    char shm[] = "/dev/shm/fuzz_log-XXXXXX";
    if (mkdtemp(shm)) return std::string(shm) + "/";
    char tmp[] = "/tmp/fuzz_log-XXXXXX";
    return std::string(mkdtemp(tmp)) + "/";
  }();
  vx::WriteFileAtomic(folder + app_log::kLogFile, data, size);
  vx::WriteFileAtomic(folder + app_log::kLogIndexFile, data, size);
  app_log::OperationLog log(folder);
  log.LoadLogIndex();
  log.RebuildLogIndex();
  log.PurgeLog(2026, 6, 15);
  return 0;
}
