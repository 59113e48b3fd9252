// The group setup's launcher in the shell's windows registry.
#pragma once

#include "app_windows/windows_registry.h"

namespace local_groups {

// Modal, the node (or none) selected at start; true when it ended with OK and a change, after
// which the main window reloads its device tree.
bool RunGroupSetup(app_windows::MainWindowCalls& calls, app_windows::Node* node);
void RegisterGroupSetup();

}  // namespace local_groups
