// A remote file row as the device lists it: the channel and start time read from the file's
// name. The name is outside input: every read stays inside it.
#pragma once

#include <cstddef>
#include <string_view>

#include "vx/types.h"

namespace devices {

struct FindRow {
  int channel = 0;
  vx::u16 start[8] = {};  // SYSTEMTIME: year, month, day of week, day, hour, minute, second, ms
};

// name: the narrow (CP936) file name with its path, at most its field's bytes; year, month and
// day come from the search day.
FindRow ParseFindRow(std::string_view name, vx::u32 year, vx::u32 month, vx::u32 day);

}  // namespace devices
