/*
 * Registers the launcher the shell calls to open the settings dialog, which runs modally on the
 * calling thread.
 */
#include "local_settings/local_set.h"

#include "local_set_dlg.h"

namespace local_settings {

void RunLocalSettings(app_windows::MainWindowCalls& calls) {
  RegisterLocalSetTemplates();
  CLocalSetDlg dialog(calls, vx::ui::CWnd::FromHandle(calls.MainWindow()));
  dialog.DoModal();
}

void RegisterLocalSettings() { app_windows::Windows().local_settings = &RunLocalSettings; }

}  // namespace local_settings
