// The "Groups" page of the left panel: the device tree and the "Show server address" box. The
// main window handles the tree's notifications through the callbacks.
#pragma once

#include <functional>

#include "rt_dialog.h"
#include "ui_trees/trees.h"

namespace shell {

class CGroupDlg : public vx::ui::CParamPageDlg {
 public:
  static constexpr int kTemplateId = 206, kTree = 1115, kShowAddress = 1372;
  CGroupDlg() : CParamPageDlg(kTemplateId) {}
  std::string GetTemplateName() const override { return "IDD_GROUP_DLG"; }
  void BindControls() override { Bind(kTree, tree); }
  vx::ui::BOOL OnInitDialog() override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  bool ShowAddress() const;
  void SetShowAddress(bool on);
  // Selects the item without the selection's notice to the main window.
  void SelectTreeItem(vx::ui::HTREEITEM item);

  vx::ui::CRTTreeCtrl tree;
  std::function<void()> on_double_click;
  std::function<void(vx::ui::CPoint screen)> on_right_click;
  std::function<void(vx::ui::HTREEITEM item)> on_selection;
  std::function<void(bool on)> on_show_address;

 private:
  bool initialised_ = false;
  bool notify_selection_ = true;
};

void RegisterGroupTemplate();

}  // namespace shell
