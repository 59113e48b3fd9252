// The device selection dialog: a check tree of the cameras, alarm inputs or alarm outputs that no
// scene shows yet; OK adds the checked ones to the selected scene (or the scene of a selected
// device), Cancel changes nothing.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "elec_map/scene_tree.h"
#include "rt_dialog.h"
#include "ui_trees/trees.h"
#include "vx/ui/image_list.h"

namespace elec_map {

class CMapSetDeviceDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 233;
  enum : int { kCheckTree = 1156 };
  // kind: 2 cameras, 3 alarm inputs, 4 alarm outputs; selected: the scene tree's selection.
  CMapSetDeviceDlg(u32 kind, SceneTree& scenes, MapNode* selected, devices::ClientStores& stores,
                   NameById names, vx::ui::CWnd* parent = nullptr);
  std::string GetTemplateName() const override { return "IDD_MAPSET_DEVICE_DLG"; }

  vx::ui::BOOL OnInitDialog() override;
  void OnOK() override;

  // The entries OK added, in order: the canvas gives each its icon.
  const std::vector<MapNode*>& added() const { return added_; }
  vx::ui::CCheckTreeCtrl& tree() { return tree_; }
  // The check tree's item of a device picker node; 0 when it is not shown.
  vx::ui::HTREEITEM ItemOf(const ServerNode& node) const;

 private:
  void BindControls() override { Bind(kCheckTree, tree_); }
  void Fill(const std::vector<std::unique_ptr<ServerNode>>& nodes, vx::ui::HTREEITEM parent);

  u32 kind_;
  SceneTree& scenes_;
  MapNode* selected_;
  devices::ClientStores& stores_;
  NameById names_;
  devices::ServerTree picker_;
  std::map<const ServerNode*, vx::ui::HTREEITEM> items_;
  std::vector<MapNode*> added_;
  vx::ui::CCheckTreeCtrl tree_;
  vx::ui::CImageList states_, images_;
};

void RegisterMapSetDeviceTemplate();

}  // namespace elec_map
