// The map's own five settings (MapSet.ini in the program folder, section GENERIC), read at
// start-up and by the settings dialog, written only by that dialog. UI thread only.
#pragma once

#include <string>

namespace elec_map {

struct MapSettings {
  int alarm_time = 60;  // seconds an alarmed device blinks after its last alarm
  int switch_map = 0;
  int show_dev_name = 1;
  int trans_to_jpg = 1;
  int quality = 75;
  bool operator==(const MapSettings&) const = default;
};

// The process-wide values.
MapSettings& MapSet();
// Program folder + "MapSet.ini".
std::string MapSetPath();
// Reads the five keys (defaults for what is missing) into MapSet(); writes nothing.
const MapSettings& LoadMapSet();
// Takes the values into MapSet() and writes all five keys in their fixed order; false when the
// file cannot be written.
bool SaveMapSet(const MapSettings& values);

// The dialog's up-down arrows: a positive delta lowers the value down to 1, any other raises it
// up to 3600; a value already past a limit stays.
int StepAlarmTime(int value, int delta);

}  // namespace elec_map
