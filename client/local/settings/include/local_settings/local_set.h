// The local settings dialog's launcher in the shell's windows registry.
#pragma once

#include "app_windows/windows_registry.h"

namespace local_settings {

// Opens the local settings dialog modally over the main window.
void RunLocalSettings(app_windows::MainWindowCalls& calls);
void RegisterLocalSettings();

}  // namespace local_settings
