// The device family's settings sheet: a page bar with the fifteen pages in their fixed order,
// the unsaved-changes notice, "Save Changes" and "Close". Bound to one device at a time, held
// weakly: a device deleted under the open sheet leaves it with nothing to send to.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "dev_param_page.h"
#include "page_bar.h"
#include "rt_dialog.h"
#include "simple_controls.h"
#include "devparams/records.h"

namespace devparams {

class CVexaSetSystemDlg;
class CVexaSetMaintenanceDlg;

enum : int {
  kSheetTemplate = 144,
  kFrame = 1057,
  kSaveButton = 1134,
  kNotice = 1356,
  kPageBarId = 1058,
};
enum : vx::u32 { kNoticeSaved = 434, kNoticeUnsaved = 435 };

class CVexaSetDlg : public vx::ui::CRTDialog {
 public:
  // forget: clears the main window's settings device.
  CVexaSetDlg(vx::ui::CWnd* parent, std::function<void()> forget);
  ~CVexaSetDlg() override;

  std::string GetTemplateName() const override { return "IDD_VEXASET_DLG"; }
  static std::u16string ProgramTitle() { return u"VexaImageClient"; }
  BOOL CreatePage(vx::ui::CWnd* parent);

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnShowWindow(BOOL show, UINT status) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void ApplyLanguage() override;

  // Binds the sheet and its pages to the device and chooses the pages shown.
  void AttachDevice(const std::shared_ptr<devices::CDevice>& device);
  void SetModified(BOOL modified);
  BOOL IsModified() const { return modified_; }
  // The save command; false (told, the notice kept) when the device refused it.
  bool OnSaveParams();
  // Ends the current page's work, forgets the main window's settings device, resets the
  // maintenance page's progress.
  void EndPageWork();
  // Ends the page work and lets go of the device (the main window closes).
  void ReleaseDevice();
  // The bar's first page becomes current (it loads when it was not current already).
  void SelectFirstPage();
  // As the device's ShowSettingsSheet has it: bound, the first page, the device's notice,
  // shown. A sheet open already shows the new device's records at once.
  void ShowForDevice(const std::shared_ptr<devices::CDevice>& device, bool unsaved);

  vx::ui::CPageBar& PageBar() { return bar_; }
  CDevParamPage& Page(int index) { return *pages_[std::size_t(index)]; }
  CVexaSetSystemDlg& SystemPage() { return *system_; }
  CVexaSetMaintenanceDlg& MaintenancePage() { return *maintenance_; }
  std::u16string NoticeText() const { return GetDlgItemText(kNotice); }
  COLORREF NoticeColour() const { return notice_.GetTextColor(); }
  std::shared_ptr<devices::CDevice> Device() const { return device_.lock(); }

  // What the pages read of the binding.
  bool KindIs6() const { return kind_ == 6; }
  bool KindIs4Or6() const { return kind_ == 4 || kind_ == 6; }
  bool KindIs4To6() const { return kind_ >= 4 && kind_ <= 6; }
  int Rs232Ports() const { return rs232_; }
  int Rs485Ports() const { return rs485_; }
  const DeviceInfo& Info() const { return info_; }

  // Requests the pages' reads took (for the benchmark).
  void CountRoundTrips(int n) { round_trips_ += n; }
  long RoundTrips() const { return round_trips_; }

  static constexpr int kPages = 15;

 protected:
  void BindControls() override;

 private:
  void LoadCurrentPage();
  void LayoutPages();
  void ShowPage(int index, bool show);

  std::function<void()> forget_;
  std::array<std::unique_ptr<CDevParamPage>, kPages> pages_;
  CVexaSetSystemDlg* system_ = nullptr;
  CVexaSetMaintenanceDlg* maintenance_ = nullptr;
  vx::ui::CPageBar bar_;
  vx::ui::CClearStatic notice_;
  std::weak_ptr<devices::CDevice> device_;
  BOOL modified_ = vx::ui::FALSE;
  BOOL storage_ = vx::ui::FALSE;
  int kind_ = 0;
  int rs232_ = 0, rs485_ = 0;
  DeviceInfo info_{};
  long round_trips_ = 0;
  bool select_loaded_ = false;
  vx::ui::CWnd* parent_ = nullptr;
};

// The sheet's templates (the sheet, its pages) in the dialog registry.
void RegisterSheetTemplates();

}  // namespace devparams
