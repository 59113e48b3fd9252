/*
 * Keeps the one set of window launchers and answers which button and menu ids still wait for
 * theirs. An id is mapped to a launcher, whose function object is then tested for being empty, so
 * the answer changes once it is assigned.
 */
#include "app_windows/windows_registry.h"

namespace app_windows {

bool WindowLaunchers::Has(Launcher which) const {
  switch (which) {
    case Launcher::kElecMap: return bool(elec_map);
    case Launcher::kMapEditor: return bool(map_editor);
    case Launcher::kGroupSetup: return bool(group_setup);
    case Launcher::kLocalSettings: return bool(local_settings);
    case Launcher::kLogView: return bool(log_view);
    case Launcher::kRemoteFiles: return bool(remote_files);
    case Launcher::kSettingsSheets: return bool(settings_sheets);
  }
  return false;
}

WindowLaunchers& Windows() {
  // Built on the first call, so code registering during static initialisation finds it ready.
  static WindowLaunchers launchers;
  return launchers;
}

bool WaitsForWindow(int id) {
  const WindowLaunchers& w = Windows();
  switch (id) {
    case 903: case 32790: return !w.Has(Launcher::kSettingsSheets);
    case 953: return !w.Has(Launcher::kElecMap);
    case 954: return !w.Has(Launcher::kMapEditor);
    case 955: case 32842: return !w.Has(Launcher::kGroupSetup);
    case 956: return !w.Has(Launcher::kLocalSettings);
    case 957: return !w.Has(Launcher::kLogView);
    case 32850: return !w.Has(Launcher::kRemoteFiles);
    // False here means the id depends on no launcher.
    default: return false;
  }
}

}  // namespace app_windows
