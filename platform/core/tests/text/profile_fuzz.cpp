// Profile text: reads, writes and deletions on any bytes keep the rules and never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vx/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  vx::ProfileText text(bytes);
  for (const auto& section : text.SectionNames()) {
    for (const auto& key : text.KeyNames(section)) text.Get(section, key);
  }
  text.Set("Fuzz", "key", "value");
  if (text.Get("fuzz", "KEY") != std::string("value")) __builtin_trap();
  text.Set("fuzz", "key", "other");
  if (text.Get("FUZZ", "key") != std::string("other")) __builtin_trap();
  text.DeleteKey("fuzz", "key");
  if (text.Get("fuzz", "key")) __builtin_trap();
  text.DeleteSection("fuzz");
  return 0;
}
