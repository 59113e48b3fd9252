#include "test_device.h"

#include <chrono>

#include "vx/code_page.h"
#include "vx/fourcc.h"

namespace devices::testing {

vx::u32 SteppedClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void SteppedClock::Sleep(vx::u32 ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += ms;
}

bool SteppedClock::SleepUnless(vx::u32 ms, vx::Event& wake) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleepers_;
  sleeping_ms_ = ms;
  changed_.notify_all();
  for (;;) {
    if (wake.IsSet()) {
      --sleepers_;
      changed_.notify_all();
      return false;
    }
    if (permits_ > 0) {
      --permits_;
      --sleepers_;
      now_ += ms;
      changed_.notify_all();
      return true;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

vx::u32 SteppedClock::WaitSleeper(vx::u32 timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool got = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return sleepers_ > 0 && permits_ == 0; });
  return got ? sleeping_ms_ : 0;
}

void SteppedClock::Step() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++permits_;
  changed_.notify_all();
}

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

TestDevice::~TestDevice() {
  StopThreads();
  Close();
}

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
    changed_.wait(lock, [&] { return cancelled_; });
    return -7;
  }
  int result = 0;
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
  HoldIf(hold_open_, lock);
  if (!open_ || refusing_channels.count(channel) != 0) return -7;
  open_channels_.insert(channel);
  return 0;
}

int TestDevice::CloseChannel(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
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

void TestDevice::HoldIf(bool& hold, std::unique_lock<std::mutex>& lock) {
  if (!hold) return;
  hold = false;
  held_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_; });
  released_ = false;
  held_ = false;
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
