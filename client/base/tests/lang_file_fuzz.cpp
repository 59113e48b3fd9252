// The language file parser on any bytes: a value set reads back, and the canonical form settles
// after one round (a kept line such as "[a=b]" reads as a section the next time).
#include <cstddef>
#include <cstdint>
#include <string>

#include "client_base/lang_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::ui::CLangFile store;
  store.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  store.Lookup("StringTable", "32851", "Not found");
  store.SetValue("StringTable", "1", "x");
  if (store.Lookup("StringTable", "1", "") != "x") __builtin_trap();
  vx::ui::CLangFile again;
  again.Parse(store.Serialize());
  std::string settled = again.Serialize();
  vx::ui::CLangFile third;
  third.Parse(settled);
  if (third.Serialize() != settled) __builtin_trap();
  return 0;
}
