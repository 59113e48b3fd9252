// The left panel of the main window: the logo and disk panel pictures, the disk values (record
// disk, free space, free percent, current group) and below them the tab sheet with the "Groups"
// page (the device tree) and the "Control" page (PTZ and outputs). Private to client/shell/src.
#pragma once

#include <functional>
#include <string>

#include "control_dlg.h"
#include "group_dlg.h"
#include "rt_dialog.h"
#include "rt_picture.h"
#include "simple_controls.h"

namespace shell {

// "12,345 M": MB with "," between groups of three digits.
std::u16string FreeSpaceText(vx::u64 free_mb);
// "%0.1f%%" of free / total; empty when total is 0 (the percentage of nothing is no number).
std::u16string FreePercentText(vx::u64 free_mb, vx::u64 total_mb);

class CLeftDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 205;
  static constexpr int kTabs = 1112;
  static constexpr uintptr_t kTimerDisk = 101;
  // The placeholders whose heights size the two pictures.
  static constexpr int kLogoPlace = 1107, kDiskPlace = 1099;
  static constexpr vx::u32 kLogoPicture = 402, kDiskPicture = 376;

  explicit CLeftDlg(vx::ui::CWnd* main) : CRTDialog(kTemplateId), control(main) {}
  std::string GetTemplateName() const override { return "IDD_DIALOG_LEFT"; }
  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void OnPaint(vx::ui::CDC& dc) override;
  void OnTimer(uintptr_t id) override;
  void OnDestroy() override;

  // Timer 101: the record disk the client last built a path on, its free space and percentage.
  void RefreshDiskValues();
  // "Current group:": the page name, or string 277 "None" when empty.
  void ShowCurrentGroup(const std::u16string& name);

  // The value beside label 1352 ("Disk:"), 1353, 1354 or 1355.
  std::u16string ValueText(int label) const;
  // Top of the area below the two pictures.
  int PicturesBottom() const { return logo_height_ + disk_height_; }

  vx::ui::CTabSheet tabs;
  CGroupDlg group;
  CControlDlg control;
  // The record disk's letter, 0 before any path was built.
  std::function<char()> current_disk;

 private:
  static constexpr int kLabels[4] = {1352, 1353, 1354, 1355};
  // Each label at least as wide as its text, its value 5 pixels right of it.
  void FitLabels();
  void PlaceValues(int cx);
  // The labels and their values, white over the disk picture.
  vx::ui::CClearStatic labels_[4], values_[4];
  // Their font, grown with the skin.
  vx::ui::CFont text_font_;
  // The two JPEG skin pictures (the bitmap cache reads BMP files only).
  vx::ui::CRTPicture logo_, disk_;
  int logo_height_ = 0, disk_height_ = 0;
  char shown_letter_ = 0;
  std::u16string group_;
  bool initialised_ = false;
};

void RegisterLeftTemplate();

}  // namespace shell
