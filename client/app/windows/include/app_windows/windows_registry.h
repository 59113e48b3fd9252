// The seam between the main window and the client's other windows. Each window's room registers
// its launcher at start; until it has, the main window keeps the button or menu item that opens
// it disabled. The windows reach the main window only through `MainWindowCalls`.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devices/device.h"
#include "devices/store_records.h"
#include "devices/store_tree.h"
#include "app_log/operation_log.h"
#include "settings/local_settings.h"

namespace recording {
class RecordDisks;
}
namespace devices {
struct VexaNetBinding;
struct LumoNetBinding;
}  // namespace devices

namespace app_windows {

using Node = devices::ServerTree::Node;

// What the other windows may ask of the main window. All of it runs on the UI thread.
class MainWindowCalls {
 public:
  virtual ~MainWindowCalls() = default;
  // Reloads after the settings pages saved.
  virtual void ReloadEmailSet() = 0;
  virtual void ReloadScheduleRec() = 0;
  // The new frame buffer count for the player of every channel open in the panes.
  virtual void ApplyBufferCount(int count) = 0;
  virtual void ApplyPrerecordToDevices() = 0;
  virtual void ReloadTransSet(bool changed) = 0;
  virtual void ApplyVaultServerSet(bool changed) = 0;
  // The device tree: names by id (exact 32 bytes), nodes; empty or null when there is none.
  virtual std::u16string GetNodeNameById(const char id[32]) = 0;
  virtual std::u16string GetChannelName(const char server_id[32], int channel) = 0;
  virtual Node* FindChannelNode(const char server_id[32], int channel) = 0;
  virtual Node* FindServerNodeByName(const std::u16string& name) = 0;
  // The device of the node's server, made on first use; null when none can be made.
  virtual std::shared_ptr<devices::CDevice> GetNodeDevice(Node* node) = 0;
  virtual void StartDeviceConnect(Node* node) = 0;
  // The logged-in operator and its rights.
  virtual std::u16string LoginUser() = 0;
  virtual bool HasRight(devices::UserRight right) = 0;
  // The main window's handle, the parent of the windows.
  virtual vx::WindowId MainWindow() = 0;
  // The main window forgets its settings device (a sheet closed).
  virtual void ForgetSettingsDevice() {}
  // The client's operation log (the log review reads its files and day index); null when none.
  virtual app_log::OperationLog* ShellLog() { return nullptr; }
  // The local settings dialog: the settings in use, their file, the stores, the device tree and
  // the logged-in operator (administrator flag, protected password); null or empty when there is
  // none. ApplyLocalSettings hands the main window the settings a page saved: it takes them
  // whole (the device threads' copy, the served disks, the record settings, the log folder).
  // ReloadLanguage reads the language file again and gives every open dialog its texts.
  virtual const settings::LocalSettings* CurrentSettings() { return nullptr; }
  virtual const settings::LocalSettingsFile* SettingsFile() { return nullptr; }
  virtual devices::ClientStores* Stores() { return nullptr; }
  virtual const devices::ServerTree* DeviceTree() { return nullptr; }
  virtual bool OperatorIsAdministrator() { return false; }
  virtual std::string LoginProtectedPassword() { return {}; }
  virtual void ApplyLocalSettings(const settings::LocalSettings&) {}
  virtual void ReloadLanguage() {}
  // The remote files window: the record disks its downloads and snapshots go to, and a record
  // server's device object over the record client library (bound at its first use); null when
  // there is none.
  virtual recording::RecordDisks* RecordDisks() { return nullptr; }
  virtual std::unique_ptr<devices::CDevice> MakeRecordServerDevice(const std::u16string& /*name*/,
                                                                   const std::u16string& /*address*/,
                                                                   vx::u16 /*port*/) {
    return nullptr;
  }
  // The group setup's LAN search: the two families' client libraries (bound at their first
  // use); null when one cannot be loaded.
  virtual const devices::VexaNetBinding* DeviceFamilyLibrary() { return nullptr; }
  virtual const devices::LumoNetBinding* CameraFamilyLibrary() { return nullptr; }
};

// The electronic map window, made hidden once at start and kept to the end.
class ElecMapWindow {
 public:
  virtual ~ElecMapWindow() = default;
  virtual void LoadSceneTree() = 0;
  virtual void Show() = 0;
  // A new alarm entry: event code, the alarmed server's name, channel from 1.
  virtual void PopupAlarm(int event, const std::u16string& server, int channel) = 0;
};

// The two device settings sheets, made hidden once at start and kept to the end.
class SettingsSheets {
 public:
  virtual ~SettingsSheets() = default;
  // Binds the device to its family's sheet with its unsaved-parameters flag and shows it; the
  // sheet's window, 0 when the sheet cannot be shown. The sheet keeps the device weakly.
  virtual vx::WindowId Show(const std::shared_ptr<devices::CDevice>& device,
                            devices::SettingsSheet sheet, bool unsaved) = 0;
  // Ends the shown page's work and forgets the device (before the devices are deleted).
  virtual void ReleaseDevice() = 0;
  virtual void ApplyLanguage() = 0;
};

enum class Launcher { kElecMap, kMapEditor, kGroupSetup, kLocalSettings, kLogView, kRemoteFiles,
                      kSettingsSheets };

// The launchers, one per window; an empty one is not registered.
struct WindowLaunchers {
  std::function<std::unique_ptr<ElecMapWindow>(MainWindowCalls&)> elec_map;
  // Modal: the map editor; the group setup with the node (or none), true when it ended with OK
  // and a change; the local settings; the log review; the remote files with a server node or
  // none.
  std::function<void(MainWindowCalls&)> map_editor;
  std::function<bool(MainWindowCalls&, Node*)> group_setup;
  std::function<void(MainWindowCalls&)> local_settings;
  std::function<void(MainWindowCalls&)> log_view;
  std::function<void(MainWindowCalls&, Node* server)> remote_files;
  std::function<std::unique_ptr<SettingsSheets>(MainWindowCalls&)> settings_sheets;
  // The map's settings file, read once among the start-up loaders.
  std::function<void()> load_map_set;

  bool Has(Launcher which) const;
};

// The process-wide registry the windows' rooms fill at start.
WindowLaunchers& Windows();

// The main window's buttons and channel-menu items that open a registered window, with the
// launcher each waits for: 903 and 32790 the sheets, 953 and 954 the maps, 955 and 32842 the group
// setup, 956 local settings, 957 log review, 32850 remote files.
bool WaitsForWindow(int id);

}  // namespace app_windows
