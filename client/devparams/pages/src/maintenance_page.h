// The "MAINTENANCE" page of both sheets: reboot, factory defaults and the upgrade with its
// progress; the camera's also chooses firmware or web pages and backs its settings up into a
// file and restores them. The library reports progress on its own thread: each report is copied
// and posted to the page, never waited for; reports of an upgrade that ended, or of a page that
// is gone, are dropped.
#pragma once

#include "dev_param_page.h"
#include "devparams/maintenance_model.h"
#include "simple_controls.h"

namespace devparams {

class CLumoSetDlg;

// What a sheet's maintenance page sends and offers.
struct MaintenanceKind {
  vx::u32 reboot, factory;  // the command codes
  bool camera;              // the upgrade kind and the settings backup
};

// The page's template items for its kind, added to the sheet's page template.
void RegisterMaintenanceTemplate(vx::ui::DialogTemplate base, const MaintenanceKind& kind);

class CMaintenancePage : public CSheetPage {
 public:
  enum : int {
    kReboot = 1136,
    kRestore = 1063,
    kBrowse = 1104,
    kUpgrade = 1133,
    kPath = 1130,
    kFileLabel = 1306,
    kFileBar = 1321,
    kTotalBar = 1322,
    kUpgradeStatus = 1323,
    kFirmware = 1575,
    kWebPages = 1576,
    kSettingsPath = 1131,
    kBrowseSettings = 1105,
    kBackup = 1623,
    kRestoreSettings = 1624,
  };
  // The posted report: wParam the upgrade's number, lParam the copied report.
  static constexpr UINT kMsgUpgradeReport = vx::ui::WM_USER + 1470;

  CMaintenancePage(int template_id, CParamSheet& sheet, MaintenanceKind kind);
  ~CMaintenancePage() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  void OnReboot();
  void OnRestoreDefaults();
  void OnBrowse();
  void OnUpgrade();
  void OnUpgradeProgress(const UpgradeReport& report);
  void ResetProgress();
  // The camera's settings: into a file chosen first, and back from the file named.
  void OnBrowseSettings();
  void OnBackup();
  void OnRestoreSettings();

  bool Upgrading() const { return upgrade_ != 0; }
  int FileBar() const { return file_bar_.GetPos(); }
  int TotalBar() const { return total_bar_.GetPos(); }

 protected:
  void BindControls() override;

 private:
  static void UpgradeCallback(VEXANET_HANDLE server, const VEXANET_UPGRADEPROGRESS* progress,
                              std::uintptr_t user);
  // The narrow path of an edit (at most 259 bytes); false when it is empty or cannot be.
  bool NarrowPath(int id, std::string& path);
  // The file filter of the page's dialogs.
  std::u16string SettingsFilter() const;
  // A failed backup or restore in the status line, with the library's text and code.
  void NoteResult(int result, const char* what, vx::u32 text);
  MaintenanceKind kind_;
  vx::ui::CPercentProgressCtrl file_bar_, total_bar_;
  std::uintptr_t upgrade_ = 0;  // the running upgrade's number; 0 none
};

class CVexaSetMaintenanceDlg : public CMaintenancePage {
 public:
  explicit CVexaSetMaintenanceDlg(CVexaSetDlg& sheet);
};

class CLumoSetMaintenanceDlg : public CMaintenancePage {
 public:
  explicit CLumoSetMaintenanceDlg(CLumoSetDlg& sheet);
};

// The kinds of the two sheets.
inline constexpr MaintenanceKind kDeviceMaintenance{0x100F3, 0x100F2, false};
inline constexpr MaintenanceKind kCameraMaintenance{0x1014, 0x1013, true};

}  // namespace devparams
