// The remote files window's launcher in the shell's windows registry.
#pragma once

#include "app_windows/windows_registry.h"

namespace local_files {

// Modal: the remote files of the server node (or none).
void RunRemoteFiles(app_windows::MainWindowCalls& calls, app_windows::Node* server);
void RegisterRemoteFiles();

}  // namespace local_files
