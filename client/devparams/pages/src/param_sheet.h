// What both families' settings sheets share: the page bar over the frame with one page shown at
// a time, the unsaved-changes notice, the device held weakly, the binding order of a show (bind,
// first page, notice, shown; an open sheet reloads its current page) and the end of page work on
// close.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_bar.h"
#include "rt_dialog.h"
#include "simple_controls.h"
#include "devices/device.h"

namespace devparams {

class CSheetPage;

enum : int {
  kFrame = 1057,
  kSaveButton = 1134,
  kNotice = 1356,
  kPageBarId = 1058,
};
enum : vx::u32 { kNoticeSaved = 434, kNoticeUnsaved = 435 };

// A page's template in either sheet: a child of the page size with its status line.
vx::ui::DialogTemplate SheetPageTemplate(int id, const char* name);
// A sheet's own template: the page frame, the notice, Save Changes (hidden where the pages apply
// at once) and Close.
vx::ui::DialogTemplate SheetTemplate(int id, bool save_shown);

class CParamSheet : public vx::ui::CRTDialog {
 public:
  // forget: clears the main window's settings device.
  CParamSheet(int template_id, vx::ui::CWnd* parent, std::function<void()> forget);
  ~CParamSheet() override;

  std::string GetTemplateName() const override { return "IDD_VEXASET_DLG"; }
  static std::u16string ProgramTitle() { return u"VexaImageClient"; }
  vx::ui::BOOL CreatePage(vx::ui::CWnd* parent);

  vx::ui::BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnShowWindow(vx::ui::BOOL show, vx::ui::UINT status) override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void ApplyLanguage() override;

  // Binds the sheet and its pages to the device (the family's sheet chooses its pages).
  virtual void AttachDevice(const std::shared_ptr<devices::CDevice>& device);
  void SetModified(vx::ui::BOOL modified);
  vx::ui::BOOL IsModified() const { return modified_; }
  // Ends the current page's work, forgets the main window's settings device, resets what the
  // family's sheet resets.
  void EndPageWork();
  // Ends the page work and lets go of the device (the main window closes).
  void ReleaseDevice();
  // The bar's first page becomes current (it loads when it was not current already).
  void SelectFirstPage();
  // As the device's ShowSettingsSheet has it: bound, the first page, the device's notice,
  // shown. A sheet open already shows the new device's records at once.
  void ShowForDevice(const std::shared_ptr<devices::CDevice>& device, bool unsaved);

  vx::ui::CPageBar& PageBar() { return bar_; }
  CSheetPage& Page(int index) { return *pages_[std::size_t(index)]; }
  int PageCount() const { return int(pages_.size()); }
  std::u16string NoticeText() const { return GetDlgItemText(kNotice); }
  vx::ui::COLORREF NoticeColour() const { return notice_.GetTextColor(); }
  std::shared_ptr<devices::CDevice> Device() const { return device_.lock(); }

  // Requests the pages' reads took (for the benchmark).
  void CountRoundTrips(int n) { round_trips_ += n; }
  long RoundTrips() const { return round_trips_; }

 protected:
  void BindControls() override;
  // Destroys the pages and the window while the family's sheet is whole (its destructor).
  void DestroyPages();
  // What the family's sheet resets after the current page ended its work.
  virtual void AfterPageWork() {}
  void ShowPage(int index, bool show);
  void LoadCurrentPage();
  // The pages in page-bar order, made by the family's sheet.
  std::vector<std::unique_ptr<CSheetPage>> pages_;
  std::weak_ptr<devices::CDevice> device_;

 private:
  void LayoutPages();
  void GrowForPages();

  std::function<void()> forget_;
  vx::ui::CPageBar bar_;
  vx::ui::CClearStatic notice_;
  vx::ui::BOOL modified_ = vx::ui::FALSE;
  long round_trips_ = 0;
  bool select_loaded_ = false;
  bool placed_ = false;  // centred once, on the first show
};

}  // namespace devparams
