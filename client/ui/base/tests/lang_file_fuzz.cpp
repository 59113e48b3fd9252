// The language file parser on any bytes: the canonical form parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui_base/lang_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::ui::CLangFile store;
  store.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  store.Lookup("StringTable", "32851", "Not found");
  store.SetValue("StringTable", "1", "x");
  std::string canonical = store.Serialize();
  vx::ui::CLangFile again;
  again.Parse(canonical);
  if (again.Serialize() != canonical) __builtin_trap();
  return 0;
}
