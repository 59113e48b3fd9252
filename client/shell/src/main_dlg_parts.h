// What the main window's source files share: its ids and the device host it gives the
// devices. Private to client/shell/src.
#pragma once

#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "main_dlg.h"
#include "left_dlg.h"
#include "shell_log/operation_log.h"
#include "shell_trace.h"
#include "skin_buttons.h"
#include "skin_loaders.h"
#include "client_base/ini_file.h"
#include "client_base/lang_file.h"
#include "client_base/skin_files.h"
#include "vx/code_page.h"
#include "vx/ui/controls.h"

namespace shell {

inline constexpr vx::u32 kMainBack = 132, kButtonFace = 134, kSystemFace = 133, kTreeBack = 321,
                          kClockPicture = 378;
inline constexpr uintptr_t kTimerLogin = 1000, kTimerPurge = 1001, kTimerClock = 1003;
inline constexpr vx::ui::UINT kMsgRedrawChannel = vx::ui::WM_USER + 3100;  // wParam device id, lParam channel
inline constexpr int kLeftPanelTemplate = 205, kLeftTabs = 1112, kAboutTemplate = 100;
inline constexpr int kCmdConnectImage = 32783, kChannelMenu = 174;
inline constexpr vx::ui::WPARAM kSysAbout = 16;

// Buttons whose windows and services come later: created, always disabled.
bool AwaitsLaterWork(int id);

inline std::u16string Field(const char16_t* f, std::size_t n) { return devices::FieldText(f, n); }

// The devices' host: the main window, the log, the settings the device threads read.
class ShellHost final : public devices::DeviceHost {
 public:
  explicit ShellHost(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  vx::WindowId MainWindow() override { return main_.load(); }
  void WriteLog(int type, int event, const std::u16string& name, int channel, vx::u32 value) override {
    if (log) log->WriteLog(type, event, name, channel, int(value));
  }
  void QueueAlarmMail(const devices::AlarmMailRecord&) override {}
  std::optional<devices::DeviceEmailSet> FindDeviceEmailSet(const std::string&) override {
    return std::nullopt;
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
  vx::Clock& Clock() override { return vx::SystemClock(); }
  vx::u32 NowMinutes() override { return vx::u32(std::time(nullptr) / 60); }
  devices::CDevice* SettingsDevice() override { return settings_device_.load(); }
  void SetSettingsDevice(devices::CDevice* device) override { settings_device_.store(device); }
  vx::WindowId ShowSettingsSheet(devices::CDevice& device, devices::SettingsSheet sheet,
                                 bool unsaved) override {
    return dlg_.ShowSheetOf(device, sheet, unsaved);
  }
  void RedrawPane(devices::CDevice& device, int channel) override {
    vx::PostWindowMessage(main_.load(), kMsgRedrawChannel, device.Id(), channel);
  }

  void SetMain(vx::WindowId id) { main_.store(id); }
  // The settings and event texts the device threads read, taken on the UI thread.
  void Refresh(const settings::LocalSettings& s);
  std::unique_ptr<shell_log::OperationLog> log;

 private:
  CVexaImageClientDlg& dlg_;
  std::atomic<vx::WindowId> main_{0};
  std::atomic<devices::CDevice*> settings_device_{nullptr};
  std::mutex mutex_;
  devices::DeviceSettings settings_;
  std::map<int, std::u16string> event_texts_;
};

}  // namespace shell
