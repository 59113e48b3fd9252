/*
 * Feeds arbitrary bytes to the window setting parser and compares its record count with the wall's
 * pane count.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/window_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto s = settings::ParseWindowSetting(std::string_view(reinterpret_cast<const char*>(data), size));
  return s.records_read <= settings::kWallPanes ? 0 : 1;
}
