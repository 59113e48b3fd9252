#include "elec_map/register.h"

#include "map_set_device_dlg.h"
#include "map_set_dlg.h"
#include "shell_windows/windows_registry.h"

namespace elec_map {

void RegisterElecMap() {
  RegisterMapSetTemplate();
  RegisterMapSetDeviceTemplate();
  shell_windows::Windows().load_map_set = [] { LoadMapSet(); };
}

}  // namespace elec_map
