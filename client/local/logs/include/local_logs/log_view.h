// The log review window's launcher in the shell's windows registry.
#pragma once

#include "app_windows/windows_registry.h"

namespace local_logs {

// Opens the log review modally over the main window's operation log.
void RunLogView(app_windows::MainWindowCalls& calls);
void RegisterLogView();

}  // namespace local_logs
