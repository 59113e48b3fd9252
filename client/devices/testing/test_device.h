// Doubles for device tests: a scripted device, a recording host and a clock the test steps.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/device.h"
#include "recording_window.h"
#include "stepped_clock.h"
#include "vx/time.h"

namespace devices::testing {

using vx::testing::SteppedClock;

struct LogEntry {
  int type, event;
  std::u16string device;
  int channel;
  vx::u32 value;
  bool operator==(const LogEntry&) const = default;
};

// A recorder that counts what reaches it.
class CountingRecorder final : public ChannelRecorder {
 public:
  void StartChannelRecord(CDevice&, int) override {}
  void StopChannelRecord(CDevice&, int) override {}
  void WriteRecordPacket(CDevice&, int, const vx::u8*, int) override { ++written; }
  void PrerecordPacket(CDevice&, int, const vx::u8*, int) override { ++prerecorded; }
  void WriteRecordFrame(CDevice&, int, const VEXANET_FRAMEHEAD*, const vx::u8*) override {
    ++written_frames;
  }
  void PrerecordFrame(CDevice&, int, const VEXANET_FRAMEHEAD*, const vx::u8*) override {
    ++prerecorded_frames;
  }
  void ReleasePrerecord(CDevice&, int, bool free_buffer) override {
    ++(free_buffer ? freed : emptied);
  }
  std::atomic<int> written{0}, prerecorded{0}, freed{0}, emptied{0};
  std::atomic<int> written_frames{0}, prerecorded_frames{0};
};

class RecordingHost final : public DeviceHost {
 public:
  explicit RecordingHost(vx::Clock& clock) : clock_(clock) {}
  WindowId MainWindow() override { return main.id(); }
  void WriteLog(int type, int event, const std::u16string& device, int channel,
                vx::u32 value) override;
  void QueueAlarmMail(const AlarmMailRecord& record) override;
  std::optional<DeviceEmailSet> FindDeviceEmailSet(const std::string& device_id) override;
  std::u16string GetEventText(int event) override;
  DeviceSettings Settings() override;
  vx::Clock& Clock() override { return clock_; }
  vx::u32 NowMinutes() override { return minutes; }
  CDevice* SettingsDevice() override { return settings_device; }
  ChannelRecorder* Recorder() override { return recorder; }
  std::string SnapshotFilePath(CDevice&, int) override { return snapshot_path; }
  void RedrawPane(CDevice&, int channel) override { redraws.push_back(channel); }
  void SetSettingsDevice(CDevice* device) override { settings_device = device; }
  WindowId ShowSettingsSheet(CDevice& device, SettingsSheet sheet, bool unsaved) override {
    sheets.push_back({&device, sheet, unsaved});
    return sheet_window;
  }

  std::vector<LogEntry> Logs();
  std::vector<int> LoggedEvents();
  std::vector<AlarmMailRecord> Mails();

  vx::testing::RecordingWindow main;
  std::mutex mutex;
  DeviceSettings settings;
  std::optional<DeviceEmailSet> email_set;
  std::string email_device_id;
  vx::u32 minutes = 0;
  CDevice* settings_device = nullptr;
  ChannelRecorder* recorder = nullptr;
  std::string snapshot_path;
  std::vector<int> redraws;
  struct SheetShown {
    CDevice* device;
    SettingsSheet sheet;
    bool unsaved;
  };
  std::vector<SheetShown> sheets;
  WindowId sheet_window = 0;  // what ShowSettingsSheet gives

 private:
  vx::Clock& clock_;
  std::vector<LogEntry> logs_;
  std::vector<AlarmMailRecord> mails_;
};

// A file of the remote-file script, delivered as one row.
struct ScriptedFile {
  int channel = 0;
  std::string name;
  vx::u32 size = 0, length = 0;
  vx::SystemTime start{2024, 5, 0, 6, 10, 0, 0, 0};
};

// A device whose library is a script: login results in turn (0 after the script), a channel
// count, channels that refuse to open, a login that hangs until cancelled; remote files found,
// played and downloaded, every call recorded.
class TestDevice final : public CDevice {
 public:
  TestDevice(DeviceHost& host, bool reverse_connect = false, std::u16string name = u"dev")
      : CDevice(host, std::move(name), u"10.0.0.5", 5050, reverse_connect, 2) {}
  ~TestDevice() override;

  int IsOpen() override;
  int OpenServer(const char* name, const char* address, vx::u16 port, const char* user,
                 const char* password) override;
  int CloseServer() override;
  int OpenChannel(int channel, int transport) override;
  int CloseChannel(int channel) override;
  // The format of every channel: av_format when its fourcc is set, else H.264 352 x 288.
  int GetAVInfoEx(int, VEXA_AVFORMAT* format) override;
  int GetServerParam(vx::u32 type, int channel, void*, int size) override {
    Record("GetServerParam " + std::to_string(type) + " " + std::to_string(channel) + " " +
           std::to_string(size));
    return -1;
  }
  int SetServerParam(vx::u32 type, int channel, const void*, int size) override {
    Record("SetServerParam " + std::to_string(type) + " " + std::to_string(channel) + " " +
           std::to_string(size));
    return -1;
  }
  int UpdateServer(int, const char*, VEXANET_UPGRADECALLBACK, std::uintptr_t) override {
    return -1;
  }
  int TalkOpen() override { return -1; }
  int TalkClose() override { return 0; }
  int GetServerInfo(VEXANET_DEVICEINFO* info) override;
  // Recorded with their arguments ("PtzControl 1 4 8", "SetAlarmOutput 2 1"); either may be
  // held (HoldNextCall) as a device that does not answer.
  int PtzControl(int channel, vx::u32 command, vx::u32 value) override;
  int SetAlarmOutput(int output, int on) override;
  int GetAlarmOutputMask(vx::u32*) override { return -1; }
  int ShowSettingsSheet() override { return -1; }
  int IsChannelOpen(int channel) override;
  int RequestSnapshot(int, int) override;
  int GetDeviceKind() override { return -1; }
  VEXANET_HANDLE GetHandle() override { return nullptr; }
  int GetDeviceDescription(void*, int, int*) override { return -1; }
  int AttachConnection(VEXANET_HANDLE, const char*, vx::u16) override { return -1; }
  int DetachConnection() override { return -1; }
  int BackupServerParam(const char*, int) override { return -1; }
  int RestoreServerParam(const char*) override { return -1; }

  // Remote files: a search delivers remote_files from a thread of its own, then reads
  // find_state; play and download give handles unless refused; every call is recorded with
  // its arguments ("ControlPlayFile 5 2").
  int ServerFindFile(int channel, int file_kind, vx::u32 type_mask, const vx::u32* start,
                     const vx::u32* end, RemoteFileRowCallback callback, std::uintptr_t user,
                     VEXANET_HANDLE* handle) override;
  int CloseFindFile(VEXANET_HANDLE handle) override;
  int GetFindFileState(VEXANET_HANDLE handle, int* state) override;
  int PlayFileByName(const char* name, int show, WindowId window, int jpeg,
                     VEXANET_HANDLE* handle) override;
  int ClosePlayFile(VEXANET_HANDLE handle) override;
  int ControlPlayFile(VEXANET_HANDLE handle, int code, int in, int* out) override;
  int SetPlayCallback(VEXANET_HANDLE handle, VEXANET_PLAYDATACALLBACK, std::uintptr_t) override;
  int PlayFileSetMsgHWnd(VEXANET_HANDLE handle, vx::u32 message, WindowId window) override;
  int PlayCaptureImage(VEXANET_HANDLE handle, int type, int quality, const char* file) override;
  int DownloadByName(const char* remote, const char* local, const DownloadValues& values,
                     int jpeg, VEXANET_HANDLE* handle) override;
  int StopDownloadFile(VEXANET_HANDLE handle) override;
  int GetDownloadProgress(VEXANET_HANDLE handle, int* progress) override;

  // The script, set before the device is used.
  std::deque<int> login_results;
  std::deque<int> snapshot_results;
  vx::u32 channel_count = 4;
  std::set<int> refusing_channels;
  bool hang_login = false;
  VEXA_AVFORMAT av_format{};  // what GetAVInfoEx gives while its fourcc is not 0

  // The remote-file script.
  std::vector<ScriptedFile> remote_files;
  int find_result = 0, find_state = 1;  // the state once every row is delivered
  std::size_t rows_before_hold = std::size_t(-1);  // rows delivered before the thread waits
  int play_result = 0, download_result = 0;
  std::map<int, int> control_results;  // by code; 0 otherwise
  int play_position = 0;               // what code 14 gives (-1: the end)
  std::deque<int> download_progress;   // one each poll, the last kept
  std::string download_bytes;          // written to the local path as a download starts

  std::vector<std::string> Calls();
  // Real-time wait until a call starting with prefix was made (true) or timeout_ms passed.
  bool WaitCall(const std::string& prefix, vx::u32 timeout_ms = 10000);
  // The rows waiting at rows_before_hold are delivered.
  void ReleaseRows();
  int Logins();
  // Makes the next AddChannelDisplay wait in OpenChannel until Release.
  void HoldNextOpen();
  // The next RequestSnapshot waits the same way (a device's slow round trip).
  void HoldNextSnapshot();
  // The next call whose name is call ("ServerFindFile", "PlayFileByName", ...) waits the same way.
  void HoldNextCall(std::string call);
  bool WaitHeld(vx::u32 timeout_ms = 5000);
  void ReleaseHeld();

 protected:
  void CancelLogin() override;

 private:
  void Record(std::string call);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool open_ = false;
  bool cancelled_ = false;
  std::set<int> open_channels_;
  int logins_ = 0;
  void HoldIf(bool& hold, std::unique_lock<std::mutex>& lock);
  bool hold_open_ = false, hold_snapshot_ = false, held_ = false, released_ = false;
  void HoldCall(const std::string& call);
  void StopRowThread();
  std::string hold_call_;
  RemoteFileRows rows_;
  std::thread row_thread_;
  bool rows_running_ = false, rows_stop_ = false, rows_released_ = false;
  std::uintptr_t next_handle_ = 0x100;
};

}  // namespace devices::testing
