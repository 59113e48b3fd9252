// The settings sheets as the main window sees them: registered at start in the
// windows registry, made hidden once, bound to a device on each show.
#pragma once

#include <memory>

#include "app_windows/windows_registry.h"

namespace devparams {

// The sheets of both families behind the registry's interface.
std::unique_ptr<app_windows::SettingsSheets> MakeSettingsSheets(app_windows::MainWindowCalls& calls);

// Puts MakeSettingsSheets into the windows registry.
void RegisterSettingsSheets();

}  // namespace devparams
