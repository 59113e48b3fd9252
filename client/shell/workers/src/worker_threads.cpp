// The three workers and their stop protocol.
#include "shell_workers/worker_threads.h"

#include <cstring>

#include "devices/record_service.h"

namespace shell_workers {

using devices::CDevice;

WorkerThreads::WorkerThreads(WorkerHost& host, AlarmMailQueue& mail, MailSender& sender, WorkerClocks clocks)
    : host_(host), mail_(mail), sender_(sender), clocks_(clocks) {}

WorkerThreads::~WorkerThreads() { Stop(); }

void WorkerThreads::Start(int mail_interval_seconds) {
  if (running_) return;
  mail_interval_ms_.store(MailIntervalMs(mail_interval_seconds));
  closing_.store(false);
  stop_work_.Reset();
  stop_panes_.Reset();
  running_ = true;
  schedule_thread_.Start([this](vx::Thread&) { ScheduleRecordThread(); });
  mail_thread_.Start([this](vx::Thread&) { AlarmMailThread(); });
  pane_thread_.Start([this](vx::Thread&) { PaneStateThread(); });
}

void WorkerThreads::Stop() {
  closing_.store(true);
  stop_work_.Set();
  // A mail in flight to a server that does not answer ends now, not at its time-outs.
  sender_.Abort();
  schedule_thread_.Join();
  mail_thread_.Join();
  stop_panes_.Set();
  pane_thread_.Join();
  mail_.DropWaiting();
  running_ = false;
}

void WorkerThreads::SetSchedules(std::vector<devices::ScheduleRecRecord> schedules) {
  vx::MutexGuard guard(schedule_lock_);
  schedules_ = std::move(schedules);
}

void WorkerThreads::PublishChannels(std::vector<ChannelView> channels) {
  vx::MutexGuard guard(view_lock_);
  channels_ = std::move(channels);
}

void WorkerThreads::PublishPanes(const std::array<PaneView, kPanes>& panes) {
  vx::MutexGuard guard(view_lock_);
  for (int i = 0; i < kPanes; ++i) {
    PaneState& s = panes_[std::size_t(i)];
    const PaneView& v = panes[std::size_t(i)];
    // A pane reopening the same channel (a reconnect closes and reopens it) keeps what was
    // reported: its stall still gets its one event 17 when data come again.
    const bool same = !s.view.device.owner_before(v.device) && !v.device.owner_before(s.view.device) &&
                      s.view.channel == v.channel;
    if (!same) s.last_stalled = false;
    s.view = v;
  }
}

bool WorkerThreads::PaneStalled(int pane) const {
  if (pane < 0 || pane >= kPanes) return false;
  vx::MutexGuard guard(view_lock_);
  return panes_[std::size_t(pane)].last_stalled;
}

std::weak_ptr<CDevice> WorkerThreads::FindChannel(const char* server_id, int channel, bool* exists) {
  vx::MutexGuard guard(view_lock_);
  for (const ChannelView& c : channels_)
    if (c.channel == channel && std::memcmp(c.server_id.data(), server_id, c.server_id.size()) == 0) {
      *exists = true;
      return c.device;
    }
  *exists = false;
  return {};
}

// ---- the schedule recorder -------------------------------------------------------------------

void WorkerThreads::SchedulePass() {
  const std::tm now = host_.LocalNow();
  vx::MutexGuard guard(schedule_lock_);
  for (const devices::ScheduleRecRecord& r : schedules_) {
    if (closing_.load()) return;
    const int channel = int(r.channel);
    if (r.in_use == 0 || channel < 0 || channel >= devices::kMaxChannels) continue;
    bool exists = false;
    std::shared_ptr<CDevice> device = FindChannel(r.server_id, channel, &exists).lock();
    if (!exists) continue;
    std::array<char, 32> id{};
    std::memcpy(id.data(), r.server_id, id.size());
    if (devices::IsInSchedule(r, now)) {
      if (!device) {
        // The UI makes the device; the next pass finds it with the reason pending.
        host_.ConnectForSchedule(id, channel);
        continue;
      }
      auto& ch = device->Channel(channel);
      bool connect = false, redraw = false;
      {
        vx::MutexGuard lock(ch.display_lock);
        if (!ch.current.schedule) {
          if (!ch.recording) {
            connect = !ch.pending.schedule && !device->ConnectThreadRunning();
            ch.pending.schedule = true;
          } else {
            ch.current.schedule = true;
            redraw = true;
          }
        }
      }
      if (connect) host_.ConnectForSchedule(id, channel);
      if (redraw) host_.RedrawChannel(*device, channel);
    } else if (device) {
      auto& ch = device->Channel(channel);
      bool stop = false;
      {
        vx::MutexGuard lock(ch.display_lock);
        ch.pending.schedule = false;
        if (ch.current.schedule) {
          ch.current.schedule = false;
          stop = !ch.current.manual && !ch.current.alarm;
        }
      }
      if (stop) {
        host_.StopChannelRecord(*device, channel);
        host_.RedrawChannel(*device, channel);
      }
    }
  }
}

void WorkerThreads::ScheduleRecordThread() {
  while (!closing_.load()) {
    SchedulePass();
    if (closing_.load() || !clocks_.schedule->SleepUnless(kSchedulePassMs, stop_work_)) return;
  }
}

// ---- the mailer ------------------------------------------------------------------------------

bool WorkerThreads::MailOne() {
  std::optional<AlarmMailRecord> record = mail_.Take();
  if (!record) return false;
  // The result is not looked at: a mail is tried once.
  sender_.Send(*record, closing_);
  return true;
}

void WorkerThreads::AlarmMailThread() {
  while (!closing_.load()) {
    const vx::u32 wait = MailOne() ? mail_interval_ms_.load() : kIdleMailWaitMs;
    if (closing_.load() || !clocks_.mail->SleepUnless(wait, stop_work_)) return;
  }
}

// ---- the pane watcher ------------------------------------------------------------------------

void WorkerThreads::PanePass() {
  for (int i = 0; i < kPanes; ++i) {
    if (closing_.load()) return;
    PaneView view;
    bool last;
    {
      vx::MutexGuard guard(view_lock_);
      view = panes_[std::size_t(i)].view;
      last = panes_[std::size_t(i)].last_stalled;
    }
    std::shared_ptr<CDevice> device = view.device.lock();
    if (!view.open || !device || !devices::ValidChannelIndex(view.channel, devices::kMaxChannels)) continue;
    const bool stalled = device->IsStreamStalled(view.channel);
    if (stalled == last) continue;
    // A stall ends when data come again, not when the reconnect reopens the channel (which
    // starts its data time afresh while the device may still be silent).
    if (last && !device->StreamDataSinceOpen(view.channel)) continue;
    {
      vx::MutexGuard guard(view_lock_);
      PaneState& s = panes_[std::size_t(i)];
      // Only while the pane still shows what was looked at.
      if (s.view.device.lock() != device || s.view.channel != view.channel || !s.view.open) continue;
      s.last_stalled = stalled;
    }
    if (stalled) {
      device->ReportChannelEvent(16, view.channel, 0);
      device->StartReconnect();
    } else {
      device->ReportChannelEvent(17, view.channel, 0);
    }
  }
}

void WorkerThreads::PaneStateThread() {
  while (!closing_.load()) {
    PanePass();
    if (closing_.load() || !clocks_.panes->SleepUnless(kPanePassMs, stop_panes_)) return;
  }
}

}  // namespace shell_workers
