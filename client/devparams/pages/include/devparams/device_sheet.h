// The device family's settings sheet as the main window sees it: registered at start in the
// windows registry, made hidden once, bound to a device on each show.
#pragma once

#include <memory>

#include "shell_windows/windows_registry.h"

namespace devparams {

// The sheets of both families behind the registry's interface (the camera family's sheet is
// not here yet: its devices get no sheet).
std::unique_ptr<shell_windows::SettingsSheets> MakeSettingsSheets(shell_windows::MainWindowCalls& calls);

// Puts MakeSettingsSheets into the windows registry.
void RegisterSettingsSheets();

}  // namespace devparams
