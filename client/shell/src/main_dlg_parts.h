// What the main window's source files share: its ids and the device host it gives the
// devices. Private to client/shell/src.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "main_dlg.h"
#include "left_dlg.h"
#include "app_log/operation_log.h"
#include "shell_trace.h"
#include "skin_buttons.h"
#include "skin_loaders.h"
#include "workers_part.h"
#include "client_base/ini_file.h"
#include "client_base/lang_file.h"
#include "client_base/skin_files.h"
#include "vx/code_page.h"
#include "vx/ui/controls.h"

namespace shell {

inline constexpr vx::u32 kMainBack = 132, kButtonFace = 134, kSystemFace = 133, kTreeBack = 321,
                          kClockPicture = 378;
inline constexpr uintptr_t kTimerLogin = 1000, kTimerPurge = 1001, kTimerCycle = 1002, kTimerClock = 1003;
inline constexpr vx::ui::UINT kMsgRedrawChannel = vx::ui::WM_USER + 3100;  // wParam device id, lParam channel
inline constexpr int kAboutTemplate = 100;
// The program's icon, and where the about box shows it (32 x 32).
inline constexpr vx::u32 kProgramIcon = 128;
inline constexpr int kAboutIcon = 1000, kIconSize = 32;
inline constexpr int kCmdConnectImage = 32783, kCmdFullScreen = 32776, kChannelMenu = 174;
inline constexpr vx::ui::WPARAM kSysAbout = 16;
// The window menu's Restore and the refusal of a command the operator has no right to.
inline constexpr vx::u32 kStrRestore = 990, kStrNoRight = 991;
using Right = devices::UserRight;

inline std::u16string Field(const char16_t* f, std::size_t n) { return devices::FieldText(f, n); }

// The devices' host: the main window, the log, the settings the device threads read.
class ShellHost final : public devices::DeviceHost {
 public:
  ShellHost(CVexaImageClientDlg& dlg, vx::Clock& clock) : dlg_(dlg), clock_(clock) {}
  vx::WindowId MainWindow() override { return main_.load(); }
  void WriteLog(int type, int event, const std::u16string& name, int channel, vx::u32 value) override {
    if (log) log->WriteLog(type, event, name, channel, int(value));
  }
  // Device threads; the queue and the list live as long as the main window.
  void QueueAlarmMail(const devices::AlarmMailRecord& record) override { dlg_.workers_->QueueAlarmMail(record); }
  std::optional<devices::DeviceEmailSet> FindDeviceEmailSet(const std::string& id) override {
    return dlg_.workers_->FindDeviceEmailSet(id);
  }
  std::u16string GetEventText(int event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = event_texts_.find(event);
    return it == event_texts_.end() ? std::u16string() : it->second;
  }
  devices::DeviceSettings Settings() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
  }
  vx::Clock& Clock() override { return clock_; }
  vx::u32 NowMinutes() override { return vx::u32(std::time(nullptr) / 60); }
  devices::CDevice* SettingsDevice() override { return settings_device_.load(); }
  void SetSettingsDevice(devices::CDevice* device) override { settings_device_.store(device); }
  devices::ChannelRecorder* Recorder() override { return recorder_.load(); }
  std::string SnapshotFilePath(devices::CDevice& device, int channel) override {
    recording::RecordDisks* disks = disks_.load();
    return disks ? disks->GetSnapshotFilePath(device.Name(), channel, true) : std::string();
  }
  vx::WindowId ShowSettingsSheet(devices::CDevice& device, devices::SettingsSheet sheet,
                                 bool unsaved) override {
    return dlg_.ShowSheetOf(device, sheet, unsaved);
  }
  void RedrawPane(devices::CDevice& device, int channel) override {
    vx::PostWindowMessage(main_.load(), kMsgRedrawChannel, device.Id(), channel);
  }

  void SetMain(vx::WindowId id) { main_.store(id); }
  void SetRecording(recording::RecordDisks* disks, recording::LocalRecorder* recorder) {
    disks_.store(disks);
    recorder_.store(recorder);
  }
  // The settings and event texts the device threads read, taken on the UI thread.
  void Refresh(const settings::LocalSettings& s);
  std::unique_ptr<app_log::OperationLog> log;

 private:
  CVexaImageClientDlg& dlg_;
  vx::Clock& clock_;
  std::atomic<vx::WindowId> main_{0};
  std::atomic<devices::CDevice*> settings_device_{nullptr};
  std::atomic<recording::RecordDisks*> disks_{nullptr};
  std::atomic<recording::LocalRecorder*> recorder_{nullptr};
  std::mutex mutex_;
  devices::DeviceSettings settings_;
  std::map<int, std::u16string> event_texts_;
};

}  // namespace shell
