// "please select device": the groups and servers of the device tree, one server chosen by name.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "devices/store_tree.h"
#include "rt_dialog.h"
#include "vx/ui/image_list.h"
#include "vx/ui/tree_ctrl.h"

namespace local_files {

class CServersDlg : public vx::ui::CRTDialog {
 public:
  enum : int { kTemplateId = 410, kTree = 1457 };
  // stores: where ServerGroup.cfg is read (none: an empty tree); current: the name shown now.
  CServersDlg(devices::ClientStores* stores, std::u16string current, vx::ui::CWnd* parent = nullptr);
  std::string GetTemplateName() const override { return "IDD_DIALOG_SERVERS"; }
  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void OnOK() override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  // After OK: the chosen server's name (the current one unless a server was selected).
  const std::u16string& Chosen() const { return chosen_; }
  vx::ui::CTreeCtrl& Tree() { return tree_; }

 private:
  devices::ClientStores* stores_;
  std::u16string chosen_;
  devices::ServerTree servers_;
  vx::ui::CTreeCtrl tree_;
  std::unique_ptr<vx::ui::CImageList> images_;
};

void RegisterServersTemplate();

}  // namespace local_files
