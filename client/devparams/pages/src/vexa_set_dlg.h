// The device family's settings sheet: a page bar with the fifteen pages in their fixed order,
// the unsaved-changes notice, "Save Changes" and "Close". Bound to one device at a time, held
// weakly: a device deleted under the open sheet leaves it with nothing to send to.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "dev_param_page.h"
#include "param_sheet.h"
#include "devparams/records.h"

namespace devparams {

class CVexaSetSystemDlg;
class CVexaSetMaintenanceDlg;

enum : int { kSheetTemplate = 144 };

class CVexaSetDlg : public CParamSheet {
 public:
  // forget: clears the main window's settings device.
  CVexaSetDlg(vx::ui::CWnd* parent, std::function<void()> forget);
  ~CVexaSetDlg() override;

  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  // Binds the sheet and its pages to the device and chooses the pages shown.
  void AttachDevice(const std::shared_ptr<devices::CDevice>& device) override;
  // The save command; false (told, the notice kept) when the device refused it.
  bool OnSaveParams();

  CDevParamPage& Page(int index) { return static_cast<CDevParamPage&>(CParamSheet::Page(index)); }
  CVexaSetSystemDlg& SystemPage() { return *system_; }
  CVexaSetMaintenanceDlg& MaintenancePage() { return *maintenance_; }

  // What the pages read of the binding.
  bool KindIs6() const { return kind_ == 6; }
  bool KindIs4Or6() const { return kind_ == 4 || kind_ == 6; }
  bool KindIs4To6() const { return kind_ >= 4 && kind_ <= 6; }
  int Rs232Ports() const { return rs232_; }
  int Rs485Ports() const { return rs485_; }
  const DeviceInfo& Info() const { return info_; }

  static constexpr int kPages = 15;

 protected:
  // The maintenance page's progress.
  void AfterPageWork() override;

 private:
  CVexaSetSystemDlg* system_ = nullptr;
  CVexaSetMaintenanceDlg* maintenance_ = nullptr;
  BOOL storage_ = vx::ui::FALSE;
  int kind_ = 0;
  int rs232_ = 0, rs485_ = 0;
  DeviceInfo info_{};
};

// The sheet's templates (the sheet, its pages) in the dialog registry.
void RegisterSheetTemplates();

}  // namespace devparams
