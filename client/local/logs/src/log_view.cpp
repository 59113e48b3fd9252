/*
 * Registers a launcher that opens the log dialog modally, registering the dialog's template before
 * it constructs the dialog.
 */
#include "local_logs/log_view.h"

#include "log_view_dlg.h"

namespace local_logs {

void RunLogView(app_windows::MainWindowCalls& calls) {
  RegisterLogViewTemplate();
  CLogViewDlg dialog(calls.ShellLog(), vx::ui::CWnd::FromHandle(calls.MainWindow()));
  dialog.DoModal();
}

void RegisterLogView() { app_windows::Windows().log_view = &RunLogView; }

}  // namespace local_logs
