// The main window and the client's other windows: the launchers of the windows registry, the
// windows made hidden at start, the device settings, the stand-alone player, and the calls the
// windows make back.
#include "main_dlg.h"

#include <spawn.h>
#include <sys/wait.h>

#include "devices/device_factory.h"
#include "main_dlg_parts.h"
#include "services.h"
#include "settings/record_handoff.h"
#include "app_language/language.h"

// POSIX leaves the declaration of this variable to the program; StartPlayer passes it on so that
// the player inherits the client's environment.
extern char** environ;

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using app_windows::Launcher;
using app_windows::Windows;

// The main window as the other windows see it.
class MainWindowBridge final : public app_windows::MainWindowCalls {
 public:
  // Keeps a plain reference, so the bridge must not outlive the dialog; the dialog owns it through
  // calls_.
  explicit MainWindowBridge(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  void ReloadEmailSet() override { dlg_.ReloadEmailSet(); }
  void ReloadScheduleRec() override { dlg_.ReloadScheduleRec(); }
  void ApplyBufferCount(int count) override { dlg_.ApplyBufferCount(count); }
  void ApplyPrerecordToDevices() override { dlg_.ApplyPrerecordToDevices(); }
  void ReloadTransSet(bool changed) override { dlg_.ReloadTransSet(changed); }
  void ApplyVaultServerSet(bool changed) override { dlg_.ApplyVaultServerSet(changed); }
  // Walks the nodes in tree order and takes the name of the first one with this id. An id the tree
  // lacks gives an empty string.
  std::u16string GetNodeNameById(const char id[32]) override {
    for (Node* n : dlg_.tree_->Nodes())
      if (devices::SameId(n->record.id, id)) return Field(n->record.name, 18);
    return {};
  }
  std::u16string GetChannelName(const char server_id[32], int channel) override {
    Node* n = dlg_.tree_->FindChannelNode(server_id, channel);
    return n ? Field(n->record.name, 18) : std::u16string();
  }
  Node* FindChannelNode(const char server_id[32], int channel) override {
    return dlg_.tree_->FindChannelNode(server_id, channel);
  }
  Node* FindServerNodeByName(const std::u16string& name) override {
    return dlg_.tree_->FindServerNodeByName(name);
  }
  std::shared_ptr<CDevice> GetNodeDevice(Node* node) override { return dlg_.tree_->GetNodeDevice(node); }
  void StartDeviceConnect(Node* node) override { dlg_.tree_->StartDeviceConnect(node); }
  std::u16string LoginUser() override { return dlg_.login_user_; }
  bool HasRight(devices::UserRight right) override { return devices::HasRight(dlg_.rights_, right); }
  vx::WindowId MainWindow() override { return dlg_.GetSafeHwnd(); }
  void ForgetSettingsDevice() override { dlg_.host_->SetSettingsDevice(nullptr); }
  app_log::OperationLog* ShellLog() override { return dlg_.host_->log.get(); }
  // Points at the dialog's own settings_ and not at a copy. ApplyLocalSettings assigns into the
  // same object, so a pointer taken earlier stays valid and then shows the new values.
  const settings::LocalSettings* CurrentSettings() override { return &dlg_.settings_; }
  const settings::LocalSettingsFile* SettingsFile() override { return dlg_.settings_file_.get(); }
  devices::ClientStores* Stores() override { return dlg_.stores_.get(); }
  // Null until the tree exists. The node lookups above dereference tree_ directly, so they may be
  // called only once it is there.
  const devices::ServerTree* DeviceTree() override { return dlg_.tree_ ? &dlg_.tree_->Tree() : nullptr; }
  bool OperatorIsAdministrator() override { return dlg_.login_->LoggedInOperator().administrator; }
  std::string LoginProtectedPassword() override { return dlg_.login_->LoggedInOperator().protected_password; }
  void ApplyLocalSettings(const settings::LocalSettings& s) override { dlg_.ApplyLocalSettings(s); }
  // The language is selected before the dialogs are told, because they would otherwise be
  // relabelled from the previous texts.
  void ReloadLanguage() override {
    app_language::SelectLanguage(dlg_.options_.program_folder);
    CRTDialog::ApplyLanguageToAll();
  }
  recording::RecordDisks* RecordDisks() override { return dlg_.Disks(); }
  // Only the vault binding is filled in; the other bindings keep their defaults, since a record
  // server is reached through the record library alone.
  std::unique_ptr<CDevice> MakeRecordServerDevice(const std::u16string& name,
                                                  const std::u16string& address,
                                                  vx::u16 port) override {
    devices::AdapterBindings bindings;
    bindings.vault = devices::BindVaultClient(dlg_.options_.record_library.c_str());
    return devices::MakeRecordServerDevice(name, address, port, *dlg_.host_, bindings);
  }
  const devices::VexaNetBinding* DeviceFamilyLibrary() override {
    return devices::BindVexaNetClient(dlg_.options_.net_library.c_str());
  }
  const devices::LumoNetBinding* CameraFamilyLibrary() override {
    return devices::BindLumoNetClient(dlg_.options_.camera_library.c_str());
  }

 private:
  CVexaImageClientDlg& dlg_;
};

bool ButtonAvailable(int id) { return !app_windows::WaitsForWindow(id); }

// The bridge is made by whichever of this and CreateSettingsSheets runs first, and both share it.
// A launcher that is not registered leaves elec_map_ as it was, which is why OpenElecMap tests it
// again.
void CVexaImageClientDlg::CreateElecMap() {
  if (!calls_) calls_ = std::make_unique<MainWindowBridge>(*this);
  if (Windows().elec_map) elec_map_ = Windows().elec_map(*calls_);
  Trace(elec_map_ ? "main.map_window" : "main.map_window absent");
}

void CVexaImageClientDlg::CreateSettingsSheets() {
  if (!calls_) calls_ = std::make_unique<MainWindowBridge>(*this);
  if (Windows().settings_sheets) sheets_ = Windows().settings_sheets(*calls_);
  Trace(sheets_ ? "main.settings_sheets" : "main.settings_sheets absent");
}

// The caller has only a reference, while the sheet needs shared ownership to watch. The tree is
// therefore searched for the node whose device has the same id, and that node's pointer is handed
// on. The result is 0 without sheets, without a tree or when no node holds the device.
vx::WindowId CVexaImageClientDlg::ShowSheetOf(CDevice& device, devices::SettingsSheet sheet, bool unsaved) {
  if (!sheets_ || !tree_) return 0;
  // The sheet holds the tree's share of the device weakly: a device deleted under the open
  // sheet leaves it nothing to send to.
  for (Node* n : tree_->Nodes())
    if (auto shared = tree_->DeviceOf(n); shared && shared->Id() == device.Id())
      return sheets_->Show(shared, sheet, unsaved);
  return 0;
}

// The editor call dereferences calls_, so CreateElecMap or CreateSettingsSheets must have run
// before. After editing, the map window reloads its scenes even if it is not showing; in the other
// case the scenes are loaded before the window is shown, so it opens with the current ones.
void CVexaImageClientDlg::OpenElecMap(bool edit) {
  if (edit) {
    if (!Windows().map_editor) return;
    Windows().map_editor(*calls_);
    if (elec_map_) elec_map_->LoadSceneTree();
    return;
  }
  if (!elec_map_) return;
  elec_map_->LoadSceneTree();
  elec_map_->Show();
}

// Needs both the registered dialog and the right to edit device groups. A true result makes the
// tree reload, after which node pointers taken earlier, this parameter included, must not be used.
void CVexaImageClientDlg::RunGroupSetup(Node* node) {
  if (!Windows().group_setup || !HasRight(rights_, Right::kEditDeviceGroups)) return;
  // The node may belong to a tree a reload replaces while the dialog runs: only its id is kept.
  if (Windows().group_setup(*calls_, node)) {
    ReloadDeviceTree();
    TellStoreProblem();
  }
}

void CVexaImageClientDlg::ApplyLocalSettings(const settings::LocalSettings& s) {
  // Only the UI thread reads settings_; the threads read their copies, refreshed here.
  const std::u16string old_log = settings_.general.log_file_path;
  // The old log path was copied above because this assignment overwrites it. Everything below
  // reads settings_, so it has to come after this line.
  settings_ = s;
  host_->Refresh(settings_);
  // Services, disks and recorder may not exist yet; each is skipped while its pointer is null.
  if (services_) services_->ServeDisks(settings_.record.sel_disks);
  if (disks_) settings::ApplyRecordSet(settings_, *disks_);
  if (recorder_) settings::ApplyRecordSettings(settings_, *recorder_);
  // The log's folder is set only when the path really differs, so saving unrelated settings leaves
  // the log alone.
  if (host_->log && settings_.general.log_file_path != old_log)
    host_->log->SetFolder(vx::WideToUtf8(settings_.general.log_file_path));
}

void CVexaImageClientDlg::RunLocalSettings() {
  if (Windows().local_settings) Windows().local_settings(*calls_);
}

void CVexaImageClientDlg::RunLogView() {
  if (Windows().log_view) Windows().log_view(*calls_);
}

// Any node is resolved to the server it belongs to. Without a node the window is still opened,
// with a null server.
void CVexaImageClientDlg::RunRemoteFiles(Node* node) {
  if (!Windows().remote_files) return;
  Node* server = node ? tree_->ServerNodeOf(node) : nullptr;
  Windows().remote_files(*calls_, server);
}

// The host gets a raw pointer that owns nothing, and gets it before the sheet opens. It has to be
// cleared through ForgetSettingsDevice or ReleaseSheets before the device goes away. The local
// shared pointer keeps the device alive during the call itself.
void CVexaImageClientDlg::ShowNodeSettings(Node* node) {
  Node* server = node ? tree_->ServerNodeOf(node) : nullptr;
  auto device = server ? tree_->DeviceOf(server) : nullptr;
  if (!device) return;
  host_->SetSettingsDevice(device.get());
  device->ShowSettingsSheet();
}

void CVexaImageClientDlg::StartPlayer() {
  // The program folder's player, shown normally, without arguments; its result is not looked at.
  const std::string program = options_.program_folder + "VexaPlayer";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // Collecting before each start keeps ended players from piling up as zombie processes and the
  // pid list from growing.
  ReapPlayers();
  pid_t pid = 0;
  // posix_spawn returns 0 on success and an error number otherwise, so a failed start adds no pid
  // to wait for.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) player_pids_.push_back(pid);
}

// With WNOHANG, waitpid gives 0 while the player still runs, its pid once it has ended and -1 if
// there is no such child; the last two both drop the entry. Waiting for listed pids only leaves
// the process's other children to their own owners.
void CVexaImageClientDlg::ReapPlayers() {
  // Players that ended are collected; the others run on by themselves.
  std::erase_if(player_pids_, [](int pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// The sheets let go of the device first, then the host's raw pointer is cleared, so neither refers
// to it afterwards.
void CVexaImageClientDlg::ReleaseSheets() {
  if (sheets_) sheets_->ReleaseDevice();
  host_->SetSettingsDevice(nullptr);
}

}  // namespace shell
