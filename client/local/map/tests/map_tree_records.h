// Device tree records for the map's tests: an id or parent is one character 32 times.
#pragma once

#include <cstring>

#include "devices/store_records.h"
#include "devices/stores.h"

namespace elec_map::testing {

inline devices::ServerRecord TreeRecord(vx::u32 kind, char id, char parent, const char16_t* name,
                                        vx::u16 channel = 0) {
  devices::ServerRecord r{};
  r.kind = kind;
  r.encoding = 1;  // the kind the client writes: wide texts
  std::memset(r.id, id, 32);
  if (parent) std::memset(r.parent_id, parent, 32);
  devices::SetFieldText(r.name, 18, name);
  r.channel = channel;
  return r;
}

}  // namespace elec_map::testing
