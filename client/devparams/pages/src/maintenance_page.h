// The "MAINTENANCE" page: reboot, factory defaults and the firmware upgrade with its progress.
// The library reports progress on its own thread: each report is copied and posted to the page,
// never waited for; reports of an upgrade that ended, or of a page that is gone, are dropped.
#pragma once

#include "dev_param_page.h"
#include "devparams/maintenance_model.h"
#include "simple_controls.h"

namespace devparams {

void RegisterMaintenanceTemplate(vx::ui::DialogTemplate base);

class CVexaSetMaintenanceDlg : public CDevParamPage {
 public:
  enum : int {
    kReboot = 1136, kRestore = 1063, kBrowse = 1104, kUpgrade = 1133, kPath = 1130,
    kFileLabel = 1306, kFileBar = 1321, kTotalBar = 1322, kUpgradeStatus = 1323,
  };
  // The posted report: wParam the upgrade's number, lParam the copied report.
  static constexpr UINT kMsgUpgradeReport = vx::ui::WM_USER + 1470;

  explicit CVexaSetMaintenanceDlg(CVexaSetDlg& sheet);
  ~CVexaSetMaintenanceDlg() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  void OnReboot();
  void OnRestoreDefaults();
  void OnBrowse();
  void OnUpgrade();
  void OnUpgradeProgress(const UpgradeReport& report);
  void ResetProgress();

  bool Upgrading() const { return upgrade_ != 0; }
  int FileBar() const { return file_bar_.GetPos(); }
  int TotalBar() const { return total_bar_.GetPos(); }

 protected:
  void BindControls() override;

 private:
  static void UpgradeCallback(VEXANET_HANDLE server, const VEXANET_UPGRADEPROGRESS* progress,
                              std::uintptr_t user);
  vx::ui::CPercentProgressCtrl file_bar_, total_bar_;
  std::uintptr_t upgrade_ = 0;  // the running upgrade's number; 0 none
};

}  // namespace devparams
