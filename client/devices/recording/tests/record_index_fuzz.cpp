// The Index reader over any bytes: every entry it hands out has a bounded, safe file name or
// none.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "recording/record_index.h"
#include "vx/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // In memory where it can be: the files are written each run, and a disk's syncs would take
  // most of the run's time.
  static const std::string folder = [] {
    char shm[] = "/dev/shm/vx-index-fuzz-XXXXXX";
    if (mkdtemp(shm)) return std::string(shm);
    char tmp[] = "/tmp/vx-index-fuzz-XXXXXX";
    return std::string(mkdtemp(tmp) ? tmp : "/tmp");
  }();
  vx::WriteFileAtomic(folder + "/Index", data, size);
  std::size_t count = 0;
  recording::ReadIndexEntries(folder, [&](const recording::RecordIndexEntry& entry) {
    ++count;
    if (auto name = recording::EntryFileName(entry)) {
      if (name->size() > sizeof entry.file_name || name->find('/') != std::string::npos) __builtin_trap();
    }
  });
  if (count != size / sizeof(recording::RecordIndexEntry)) __builtin_trap();
  return 0;
}
