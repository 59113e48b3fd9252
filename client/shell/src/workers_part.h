// The main window's workers and what they need: the alarm mail queue and its sender, the three
// worker threads, and the host they post to. The workers only post; a channel they want
// connected waits here until the UI thread takes it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/device.h"
#include "shell_workers/worker_threads.h"
#include "vx/mutex.h"
#include "vx/ui/win_types.h"
#include "vx/window_registry.h"

namespace shell {

// Posted to the main window when the schedule worker wants channels connected for recording.
inline constexpr vx::ui::UINT kMsgScheduleConnect = vx::ui::WM_USER + 3101;

class WorkersPart {
 public:
  using ChannelWanted = std::pair<std::array<char, 32>, int>;
  // The stored SMTP password of a queued mail, decrypted when it is sent.
  using MailPassword = std::function<std::u16string(const devices::AlarmMailRecord&)>;
  WorkersPart(devices::DeviceHost& host, MailPassword password, const std::string& mail_ca_file,
              shell_workers::WorkerClocks clocks);
  ~WorkersPart();
  WorkersPart(const WorkersPart&) = delete;
  WorkersPart& operator=(const WorkersPart&) = delete;

  // Device threads.
  void QueueAlarmMail(const devices::AlarmMailRecord& record);
  std::optional<devices::DeviceEmailSet> FindDeviceEmailSet(const std::string& device_id);

  // UI thread.
  void SetSchedules(std::vector<devices::ScheduleRecRecord> records);
  void SetEmailSets(std::vector<devices::EmailSetRecord> records);
  void Start(int mail_interval_seconds);
  // The threads end; no device share stays with them.
  void Stop();
  void Publish(std::vector<shell_workers::ChannelView> channels,
               const std::array<shell_workers::PaneView, shell_workers::kPanes>& panes);
  // The channels the schedule worker asked for since the last call, oldest first.
  std::vector<ChannelWanted> TakeWanted();

  shell_workers::WorkerThreads& Threads() { return *threads_; }
  shell_workers::AlarmMailQueue& MailQueue() { return *mail_queue_; }

 private:
  class Host;
  std::unique_ptr<shell_workers::AlarmMailQueue> mail_queue_;
  std::unique_ptr<shell_workers::MailSender> mail_sender_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<shell_workers::WorkerThreads> threads_;
};

}  // namespace shell
