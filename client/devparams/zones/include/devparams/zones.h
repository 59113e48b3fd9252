// The system page's time-zone list: one entry per Windows zone id (the system's IANA zones
// collapsed by it), with its standard offset, "(UTC+hh:mm) name", ordered by offset then name,
// coded as the device keeps zones: whole hours east of UTC plus 13.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devparams {

struct ZoneEntry {
  std::u16string display;  // "(UTC+05:30) India Standard Time"
  std::string windows_id;
  std::string iana_id;     // the Windows id's default zone
  int offset_minutes = 0;  // standard offset east of UTC
  int code = 13;           // ZoneCode(offset_minutes)
  // The device keeps whole hours from -12 to +12; others are only approximated.
  bool WholeHours() const { return offset_minutes % 60 == 0 && code - 13 == offset_minutes / 60; }
};

// Whole hours of the offset, rounded half away from zero, clamped to -12..12, plus 13.
int ZoneCode(int offset_minutes);

// The list at an instant (seconds since 1970, UTC): the standard offsets then in force.
std::vector<ZoneEntry> BuildZoneList(std::int64_t at_utc_seconds);

// The entries' codes, in list order (the combo box's item data).
std::vector<int> ZoneCodes(const std::vector<ZoneEntry>& zones);

}  // namespace devparams
