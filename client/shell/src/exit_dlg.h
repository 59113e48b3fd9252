// The closing dialog ("Closing", "Please wait....", a progress bar) shown while the devices are
// deleted, and the borderless full-screen window that hosts the wall in full-screen mode.
#pragma once

#include "rt_dialog.h"
#include "vx/ui/common_controls.h"

namespace shell {

class CExitDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 407;
  CExitDlg() : CRTDialog(kTemplateId) {}
  std::string GetTemplateName() const override { return "IDD_DIALOG_EXIT"; }
  void BindControls() override { Bind(1441, progress_); }
  void SetRange(int n);
  void Step();
  int Position() const { return progress_.GetPos(); }
  int Upper() const;

 private:
  vx::ui::CProgressCtrl progress_;
};

class CFullScreenDlg : public vx::ui::CDialog {
 public:
  static constexpr int kTemplateId = 258;
  CFullScreenDlg() : CDialog(kTemplateId) {}
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
};

void RegisterExitTemplates();

}  // namespace shell
