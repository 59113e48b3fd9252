/*
 * Runs the remote files dialog modally over the main window, registering its template first, and
 * enters that launcher in the windows registry.
 */
#include "local_files/remote_files_window.h"

#include "remote_play_dlg.h"

namespace local_files {

void RunRemoteFiles(app_windows::MainWindowCalls& calls, app_windows::Node* server) {
  RegisterRemotePlayTemplate();
  CRemotePlayDlg dialog(calls, vx::ui::CWnd::FromHandle(calls.MainWindow()));
  dialog.SetServer(server);
  dialog.DoModal();
}

void RegisterRemoteFiles() { app_windows::Windows().remote_files = &RunRemoteFiles; }

}  // namespace local_files
