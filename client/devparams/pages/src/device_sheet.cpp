/*
 * Creates and owns the two settings sheets, one for cameras and one for other devices, behind a
 * single interface for the main window. Both are made hidden at construction and shown again and
 * again for different devices, while releasing a device or changing the language goes to both.
 * RegisterSettingsSheets only stores the factory; the sheets come into being when it is called.
 */
#include "devparams/device_sheet.h"

#include <array>

#include "lumo_set_dlg.h"
#include "vexa_set_dlg.h"
#include "vx/ui/wnd.h"

namespace devparams {

using namespace vx::ui;

namespace {

class Sheets final : public app_windows::SettingsSheets {
 public:
  explicit Sheets(app_windows::MainWindowCalls& calls) {
    // The templates must be registered before CreatePage builds windows from them.
    RegisterSheetTemplates();
    RegisterCameraSheetTemplates();
    // Made hidden once, with the main window as parent.
    CWnd* main = CWnd::FromHandle(calls.MainWindow());
    // The callbacks hold calls by reference, so it must outlive the sheets.
    sheet_ = std::make_unique<CVexaSetDlg>(main, [&calls] { calls.ForgetSettingsDevice(); });
    camera_ = std::make_unique<CLumoSetDlg>(main, [&calls] { calls.ForgetSettingsDevice(); });
    for (CParamSheet* s : Both()) {
      s->CreatePage(main);
      s->ShowWindow(SW_HIDE);
    }
  }
  ~Sheets() override {
    // Windows are destroyed while the sheet objects still exist; the unique_ptr members free those
    // afterwards.
    for (CParamSheet* s : Both())
      if (s->IsCreated()) s->DestroyWindow();
  }

  vx::WindowId Show(const std::shared_ptr<devices::CDevice>& device, devices::SettingsSheet kind,
                    bool unsaved) override {
    // The cast gives both branches the common base type; any kind other than kCamera gets the
    // general sheet.
    CParamSheet* s = kind == devices::SettingsSheet::kCamera ? static_cast<CParamSheet*>(camera_.get())
                                                              : sheet_.get();
    if (!device || !s->IsCreated()) return 0;
    s->ShowForDevice(device, unsaved);
    return s->GetSafeHwnd();
  }
  void ReleaseDevice() override {
    for (CParamSheet* s : Both()) s->ReleaseDevice();
  }
  void ApplyLanguage() override {
    for (CParamSheet* s : Both())
      if (s->IsCreated()) s->ApplyLanguage();
  }

 private:
  std::array<CParamSheet*, 2> Both() { return {sheet_.get(), camera_.get()}; }
  std::unique_ptr<CVexaSetDlg> sheet_;
  std::unique_ptr<CLumoSetDlg> camera_;
};

}  // namespace

std::unique_ptr<app_windows::SettingsSheets> MakeSettingsSheets(app_windows::MainWindowCalls& calls) {
  return std::make_unique<Sheets>(calls);
}

void RegisterSettingsSheets() { app_windows::Windows().settings_sheets = &MakeSettingsSheets; }

}  // namespace devparams
