#include "devparams/device_sheet.h"

#include "vexa_set_dlg.h"
#include "vx/ui/wnd.h"

namespace devparams {

using namespace vx::ui;

namespace {

class Sheets final : public shell_windows::SettingsSheets {
 public:
  explicit Sheets(shell_windows::MainWindowCalls& calls) {
    RegisterSheetTemplates();
    // Made hidden once, with the main window as parent.
    sheet_ = std::make_unique<CVexaSetDlg>(CWnd::FromHandle(calls.MainWindow()),
                                           [&calls] { calls.ForgetSettingsDevice(); });
    sheet_->CreatePage(CWnd::FromHandle(calls.MainWindow()));
    sheet_->ShowWindow(SW_HIDE);
  }
  ~Sheets() override {
    if (sheet_ && sheet_->IsCreated()) sheet_->DestroyWindow();
  }

  vx::WindowId Show(const std::shared_ptr<devices::CDevice>& device, devices::SettingsSheet kind,
                    bool unsaved) override {
    if (!device || kind != devices::SettingsSheet::kDeviceFamily || !sheet_->IsCreated()) return 0;
    sheet_->ShowForDevice(device, unsaved);
    return sheet_->GetSafeHwnd();
  }
  void ReleaseDevice() override { sheet_->ReleaseDevice(); }
  void ApplyLanguage() override {
    if (sheet_->IsCreated()) sheet_->ApplyLanguage();
  }

 private:
  std::unique_ptr<CVexaSetDlg> sheet_;
};

}  // namespace

std::unique_ptr<shell_windows::SettingsSheets> MakeSettingsSheets(shell_windows::MainWindowCalls& calls) {
  return std::make_unique<Sheets>(calls);
}

void RegisterSettingsSheets() { shell_windows::Windows().settings_sheets = &MakeSettingsSheets; }

}  // namespace devparams
