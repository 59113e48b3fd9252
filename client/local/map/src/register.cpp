/*
 * Puts the map's settings loader, view window maker and editor into the application's window
 * registry, after registering the map's templates.
 */
#include "elec_map/register.h"

#include "elec_map/map_settings.h"
#include "elec_map_dlg.h"
#include "app_windows/windows_registry.h"

namespace elec_map {

void RegisterElecMap() {
  RegisterElecMapTemplates();
  app_windows::Windows().load_map_set = [] { LoadMapSet(); };
  app_windows::Windows().elec_map = &MakeElecMapWindow;
  app_windows::Windows().map_editor = &RunMapEditor;
}

}  // namespace elec_map
