// The client's main window: the skin background and buttons, the left panel with the device
// tree, the login at start, and the closing order. Its parts keep their own state: the wall's
// pane windows and layout (video_wall.h) over its table (pane_table.h), the live path from the panes to the
// device objects (live_path.h), the tree panel's model (tree_panel.h), the control panel's glue
// and its PTZ buttons (control_panel.h, ptz_part.h), the cycle pages and preset cycles
// (cycle_pages.h, preset_cycles.h), the alarm path (alarm_part.h), the services (services.h)
// and the workers (workers_part.h).
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_tree.h"
#include "tree_panel.h"
#include "exit_dlg.h"
#include "login_dlg.h"
#include "cycle_pages.h"
#include "preset_cycle_dlg.h"
#include "preset_cycles.h"
#include "control_panel.h"
#include "live_path.h"
#include "pane_table.h"
#include "video_wall.h"
#include "client_base/menu.h"
#include "devices/device.h"
#include "devices/record_service_host.h"
#include "devices/relay_service_host.h"
#include "devices/stores.h"
#include "panes/video_pane.h"
#include "recording/local_recorder.h"
#include "recording/record_folders.h"
#include "rt_dialog.h"
#include "settings/local_settings.h"
#include "shell_login/login.h"
#include "shell_workers/worker_threads.h"
#include "app_windows/windows_registry.h"
#include "skin_background.h"
#include "vx/sound.h"
#include "ui_trees/trees.h"
#include "wall.h"

namespace vx::ui {
class CRTBitmapButton;
class CRTSkinSlider;
class CRTToolTip;
class CStatic;
class CRTPictureLabel;
}

namespace shell {

class ShellHost;
class MainWindowBridge;
class CLeftDlg;
class CControlDlg;
class CGroupDlg;
class CAlarmInfoDlg;
class AlarmPart;
class WorkersPart;
class ShellServices;
class DialogCycleWall;
class DialogLivePanes;
class DialogControlHost;

// What the main window needs from outside (tests replace parts).
struct ShellOptions {
  std::string program_folder;  // ends in '/'
  std::string net_library = "libVexaNetClient.so";
  std::string relay_library = "libRelayHubSDK.so";
  std::string camera_library = "libLumoNetClientSDK.so";
  std::string record_library = "libVaultClientSDK.so";  // the remote files' record server
  // The alarm window's sound output (the sound device when null).
  vx::SoundBackend* alarm_sound = nullptr;
  // Certificates the alarm mails trust instead of the system's (empty: the system's).
  std::string mail_ca_file;
  // The clocks the workers wait on.
  shell_workers::WorkerClocks worker_clocks;
  // The devices' clock (their data times, waits and reconnects); the system's when null.
  vx::Clock* device_clock = nullptr;
};

class CVexaImageClientDlg : public vx::ui::CRTDialog, public vx::ui::PaneOwner, public vx::ui::WallDropTarget {
 public:
  static constexpr int kTemplateId = 102;
  explicit CVexaImageClientDlg(ShellOptions options);
  ~CVexaImageClientDlg() override;
  std::string GetTemplateName() const override { return "IDD_VEXAIMAGECLIENT_DIALOG"; }

  vx::ui::BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  void OnPaint(vx::ui::CDC& dc) override;
  vx::ui::BOOL OnEraseBkgnd(vx::ui::CDC& dc) override;
  void OnTimer(uintptr_t id) override;
  void OnClose() override;
  void OnDestroy() override;
  vx::ui::BOOL DestroyWindow() override;
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  // PaneOwner
  std::u16string PaneCaption(vx::ui::CVideoPaneDlg& pane) override;
  int SetPaneState(vx::ui::CVideoPaneDlg& pane, int index, int value) override;

  // The wall.
  void SetLayout(int count, bool store);
  void SelectPane(int index);
  void UpdateButtonsForPane(int index);
  // Button 901 as Login (picture 191, tip 159) or Cancel login (403, tip 374); a running cycle
  // leaves it as it is.
  void ShowLoginButton(bool cancel);
  void AssignNodeToPane(Node* node);
  void LoadWindowSetting();
  // Fills the tree again from ServerGroup.cfg and points every pane at its new node (a pane
  // whose channel is gone is emptied); devices of servers that changed are deleted.
  void ReloadDeviceTree();
  void SaveWindowSetting();
  // Whether the tree could not read ServerGroup.cfg cleanly, so a pane keeps a channel the tree
  // lacks; the operator is told once per cause.
  bool KeepsUnknownChannels() const;
  void TellStoreProblem();
  // The node's channel into the target pane: a live stream moves without a new link; talk,
  // sound and the preset cycle go with it.
  void MovePaneAssignment(Node* node, int target);
  void DeletePreviewWindow(int index);
  void RemoveNodeFromPanes(Node* node);
  // Stops a running cycle; the pane that shows the channel, or none.
  vx::ui::CVideoPaneDlg* FindPaneOfChannel(const char* server_id, int channel);
  // The live path from the panes to the devices, and the control panel's glue.
  LivePath& Live() { return *live_; }
  ControlPanelPart& Control() { return *control_; }
  // The server's device leaves every pane and the tree and is deleted; panes keep their channel.
  void LogoutNode(Node* node);
  int GetPaneState(int pane, int index);
  // Pane commands on a pane's channel. CaptureSnapshot: 0 when the picture file was written.
  int CaptureSnapshot(int index);
  void StartManualRecord(Node* node);
  void StopManualRecord(Node* node);
  void ToggleManualRecord(int index);
  void ToggleSound(int index);
  // The volume slider's position (0..100; larger ones are ignored) to the selected pane.
  void ApplyVolume(vx::u32 position);
  void ToggleTalk(int index);
  int TalkingPane() const { return talk_pane_; }
  bool SoundOff() const { return sound_off_; }
  // The [GENERAL] BufferCount saved: every open stream's player takes it.
  void ApplyBufferCount(int count);

  // Cycle pages (CycleSet.cfg) and the panes' preset cycles (PresetCycle.cfg).
  int LoadCycleSets();
  CyclePages& Cycles() { return *cycles_; }
  // The pane's channel's preset cycle (none on an empty pane or while closing).
  void StartPanePresetCycle(int pane);
  PresetCycles& Presets() { return *presets_; }
  std::u16string GetPaneCaption(int pane);

  // The services, for the local settings pages after they saved: TransSet.cfg read again (with
  // restart, [TRANSSET] too, and the relay service started when EnableTrans is on, else
  // stopped); with apply, [VAULTSERVERSET] read again and the record service started when
  // EnableVaultServer is on, else stopped.
  void ReloadTransSet(bool restart);
  void ApplyVaultServerSet(bool apply);
  // The alarm path (made at start-up): the alarm window, alarm recording, Clear Alarm.
  AlarmPart& Alarms() { return *alarms_; }
  CAlarmInfoDlg* AlarmWindow() const;
  // The workers' lists and settings, read again after their settings pages saved.
  void ReloadScheduleRec();
  void ReloadEmailSet();
  void ApplyPrerecordToDevices();
  // Started at every login; stopped (with a running cycle) before every logout.
  void StartWorkerThreads();
  void StopWorkerThreads();
  // The workers, their mail queue and the device threads' mail calls.
  WorkersPart& Workers() { return *workers_; }
  // The other windows (their launchers registered in the windows registry).
  void OpenElecMap(bool edit);
  void RunGroupSetup(Node* node);
  void RunLocalSettings();
  // The settings a local settings page saved, taken whole on the UI thread.
  void ApplyLocalSettings(const settings::LocalSettings& s);
  void RunLogView();
  // The remote files of the node's server (none for a group or no node).
  void RunRemoteFiles(Node* node);
  // The node's device becomes the settings device and shows its family's sheet.
  void ShowNodeSettings(Node* node);
  // The program folder's stand-alone player, without arguments.
  void StartPlayer();
  vx::WindowId ShowSheetOf(devices::CDevice& device, devices::SettingsSheet sheet, bool unsaved);
  app_windows::ElecMapWindow* ElecMap() const { return elec_map_.get(); }
  CGroupDlg& GroupPage();
  CControlDlg& ControlPage();
  vx::ui::CTabSheet& LeftTabs();

  // Commands: the channel menu of a pane and of a tree node, the control panel's buttons.
  void PrepareChannelMenu(int pane, vx::ui::MenuItem& menu);
  // The pane's menu at the screen point (the pane selects itself first).
  void ShowPaneMenu(int pane, vx::ui::CPoint at);
  void PrepareTreeMenu(Node* node, vx::ui::MenuItem& menu);
  void ShowTreeMenu(Node* node, vx::ui::CPoint at);
  void OnChannelCommand(int command, int pane);
  void OnTreeCommand(int command, Node* node);
  void SetAlarmWatch(Node* node, bool on);
  // The cycle pages' editor (refused while cycling).
  void RunCycleAssign();
  // The window menu of the title area (no Move, Size, Maximise; About at the end).
  vx::ui::MenuItem WindowMenu() const;
  void ShowWindowMenu(vx::ui::CPoint at);
  // The relay and record services (made at start-up).
  ShellServices* Services() const { return services_.get(); }
  // Local recording: the record disks and the recorder, made at start-up, kept past the devices.
  recording::RecordDisks* Disks() const { return disks_.get(); }
  recording::LocalRecorder* Recorder() const { return recorder_.get(); }
  CLeftDlg* LeftPanel() const { return left_.get(); }

  // The wall: its panes, their table and layout; full screen puts the panes over the whole
  // screen, above the left panel and the buttons.
  VideoWall& Wall() { return wall_; }
  // The skin's title area (client coordinates): the only place that drags the window.
  vx::ui::CRect TitleArea() const;
  bool LoggedIn() const { return logged_in_; }
  bool Closing() const { return closing_; }
  DeviceTree& Tree() { return *tree_; }
  vx::ui::CRTTreeCtrl* DeviceTreeCtrl() const { return device_tree_ctrl_; }
  // A camera dragged from the tree: the pane under the point (client coordinates) shows it.
  vx::ui::CWnd* WallWindow() override;
  bool IsCameraNode(vx::ui::LPARAM data) override;
  void DropNodeOnPane(vx::ui::CPoint point, vx::ui::LPARAM data) override;
  CExitDlg* ExitDialog() const { return exit_dlg_.get(); }
  // The closing dialog's last position and range (tests read it).
  std::pair<int, int> closing_progress{-1, -1};
  vx::ui::CRTBitmapButton* Button(int id) const;
  vx::ui::CRTToolTip* Tips() const { return tips_.get(); }
  const settings::LocalSettings& Settings() const { return settings_; }
  const devices::u8* Rights() const { return rights_; }
  shell_login::LoginLogic& Login() { return *login_; }
  devices::ClientStores& Stores() { return *stores_; }
  std::u16string LoggedInUser() const { return login_user_; }
  // Closing by a signal: no quit dialog, the action is "Close".
  bool close_without_asking = false;
  // A signal's close: a login dialog that is open is cancelled first.
  void RequestClose();

 private:
  friend class ShellHost;
  friend class MainWindowBridge;
  friend class DialogCycleWall;
  friend class DialogLivePanes;
  friend class DialogControlHost;
  void OnTreeSelection(vx::ui::HTREEITEM item);
  bool InTitleArea(vx::ui::CPoint screen);
  void OnPageCommand(int command);
  // Whether the operator has the right; a command refused for the lack of it says so here, once.
  bool PermitOrSay(devices::UserRight right);
  // The record and capture commands of the menus, one refusal for a page command.
  bool PermitsCommand(int command);
  void GrayPageItemsByRights(vx::ui::MenuItem& menu);
  // The pane menu's Full Screen and the current layout checked.
  void CheckViewItems(vx::ui::MenuItem& menu) const;
  void CreateElecMap();
  void CreateSettingsSheets();
  void ReapPlayers();
  void ReleaseSheets();
  void OnLoginTimer();
  bool RunLoginDialog(bool quit_mode, int* action);
  void StartLoggedIn(bool first);
  void EnableButtonsByRights();
  void CreateSkinButtons();
  void CreateLeftPanel();
  void ConnectOnStart();
  void OnTreeDoubleClick(Node* node);
  void ConnectFromTree();
  void FillChannelNames();
  void OnButton(int id);
  void OnTreeState(devices::TreeItem item, int state);
  // The panes stop and let go of the tree's nodes (before the nodes go with their devices).
  void ReleasePanes();
  // nodes > 0: the closing dialog shows one step per node of the tree.
  void DeleteDevices(std::vector<std::shared_ptr<devices::CDevice>> devices, int nodes = 0);
  void WriteLog(int type, int event, const std::u16string& text, int channel, int value);
  // The record disks and the recorder from [DISKSET], [RECORDSET] and [ALARMSET].
  void CreateRecorder();
  void RedrawNodePane(Node* node);
  void SetPaneSound(int index, bool on);
  void EndTalk();
  void CreateCycles();
  void CreateLivePath();
  void CreateControlPanel();
  void CreateWorkers();
  void CreateAlarmWindow();
  // The tree's channels and the panes, as the workers read them.
  void PublishWorkerViews();
  void OnScheduleConnect();

  ShellOptions options_;
  std::unique_ptr<ShellHost> host_;
  std::shared_ptr<devices::ClientStores> stores_;
  std::unique_ptr<TreePanel> tree_;
  std::unique_ptr<ShellServices> services_;
  settings::LocalSettings settings_;
  std::unique_ptr<settings::LocalSettingsFile> settings_file_;
  std::string ini_path_;
  std::string told_store_problem_;
  vx::ui::CRTSkinBackground background_;
  std::unique_ptr<vx::ui::CRTSkinBitmaps> bitmaps_;
  std::vector<std::unique_ptr<vx::ui::CRTBitmapButton>> buttons_;
  VideoWall wall_;
  std::unique_ptr<recording::RecordDisks> disks_;
  std::unique_ptr<recording::LocalRecorder> recorder_;
  std::unique_ptr<CLeftDlg> left_;
  vx::ui::CRTTreeCtrl* device_tree_ctrl_ = nullptr;
  std::unique_ptr<vx::ui::CRTPictureLabel> clock_;
  std::unique_ptr<vx::ui::CRTSkinSlider> volume_;
  std::unique_ptr<vx::ui::CRTToolTip> tips_;
  void ApplyTips();
  std::unique_ptr<CExitDlg> exit_dlg_;
  // The talking device and pane: the wall's own, apart from the sheets' settings device.
  devices::DeviceId talk_device_ = 0;
  int talk_pane_ = -1;
  std::unique_ptr<CycleWall> cycle_wall_;  // a DialogCycleWall
  std::unique_ptr<CyclePages> cycles_;
  std::unique_ptr<PresetCycles> presets_;
  bool sound_off_ = true;
  bool logged_in_ = false, closing_ = false, destroyed_ = false, in_close_ = false;
  devices::u8 rights_[devices::kRightsBytes] = {};
  std::u16string login_user_;
  std::unique_ptr<shell_login::LoginLogic> login_;
  CLoginDlg* open_login_ = nullptr;
  int last_purge_day_ = -1;
  std::unique_ptr<app_windows::MainWindowCalls> calls_;
  std::unique_ptr<app_windows::ElecMapWindow> elec_map_;
  std::unique_ptr<app_windows::SettingsSheets> sheets_;
  std::vector<int> player_pids_;
  std::unique_ptr<WorkersPart> workers_;
  std::unique_ptr<AlarmPart> alarms_;
  std::unique_ptr<LivePanes> live_panes_;  // a DialogLivePanes
  std::unique_ptr<LivePath> live_;
  std::unique_ptr<ControlPanelHost> control_host_;  // a DialogControlHost
  std::unique_ptr<ControlPanelPart> control_;
};

// A button or menu item that has its work and, where it opens another window, its launcher.
bool ButtonAvailable(int id);

void RegisterShellTemplates();

}  // namespace shell
