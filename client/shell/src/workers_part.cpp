/*
 * Ties the alarm mail queue, the mail sender and the worker threads together and passes the
 * owner's calls on to them. Requests from the workers come back through the host object, which
 * stores wanted channels under a lock and posts a message; the UI thread then collects them with
 * TakeWanted.
 */
#include "workers_part.h"

#include <ctime>

namespace shell {

// What the workers hand to the UI thread: posts only.
class WorkersPart::Host final : public shell_workers::WorkerHost {
 public:
  explicit Host(devices::DeviceHost& host) : host_(host) {}
  void ConnectForSchedule(const std::array<char, 32>& server_id, int channel) override {
    {
      vx::MutexGuard guard(lock_);
      wanted_.emplace_back(server_id, channel);
    }
    // The entry is stored before the post, so the message finds it in the list. The lock is
    // already released here, so posting does not hold up a thread in TakeWanted.
    vx::PostWindowMessage(host_.MainWindow(), kMsgScheduleConnect, 0, 0);
  }
  void RedrawChannel(devices::CDevice& device, int channel) override { host_.RedrawPane(device, channel); }
  void StopChannelRecord(devices::CDevice& device, int channel) override {
    // Without a recorder there is nothing to stop, so the call is ignored.
    if (devices::ChannelRecorder* r = host_.Recorder()) r->StopChannelRecord(device, channel);
  }
  std::tm LocalNow() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own buffer; localtime would share one static result between
    // threads.
    localtime_r(&now, &local);
    return local;
  }
  std::vector<ChannelWanted> TakeWanted() {
    vx::MutexGuard guard(lock_);
    // Takes the whole list and leaves it empty, so each entry is handed out once. If two entries
    // are added before the first message is handled, that message gets both and the second finds
    // an empty list.
    return std::exchange(wanted_, {});
  }

 private:
  devices::DeviceHost& host_;
  // The following fields are protected by lock_.
  vx::Mutex lock_;
  std::vector<ChannelWanted> wanted_;
};

WorkersPart::WorkersPart(devices::DeviceHost& host, MailPassword password, const std::string& mail_ca_file,
                         shell_workers::WorkerClocks clocks)
    : mail_queue_(std::make_unique<shell_workers::AlarmMailQueue>()),
      mail_sender_(std::make_unique<shell_workers::SmtpMailSender>(std::move(password), mail_ca_file)),
      host_(std::make_unique<Host>(host)),
      threads_(std::make_unique<shell_workers::WorkerThreads>(*host_, *mail_queue_, *mail_sender_, clocks)) {}

WorkersPart::~WorkersPart() {
  // The threads use the host, the queue and the sender: they end first.
  threads_.reset();
}

void WorkersPart::QueueAlarmMail(const devices::AlarmMailRecord& record) {
  // The threads' closing state goes along with the record, so this call needs threads_ to be
  // alive.
  mail_queue_->Queue(record, threads_->Closing());
}

std::optional<devices::DeviceEmailSet> WorkersPart::FindDeviceEmailSet(const std::string& device_id) {
  return mail_queue_->FindDeviceEmailSet(device_id);
}

void WorkersPart::SetSchedules(std::vector<devices::ScheduleRecRecord> records) {
  threads_->SetSchedules(std::move(records));
}

void WorkersPart::SetEmailSets(std::vector<devices::EmailSetRecord> records) {
  mail_queue_->SetEmailSets(std::move(records));
}

void WorkersPart::Start(int mail_interval_seconds) { threads_->Start(mail_interval_seconds); }

void WorkersPart::Stop() {
  // The threads are stopped before the published views are emptied. A later Start then begins
  // without the old channels and panes until Publish supplies new ones.
  threads_->Stop();
  threads_->PublishChannels({});
  threads_->PublishPanes({});
}

void WorkersPart::Publish(std::vector<shell_workers::ChannelView> channels,
                          const std::array<shell_workers::PaneView, shell_workers::kPanes>& panes) {
  threads_->PublishChannels(std::move(channels));
  threads_->PublishPanes(panes);
}

std::vector<WorkersPart::ChannelWanted> WorkersPart::TakeWanted() { return host_->TakeWanted(); }

}  // namespace shell
