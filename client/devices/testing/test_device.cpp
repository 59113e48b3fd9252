/*
 * Plays the host and the device library for tests: answers come from script fields, and calls are
 * noted for the test to read back as copies. The device's threads and the test meet at mutex_ and
 * changed_, through which logins hang, chosen calls stop midway and waiting tests wake. To stop a
 * call, arm it with one of the HoldNext methods, start the work, then use WaitHeld and ReleaseHeld
 * in that order. A file search delivers its scripted rows from a thread of its own, which is
 * joined before a new search, on close and at destruction.
 */
#include "test_device.h"

#include <cstdio>

#include <chrono>

#include "vx/code_page.h"
#include "vx/fourcc.h"

namespace devices::testing {

void RecordingHost::WriteLog(int type, int event, const std::u16string& device, int channel,
                             vx::u32 value) {
  std::lock_guard<std::mutex> lock(mutex);
  logs_.push_back({type, event, device, channel, value});
}

void RecordingHost::QueueAlarmMail(const AlarmMailRecord& record) {
  std::lock_guard<std::mutex> lock(mutex);
  mails_.push_back(record);
}

std::optional<DeviceEmailSet> RecordingHost::FindDeviceEmailSet(const std::string& device_id) {
  std::lock_guard<std::mutex> lock(mutex);
  if (device_id != email_device_id) return std::nullopt;
  return email_set;
}

std::u16string RecordingHost::GetEventText(int event) {
  if (event == 10) return u"Motion detection!";
  return u"event" + vx::Utf8ToWide(std::to_string(event));
}

DeviceSettings RecordingHost::Settings() {
  std::lock_guard<std::mutex> lock(mutex);
  return settings;
}

std::vector<LogEntry> RecordingHost::Logs() {
  std::lock_guard<std::mutex> lock(mutex);
  return logs_;
}

std::vector<int> RecordingHost::LoggedEvents() {
  std::vector<int> events;
  for (const auto& e : Logs()) events.push_back(e.event);
  return events;
}

std::vector<AlarmMailRecord> RecordingHost::Mails() {
  std::lock_guard<std::mutex> lock(mutex);
  return mails_;
}

// The threads must end here, while this class's members and overrides still exist: in the base
// destructor virtual calls no longer reach them. A row thread left joinable would end the program.
TestDevice::~TestDevice() {
  StopRowThread();
  StopThreads();
  Close();
}

// Takes mutex_ itself, which is not recursive, so callers must not hold it. The wake-up lets
// WaitCall look at the list again.
void TestDevice::Record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

std::vector<std::string> TestDevice::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

int TestDevice::Logins() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

int TestDevice::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ ? 1 : 0;
}

int TestDevice::OpenServer(const char* name, const char* address, vx::u16 port,
                           const char* user, const char*) {
  Record(std::string("OpenServer ") + name + " " + address + ":" + std::to_string(port) + " " +
         user);
  std::unique_lock<std::mutex> lock(mutex_);
  ++logins_;
  if (hang_login) {
    // The wait gives up mutex_, so CancelLogin can get in. Nothing sets cancelled_ back, so after
    // one cancel a later hanging login returns -7 at once.
    changed_.wait(lock, [&] { return cancelled_; });
    return -7;
  }
  int result = 0;
  // With {-7, -7} scripted, two logins fail and the third finds the list empty and succeeds with
  // 0.
  if (!login_results.empty()) {
    result = login_results.front();
    login_results.pop_front();
  }
  open_ = result == 0;
  return result;
}

void TestDevice::CancelLogin() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

int TestDevice::CloseServer() {
  Record("CloseServer");
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  open_channels_.clear();
  return 0;
}

int TestDevice::GetAVInfoEx(int, VEXA_AVFORMAT* format) {
  if (av_format.video_fourcc != 0) {
    *format = av_format;
    return 0;
  }
  *format = {};
  format->video_fourcc = vx::MakeFourCC('H', 'I', 'S', 'I');
  format->width = 352;
  format->height = 288;
  format->frame_rate = 25;
  return 0;
}

int TestDevice::OpenChannel(int channel, int transport) {
  Channel(channel).transport = transport;
  Record("OpenChannel " + std::to_string(channel));
  std::unique_lock<std::mutex> lock(mutex_);
  // Login state and refusals are read after the hold, so a server closed meanwhile makes the open
  // fail.
  HoldIf(hold_open_, lock);
  if (!open_ || refusing_channels.count(channel) != 0) return -7;
  open_channels_.insert(channel);
  return 0;
}

int TestDevice::CloseChannel(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a channel that was open leaves a record. The entry is pushed directly because Record
  // would lock mutex_ a second time.
  if (open_channels_.erase(channel) != 0) calls_.push_back("CloseChannel " + std::to_string(channel));
  return 0;
}

int TestDevice::IsChannelOpen(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_channels_.count(channel) != 0 ? 1 : 0;
}

int TestDevice::GetServerInfo(VEXANET_DEVICEINFO* info) {
  info->channel_count = channel_count;
  return 0;
}

int TestDevice::RequestSnapshot(int channel, int) {
  Record("RequestSnapshot " + std::to_string(channel));
  std::unique_lock<std::mutex> lock(mutex_);
  HoldIf(hold_snapshot_, lock);
  if (snapshot_results.empty()) return 0;
  int result = snapshot_results.front();
  snapshot_results.pop_front();
  return result;
}

// Stops the calling thread once. Clearing hold first lets later calls through, held_ wakes
// WaitHeld, and the wait gives up mutex_ so that other calls go on. Both flags are reset at the
// end, so the next hold needs a release of its own. A ReleaseHeld made before the call arrives
// stays set and lets it straight through.
void TestDevice::HoldIf(bool& hold, std::unique_lock<std::mutex>& lock) {
  if (!hold) return;
  hold = false;
  held_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_; });
  released_ = false;
  held_ = false;
}

int TestDevice::PtzControl(int channel, vx::u32 command, vx::u32 value) {
  Record("PtzControl " + std::to_string(channel) + " " + std::to_string(command) + " " +
         std::to_string(value));
  HoldCall("PtzControl");
  return 0;
}

int TestDevice::SetAlarmOutput(int output, int on) {
  Record("SetAlarmOutput " + std::to_string(output) + " " + std::to_string(on));
  HoldCall("SetAlarmOutput");
  return 0;
}

void TestDevice::HoldCall(const std::string& call) {
  std::unique_lock<std::mutex> lock(mutex_);
  // HoldIf clears the flag it is given, here a local, so the stored name is cleared separately;
  // otherwise the next call of that name would stop too.
  bool hold = hold_call_ == call;
  if (hold) hold_call_.clear();
  HoldIf(hold, lock);
}

void TestDevice::HoldNextCall(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_call_ = std::move(call);
}

bool TestDevice::WaitCall(const std::string& prefix, vx::u32 timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const std::string& c : calls_)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

void TestDevice::ReleaseRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_released_ = true;
  changed_.notify_all();
}

void TestDevice::StopRowThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_stop_ = true;
    changed_.notify_all();
  }
  // Joined without mutex_, which the row thread needs to see rows_stop_ and finish; holding it
  // here would deadlock.
  if (row_thread_.joinable()) row_thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  rows_running_ = false;
}

int TestDevice::ServerFindFile(int channel, int file_kind, vx::u32 type_mask, const vx::u32* start,
                               const vx::u32* end, RemoteFileRowCallback callback,
                               std::uintptr_t user, VEXANET_HANDLE* handle) {
  std::string span;
  // Start 1 2 3 4 5 and end 6 7 8 9 10 are recorded as " 1 2 3 4 5 - 6 7 8 9 10".
  for (int side = 0; side < 2; ++side) {
    if (side == 1) span += " -";
    const vx::u32* times = side == 0 ? start : end;
    for (int i = 0; i < 5; ++i) span.append(" ").append(std::to_string(times[i]));
  }
  Record("ServerFindFile " + std::to_string(channel) + " " + std::to_string(file_kind) + " " +
         std::to_string(type_mask) + span);
  HoldCall("ServerFindFile");
  // Ends an earlier search even if this one is then refused. Assigning to row_thread_ while it is
  // joinable would end the program.
  StopRowThread();
  std::lock_guard<std::mutex> lock(mutex_);
  if (find_result != 0) return find_result;
  // The handle is just a number from a counter shared with play and download, so their handles
  // differ; it points to nothing.
  const std::uintptr_t value = next_handle_++;
  *handle = reinterpret_cast<VEXANET_HANDLE>(value);
  rows_.Set(callback, user);
  rows_running_ = true;
  rows_stop_ = rows_released_ = false;
  // Works on copies of the script, so the test may change the fields meanwhile. mutex_ is still
  // held here and the thread needs it before each row, so no row arrives before *handle is set.
  row_thread_ = std::thread([this, value, files = remote_files, hold = rows_before_hold] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i == hold) {
        std::unique_lock<std::mutex> lock(mutex_);
        // With rows_before_hold 2, rows 0 and 1 go out and the thread waits before row 2. The
        // default equals no index, so nothing waits.
        changed_.wait(lock, [&] { return rows_released_ || rows_stop_; });
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rows_stop_) break;
      }
      const ScriptedFile& f = files[i];
      // Delivered without mutex_, so the callback can call the device; a stop takes effect before
      // the next row.
      rows_.Deliver(value, f.channel, f.name.c_str(), f.size, f.length, &f.start);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    rows_running_ = false;
    changed_.notify_all();
  });
  return 0;
}

int TestDevice::CloseFindFile(VEXANET_HANDLE handle) {
  Record("CloseFindFile");
  StopRowThread();
  // Cleared after the join, when no row can be on its way.
  rows_.Set(nullptr, 0);
  return handle ? 0 : -1;
}

// Gives 0 while rows are still going out, also when they are held, then the scripted find_state.
int TestDevice::GetFindFileState(VEXANET_HANDLE, int* state) {
  std::lock_guard<std::mutex> lock(mutex_);
  *state = rows_running_ ? 0 : find_state;
  return 0;
}

int TestDevice::PlayFileByName(const char* name, int show, WindowId, int jpeg,
                               VEXANET_HANDLE* handle) {
  Record(std::string("PlayFileByName ") + name + " " + std::to_string(show) + " " +
         std::to_string(jpeg));
  HoldCall("PlayFileByName");
  std::lock_guard<std::mutex> lock(mutex_);
  if (play_result != 0) return play_result;
  *handle = reinterpret_cast<VEXANET_HANDLE>(next_handle_++);
  return 0;
}

int TestDevice::ClosePlayFile(VEXANET_HANDLE) {
  Record("ClosePlayFile");
  return 0;
}

int TestDevice::ControlPlayFile(VEXANET_HANDLE, int code, int in, int* out) {
  Record("ControlPlayFile " + std::to_string(code) + " " + std::to_string(in));
  HoldCall("ControlPlayFile");
  std::lock_guard<std::mutex> lock(mutex_);
  if (code == 14 && out) *out = play_position;
  auto it = control_results.find(code);
  return it == control_results.end() ? 0 : it->second;
}

int TestDevice::SetPlayCallback(VEXANET_HANDLE, VEXANET_PLAYDATACALLBACK, std::uintptr_t) {
  Record("SetPlayCallback");
  return 0;
}

int TestDevice::PlayFileSetMsgHWnd(VEXANET_HANDLE, vx::u32 message, WindowId) {
  Record("PlayFileSetMsgHWnd " + std::to_string(message));
  return 0;
}

int TestDevice::PlayCaptureImage(VEXANET_HANDLE, int type, int quality, const char* file) {
  Record("PlayCaptureImage " + std::to_string(type) + " " + std::to_string(quality) + " " + file);
  return 0;
}

int TestDevice::DownloadByName(const char* remote, const char* local, const DownloadValues& values,
                               int jpeg, VEXANET_HANDLE* handle) {
  Record(std::string("DownloadByName ") + remote + " " + local + " " + std::to_string(values.type) +
         " " + std::to_string(jpeg));
  HoldCall("DownloadByName");
  std::lock_guard<std::mutex> lock(mutex_);
  if (download_result != 0) return download_result;
  // The bytes are written before the handle is given, whatever progress is scripted. A path that
  // cannot be opened is skipped and the download still counts as started.
  if (FILE* f = std::fopen(local, "wb")) {
    std::fwrite(download_bytes.data(), 1, download_bytes.size(), f);
    std::fclose(f);
  }
  *handle = reinterpret_cast<VEXANET_HANDLE>(next_handle_++);
  return 0;
}

int TestDevice::StopDownloadFile(VEXANET_HANDLE) {
  Record("StopDownloadFile");
  return 0;
}

int TestDevice::GetDownloadProgress(VEXANET_HANDLE, int* progress) {
  Record("GetDownloadProgress");
  std::lock_guard<std::mutex> lock(mutex_);
  *progress = download_progress.empty() ? 0 : download_progress.front();
  // With 10, 50, 100 scripted, polls give 10, 50, 100 and then 100 again; an empty list gives 0.
  if (download_progress.size() > 1) download_progress.pop_front();
  return 0;
}

void TestDevice::HoldNextOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_open_ = true;
}

void TestDevice::HoldNextSnapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_snapshot_ = true;
}

bool TestDevice::WaitHeld(vx::u32 timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return held_; });
}

void TestDevice::ReleaseHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

}  // namespace devices::testing
