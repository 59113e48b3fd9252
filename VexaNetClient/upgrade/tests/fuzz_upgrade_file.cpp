// CheckUpgradeFile on any package bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "upgrade/upgrade.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps parallel fuzz processes off each other's file, and the name is built once
  // per process.
  static const std::string path = "/tmp/fuzz_upgrade_" + std::to_string(getpid()) + ".bin";
  vx::File out;
  if (out.Open(path, vx::File::kWrite, vx::File::kShareNone, vx::File::Disposition::CreateAlways) !=
      vx::FileError::Ok)
    return 0;
  out.Write(data, size);
  out.Close();
  // The check takes an open File, so the bytes go through disk; the writing handle shares nothing
  // and is closed first.
  vx::File in;
  if (in.Open(path, vx::File::kRead, vx::File::kShareRead, vx::File::Disposition::OpenExisting) ==
      vx::FileError::Ok) {
    vx::u64 total = 0;
    vx::u32 count = 0;
    vx::CheckUpgradeFile(in, 3, &total, &count);
  }
  return 0;
}
