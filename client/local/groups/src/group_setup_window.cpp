#include "local_groups/group_setup_window.h"

#include "group_set_dlg.h"

namespace local_groups {

bool RunGroupSetup(app_windows::MainWindowCalls& calls, app_windows::Node* node) {
  devices::ClientStores* stores = calls.Stores();
  if (!stores) return false;
  RegisterGroupSetTemplates();
  const SearchLibraries libraries{calls.DeviceFamilyLibrary(), calls.CameraFamilyLibrary()};
  CGroupSetDlg dialog(*stores, libraries, node ? node->record.id : nullptr,
                      vx::ui::CWnd::FromHandle(calls.MainWindow()));
  // The dialog's window takes the searches' finds from its creation to its end; the pointer is
  // cleared after the run whatever happened to the window.
  const bool changed = dialog.DoModal() == vx::ui::IDOK && dialog.Modified();
  FoundDeviceQueue::Instance().SetDialog(0);
  return changed;
}

void RegisterGroupSetup() { app_windows::Windows().group_setup = &RunGroupSetup; }

}  // namespace local_groups
