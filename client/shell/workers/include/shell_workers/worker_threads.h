// The main window's three workers while an operator is logged in: the schedule recorder (a
// pass a second), the alarm mailer (a mail, then the mail interval) and the pane watcher (a pass
// a minute, reporting channels that stopped or resumed delivering data).
//
// The workers never touch windows or the pane table: they read the snapshots the UI thread
// publishes here and hand everything that needs the UI (a redraw, a device to make) back as
// posts through WorkerHost. Each holds a share of a device while it uses it.
//
// Lock order of the workers (a lock is taken only under those above it, never the other way):
//   WorkerThreads::schedule_lock_  held over a whole schedule pass, so under it come:
//   WorkerThreads::view_lock_      the published snapshots (a pass looks a channel up)
//   a device channel's display_lock, the host's posts and the recorder's stop (their own
//                                  orders below them: devices/device.h)
// Leaves, never held while another of ours is taken: AlarmMailQueue::lock_ and the SMTP
// sender's lock (held over an abort of the connection in flight).
#pragma once

#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "devices/device.h"
#include "devices/store_records.h"
#include "shell_workers/mail_queue.h"
#include "vx/clock.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/thread.h"

namespace shell_workers {

inline constexpr int kPanes = 36;
inline constexpr vx::u32 kSchedulePassMs = 1000;
inline constexpr vx::u32 kPanePassMs = 60000;
inline constexpr vx::u32 kIdleMailWaitMs = 1000;
// [ALARMSET] "Email interval" below 10 s becomes 10 s.
inline vx::u32 MailIntervalMs(int seconds) { return vx::u32(seconds < 10 ? 10 : seconds) * 1000u; }

// A channel of the device tree as the UI last published it: the device of its server when it
// has one (held weakly: the tree owns it).
struct ChannelView {
  std::array<char, 32> server_id{};
  int channel = 0;
  std::weak_ptr<devices::CDevice> device;
};

// A pane: its device and channel and whether its stream is open.
struct PaneView {
  std::weak_ptr<devices::CDevice> device;
  int channel = 0;
  bool open = false;
};

// What the workers hand to the UI thread (each call posts; none waits for the UI).
class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  // A scheduled channel whose server has no device yet, or one to connect for recording: the UI
  // makes the device when needed, sets the pending schedule reason and starts the connect.
  virtual void ConnectForSchedule(const std::array<char, 32>& server_id, int channel) = 0;
  // The first pane that shows the channel is to be redrawn.
  virtual void RedrawChannel(devices::CDevice& device, int channel) = 0;
  // The channel's recording ends (the recorder's stop; any thread).
  virtual void StopChannelRecord(devices::CDevice& device, int channel) = 0;
  // Local time now (tests give their own).
  virtual std::tm LocalNow() = 0;
};

// Which clock each worker waits on (tests drive each one alone).
struct WorkerClocks {
  vx::Clock* schedule = &vx::SystemClock();
  vx::Clock* mail = &vx::SystemClock();
  vx::Clock* panes = &vx::SystemClock();
};

class WorkerThreads {
 public:
  WorkerThreads(WorkerHost& host, AlarmMailQueue& mail, MailSender& sender,
                WorkerClocks clocks = {});
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // UI thread. The three threads with the closing flag cleared; the mail interval in seconds.
  void Start(int mail_interval_seconds);
  // UI thread. Closing set, both stop events set, the mail in flight aborted, the threads joined,
  // the waiting mails dropped. Harmless when they do not run.
  void Stop();
  bool Running() const { return running_; }
  // The closing flag: also the mail exchange's cancel flag; read by the device threads.
  const std::atomic<bool>& Closing() const { return closing_; }

  // The UI thread's snapshots (each replaces the last).
  void SetSchedules(std::vector<devices::ScheduleRecRecord> schedules);
  void PublishChannels(std::vector<ChannelView> channels);
  // A pane keeps its stalled state while it shows the same device and channel.
  void PublishPanes(const std::array<PaneView, kPanes>& panes);
  // The stalled state the pane watcher last stored.
  bool PaneStalled(int pane) const;

  // One pass each, as the threads run them (tests call them directly too).
  void SchedulePass();
  void PanePass();
  // One mail: false when none was waiting.
  bool MailOne();

 private:
  struct PaneState {
    PaneView view;
    bool last_stalled = false;
  };
  void ScheduleRecordThread();
  void AlarmMailThread();
  void PaneStateThread();
  std::weak_ptr<devices::CDevice> FindChannel(const char* server_id, int channel, bool* exists);

  WorkerHost& host_;
  AlarmMailQueue& mail_;
  MailSender& sender_;
  WorkerClocks clocks_;
  std::atomic<bool> closing_{false};
  // Manual-reset: a set event stays set for every waiter until the next start.
  vx::Event stop_work_{vx::Event::Reset::Manual};
  vx::Event stop_panes_{vx::Event::Reset::Manual};
  std::atomic<vx::u32> mail_interval_ms_{20000};
  bool running_ = false;
  vx::Thread schedule_thread_, mail_thread_, pane_thread_;

  vx::Mutex schedule_lock_;
  // The following field is protected by schedule_lock_.
  std::vector<devices::ScheduleRecRecord> schedules_;
  mutable vx::Mutex view_lock_;
  // The following fields are protected by view_lock_.
  std::vector<ChannelView> channels_;
  std::array<PaneState, kPanes> panes_{};
};

}  // namespace shell_workers
