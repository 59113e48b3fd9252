// The electronic map window: a tool bar with its zoom box above a splitter holding the scene tree
// and the canvas. The view window is made hidden once and kept (it alone reacts to alarms); the
// edit window runs modally and saves the map when it closes after a change.
#pragma once

#include <memory>
#include <vector>

#include "elec_map/alarms.h"
#include "elec_map/commands.h"
#include "elec_map/popups.h"
#include "elec_map/scene_tree.h"
#include "map_views.h"
#include "panes/video_pane.h"
#include "rt_dialog.h"
#include "app_windows/windows_registry.h"
#include "simple_controls.h"
#include "ui_splitter/rt_splitter.h"
#include "client_base/menu.h"
#include "vx/ui/image_list.h"

namespace elec_map {

class CElecMapDlg;

// The pop-up's video area: the player draws into it; the connect thread's state messages go on
// to the pop-up.
class CPopupVideoArea : public vx::ui::CVideoArea {
 public:
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
};

// A camera's live pop-up, one window of the map's pool.
class CVideoDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 382;
  static constexpr int kWidth = 352, kHeight = 288;
  CVideoDlg(CElecMapDlg& map, int slot);
  ~CVideoDlg() override;
  std::string GetTemplateName() const override { return "IDD_DIALOG_VIDEO"; }

  void SetCamera(const PopupCamera& camera, const std::u16string& caption);
  // Asks the camera's device to show its channel here and starts its connect.
  void Open();
  // The connect thread's messages (wParam the device's id).
  void OnState(vx::ui::UINT message, vx::ui::WPARAM device, vx::ui::LPARAM state);

  int slot() const { return slot_; }
  const std::optional<PopupCamera>& camera() const { return camera_; }
  const std::u16string& StateText() const { return area_.GetText(); }
  CPopupVideoArea& area() { return area_; }
  const std::shared_ptr<devices::CDevice>& device() const { return device_; }

  vx::ui::BOOL OnInitDialog() override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void OnClose() override;
  void OnOK() override {}
  void OnCancel() override {}
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;

 private:
  CElecMapDlg& map_;
  int slot_;
  std::optional<PopupCamera> camera_;
  std::shared_ptr<devices::CDevice> device_;
  devices::DisplaySlot display_;
  CPopupVideoArea area_;
};

class CElecMapDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 175;
  enum : int { kToolBarId = 177, kMenuId = 225, kSplitterId = 0xE800, kTreeWidth = 120 };
  CElecMapDlg(app_windows::MainWindowCalls& calls, bool edit_mode, vx::ui::CWnd* parent = nullptr);
  ~CElecMapDlg() override;
  std::string GetTemplateName() const override { return "IDD_ELECMAP_DLG"; }

  void LoadSceneTree();
  void UpdateToolBar(int kind);
  void ShowZoom(int step, double factor);
  void UpdateHistoryTips();
  void DeleteScene(MapNode* scene);
  void PopupAlarm(int event, const std::u16string& server, int channel);
  void OpenCameraWindow(MapNode* entry);
  void ReleaseVideoWindow(CVideoDlg& window);

  bool edit_mode() const { return edit_mode_; }
  bool modified() const { return scenes_.modified(); }
  void SetModified() { scenes_.SetModified(); }
  SceneTree& scenes() { return scenes_; }
  CMyTreeView& tree() { return tree_; }
  CMyScrollView& canvas() { return canvas_; }
  vx::ui::CFlatToolBar& toolbar() { return toolbar_; }
  vx::ui::CComboBox& zoom_box() { return toolbar_.m_combo; }
  MapAlarmList& alarms() { return alarms_; }
  PopupPool& popups() { return pool_; }
  CVideoDlg* PopupWindow(int slot) const;
  app_windows::MainWindowCalls& calls() { return calls_; }
  NameById Names();
  // The map menu with every item greyed but those given.
  vx::ui::MenuItem MapMenu(const CommandSet& enabled) const;
  // The history's scene, if it still exists.
  bool ShowHistoryScene(const SceneId& id);

  vx::ui::BOOL OnInitDialog() override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void OnClose() override;
  void OnDestroy() override;
  void OnTimer(uintptr_t id) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void Layout();
  void BuildToolBar();
  void SetMouseMode(int command);
  void OnZoomBox();
  void OnHistoryMenu(int command);
  void OnNewScene(bool sub_scene);
  void OnChangePicture();
  void OnDeleteScene();
  void OnAddDevices(u32 kind);
  void OnDeleteDevice();
  void OnEditName();
  void OnMapSettings();
  void OnBlinkTimer();
  // The picture open dialog and the import; the new name, none when nothing was stored.
  std::optional<std::u16string> ImportPicture(std::u16string_view old_picture);
  void DestroyPopups();

  app_windows::MainWindowCalls& calls_;
  bool edit_mode_;
  bool initialised_ = false;
  SceneTree scenes_;
  devices::ServerTree no_devices_;
  vx::ui::CFlatToolBar toolbar_;
  vx::ui::CRTSplitterWnd splitter_;
  CMyTreeView tree_;
  CMyScrollView canvas_;
  vx::ui::CImageList images_;
  MapAlarmList alarms_;
  PopupPool pool_;
  std::vector<std::unique_ptr<CVideoDlg>> windows_;  // by slot
};

// The launchers the shell registry holds.
std::unique_ptr<app_windows::ElecMapWindow> MakeElecMapWindow(app_windows::MainWindowCalls& calls);
void RunMapEditor(app_windows::MainWindowCalls& calls);
// The view window behind what MakeElecMapWindow made (tests look inside).
CElecMapDlg* ViewMapDialog(app_windows::ElecMapWindow& window);
void RegisterElecMapTemplates();

}  // namespace elec_map
