/*
 * Holds the map's settings in one shared object and moves them to and from an ini file in the
 * program folder. LoadMapSet fills the object that MapSet returns, so until it runs MapSet gives
 * the defaults.
 */
#include "elec_map/map_settings.h"

#include "client_base/ini_file.h"
#include "vx/program_folder.h"

namespace elec_map {
namespace {
constexpr const char* kSection = "GENERIC";
}

MapSettings& MapSet() {
  static MapSettings values;
  return values;
}

std::string MapSetPath() { return vx::ProgramFolder() + "MapSet.ini"; }

const MapSettings& LoadMapSet() {
  const vx::ui::CIniFile ini(MapSetPath().c_str());
  // A fresh object supplies the fallbacks, so a key missing on reload returns to its default, not
  // to its last value.
  const MapSettings defaults;
  MapSettings& v = MapSet();
  v.alarm_time = ini.ReadInt(kSection, "AlarmTime", defaults.alarm_time);
  v.switch_map = ini.ReadInt(kSection, "SwitchMap", defaults.switch_map);
  v.show_dev_name = ini.ReadInt(kSection, "ShowDevName", defaults.show_dev_name);
  v.trans_to_jpg = ini.ReadInt(kSection, "TransToJpg", defaults.trans_to_jpg);
  v.quality = ini.ReadInt(kSection, "Quality", defaults.quality);
  return v;
}

bool SaveMapSet(const MapSettings& values) {
  // The shared values change even when writing the file fails.
  MapSet() = values;
  vx::ui::CIniFile ini(MapSetPath().c_str());
  bool ok = ini.WriteInt(kSection, "AlarmTime", values.alarm_time);
  // The write stands left of && so that it runs even after an earlier one failed.
  ok = ini.WriteInt(kSection, "SwitchMap", values.switch_map) && ok;
  ok = ini.WriteInt(kSection, "ShowDevName", values.show_dev_name) && ok;
  ok = ini.WriteInt(kSection, "TransToJpg", values.trans_to_jpg) && ok;
  return ini.WriteInt(kSection, "Quality", values.quality) && ok;
}

// A positive delta lowers the value and any other raises it, by one whatever its size. Stepping
// stops at 1 and 3600.
int StepAlarmTime(int value, int delta) {
  if (delta > 0) return value <= 1 ? value : value - 1;
  return value >= 3600 ? value : value + 1;
}

}  // namespace elec_map
