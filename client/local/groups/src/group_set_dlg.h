// "Group Settings": the device tree of ServerGroup.cfg edited (groups, servers, cameras), the
// server form, and the devices the LAN search finds. The rules are GroupSetup's; this window
// shows its tree and forms and hands it what the operator does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client_base/menu.h"
#include "local_groups/found_devices.h"
#include "local_groups/group_setup.h"
#include "local_groups/lan_search.h"
#include "rt_dialog.h"
#include "simple_controls.h"
#include "ui_trees/trees.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/image_list.h"
#include "vx/ui/list_ctrl.h"

namespace local_groups {

// The group tree: item data is the model's node; a drop is the model's, and the tree is shown
// anew after it.
class CGroupTreeCtrl : public vx::ui::CDragTreeCtrl {
 public:
  static Node* NodeOf(const vx::ui::CTreeCtrl& tree, vx::ui::HTREEITEM item) {
    return item ? reinterpret_cast<Node*>(tree.GetItemData(item)) : nullptr;
  }
  vx::ui::BOOL CanDragItem(vx::ui::HTREEITEM item) override;
  vx::ui::BOOL CanAutoExpand(vx::ui::HTREEITEM item) override;
  vx::ui::BOOL CanDrop(vx::ui::HTREEITEM dragged, vx::ui::HTREEITEM target) override;
  vx::ui::BOOL OnDropItem(vx::ui::HTREEITEM dragged, vx::ui::HTREEITEM* parent, vx::ui::HTREEITEM* after) override;

  // A press and release on the label of the item that was selected already, without a drag.
  void OnLButtonDown(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnLButtonUp(vx::ui::UINT flags, vx::ui::CPoint point) override;

  // Set by the dialog: the drop, done on the model (true when it moved something), and a click
  // on the selected item's label.
  std::function<bool(Node* dragged, Node* target)> drop;
  std::function<void(vx::ui::HTREEITEM item)> label_click;

 private:
  vx::ui::HTREEITEM pressed_selected_ = 0;
};

class CGroupSetCameraDlg : public vx::ui::CRTDialog {
 public:
  enum : int { kTemplateId = 222, kName = 1137, kChannel = 1138, kTransport = 1140, kProhibited = 1136, kAudio = 1577 };
  CGroupSetCameraDlg(GroupSetup& setup, Node& camera, vx::ui::CWnd* parent = nullptr);
  std::string GetTemplateName() const override { return "IDD_GROUPSET_CAMERA_DLG"; }
  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  GroupSetup& setup_;
  Node& camera_;
  CameraForm form_;
  vx::ui::CEdit name_;
  vx::ui::CComboBox transport_;
};

class CGroupSetDlg : public vx::ui::CRTDialog {
 public:
  enum : int {
    kTemplateId = 224, kTree = 1115, kName = 1302, kAddress = 1275, kPort = 1129, kChannels = 1318,
    kInputs = 1143, kOutputs = 1144, kUser = 1140, kPassword = 1278, kType = 1550, kReverse = 1548,
    kViaRelay = 1577, kAdd = 1180, kInsert = 1549, kModify = 1181, kSearch = 1126, kProgress = 1370,
    kFound = 1234, kTakeFound = 1182, kNotice = 1459,
    // Ours: the labels the reverse connection disables, and the dial-in check it enables.
    kAddressLabel = 1591, kPortLabel = 1592, kDialInAny = 1593, kLabelEdit = 1594
  };
  enum : vx::u32 {
    kCmdAddGroup = 32821, kCmdInsertGroup = 32853, kCmdDeleteGroup = 32822, kCmdRenameGroup = 32823,
    kCmdDeleteDevice = 32825, kCmdSetupCamera = 32827
  };
  enum : vx::ui::UINT { kSearchTimer = 1001 };

  // select_id: the node selected at start (32 bytes), or null.
  CGroupSetDlg(devices::ClientStores& stores, SearchLibraries libraries, const char* select_id,
               vx::ui::CWnd* parent = nullptr);
  ~CGroupSetDlg() override;
  std::string GetTemplateName() const override { return "IDD_GROUPSET_DLG"; }
  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDestroy() override;
  void OnTimer(uintptr_t id) override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  bool Modified() const { return setup_ && setup_->Modified(); }
  // The group menu (sub-menu 0 of menu 212) for the node, its commands enabled as the node allows.
  vx::ui::MenuItem GroupMenu(const Node* node) const;
  void RunMenuCommand(vx::u32 command, Node* node);
  // Label editing of a group: an edit over its item, at most 17 characters; Enter, a click
  // elsewhere or OK ends it with its text, Escape without.
  void BeginGroupRename(Node* group);
  void EndLabelEdit(bool keep);
  vx::ui::CEdit* LabelEdit() { return label_edit_.get(); }
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  // The search's interval between rounds (tests shorten it).
  void SetSearchInterval(vx::u32 ms) { search_interval_ = ms; }

  ServerTree& Model() { return tree_; }
  CGroupTreeCtrl& Tree() { return tree_ctrl_; }
  vx::ui::CListCtrl& FoundRows() { return found_ctrl_; }
  const FoundList& Found() const { return found_; }
  vx::ui::CPercentProgressCtrl& Progress() { return progress_; }
  Node* Selected() const { return CGroupTreeCtrl::NodeOf(tree_ctrl_, tree_ctrl_.GetSelectedItem()); }
  vx::ui::HTREEITEM ItemOf(const Node* node) const;

 private:
  void EndGroupRename(Node* group, const std::u16string& text);
  void ShowTree(const Node* select);
  void ShowNode(Node* node);
  void ApplyCheckRules();
  ServerForm ReadForm() const;
  void ShowForm(const ServerForm& form);
  void OnServerButton(int id);
  void ShowCheck(const Check& check);
  void StartSearch();
  void TakeFound();
  void ListFound();
  void ShowCameraDialog(Node* camera);
  void ShowGroupMenu();
  int Ask(vx::u32 message);
  void Tell(vx::u32 message);

  devices::ClientStores& stores_;
  SearchLibraries libraries_;
  std::string select_id_;
  ServerTree tree_;
  std::unique_ptr<GroupSetup> setup_;
  std::unique_ptr<LanSearch> search_;
  vx::u32 search_interval_ = LanSearch::kInterval;
  FoundList found_;
  CGroupTreeCtrl tree_ctrl_;
  vx::ui::CEdit name_, address_, port_, channels_, inputs_, outputs_, user_, password_;
  vx::ui::CComboBox type_;
  vx::ui::CListCtrl found_ctrl_;
  vx::ui::CPercentProgressCtrl progress_;
  std::unique_ptr<vx::ui::CImageList> images_;
  vx::ui::CClearStatic notice_;
  std::unique_ptr<vx::ui::CEdit> label_edit_;
  Node* label_group_ = nullptr;
  bool showing_ = false;  // the tree is being filled: its selection changes are not the operator's
};

void RegisterGroupSetTemplates();

}  // namespace local_groups
