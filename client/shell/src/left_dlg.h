// The left panel: the tab sheet with the "Groups" page (the device tree) and the "Control" page
// (PTZ and outputs). Private to client/shell/src.
#pragma once

#include <memory>

#include "control_dlg.h"
#include "group_dlg.h"
#include "rt_dialog.h"

namespace shell {

class CLeftDlg : public vx::ui::CRTDialog {
 public:
  explicit CLeftDlg(vx::ui::CWnd* main);
  std::string GetTemplateName() const override { return "IDD_DIALOG_LEFT"; }
  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void ApplyLanguage() override;

  vx::ui::CTabSheet tabs;
  CGroupDlg group;
  CControlDlg control;

 private:
  bool initialised_ = false;
};

}  // namespace shell
