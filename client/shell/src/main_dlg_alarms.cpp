// The main window's alarms and workers: the alarm window as the log's alarm sink, alarm
// recording, Clear Alarm, the schedule and e-mail lists, the pre-record window, the three
// workers and the snapshots they read.
#include "main_dlg.h"

#include <ctime>

#include "alarm_info_dlg.h"
#include "main_dlg_parts.h"
#include "settings/record_handoff.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;

// What the workers hand to the UI thread: posts only.
class ShellWorkerHost final : public shell_workers::WorkerHost {
 public:
  explicit ShellWorkerHost(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  void ConnectForSchedule(const std::array<char, 32>& server_id, int channel) override {
    {
      vx::MutexGuard guard(lock_);
      wanted_.emplace_back(server_id, channel);
    }
    vx::PostWindowMessage(dlg_.host_->MainWindow(), kMsgScheduleConnect, 0, 0);
  }
  void RedrawChannel(CDevice& device, int channel) override { dlg_.host_->RedrawPane(device, channel); }
  void StopChannelRecord(CDevice& device, int channel) override {
    if (devices::ChannelRecorder* r = dlg_.host_->Recorder()) r->StopChannelRecord(device, channel);
  }
  std::tm LocalNow() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  }
  std::vector<std::pair<std::array<char, 32>, int>> TakeWanted() {
    vx::MutexGuard guard(lock_);
    return std::exchange(wanted_, {});
  }

 private:
  CVexaImageClientDlg& dlg_;
  vx::Mutex lock_;
  std::vector<std::pair<std::array<char, 32>, int>> wanted_;
};

void CVexaImageClientDlg::CreateWorkers() {
  mail_queue_ = std::make_unique<shell_workers::AlarmMailQueue>();
  mail_sender_ = std::make_unique<shell_workers::SmtpMailSender>(
      [this](const devices::AlarmMailRecord& r) {
        devices::EmailSetRecord set{};
        std::copy_n(r.smtp_password, 32, set.smtp_password);
        std::copy_n(r.password_nonce, 12, set.password_nonce);
        std::copy_n(r.password_tag, 16, set.password_tag);
        return stores_ ? stores_->Password(set) : std::u16string();
      },
      options_.mail_ca_file);
  worker_host_ = std::make_unique<ShellWorkerHost>(*this);
  workers_ = std::make_unique<shell_workers::WorkerThreads>(*worker_host_, *mail_queue_, *mail_sender_,
                                                            options_.worker_clocks);
}

void CVexaImageClientDlg::QueueAlarmMail(const devices::AlarmMailRecord& record) {
  mail_queue_->Queue(record, workers_->Closing());
}

std::optional<devices::DeviceEmailSet> CVexaImageClientDlg::FindDeviceEmailSet(const std::string& id) {
  return mail_queue_->FindDeviceEmailSet(id);
}

void CVexaImageClientDlg::CreateAlarmWindow() {
  AlarmReactions reactions;
  reactions.settings = [this] { return settings_.alarm; };
  reactions.event_text = [this](int event) { return host_->GetEventText(event); };
  reactions.map = [this](int event, const std::u16string& server, int channel) {
    if (elec_map_) elec_map_->PopupAlarm(event, server, channel);
  };
  reactions.record = [this](const std::u16string& server, int channel) { AlarmRecordChannel(server, channel); };
  alarm_dlg_ = options_.alarm_sound ? std::make_unique<CAlarmInfoDlg>(std::move(reactions), *options_.alarm_sound)
                                    : std::make_unique<CAlarmInfoDlg>(std::move(reactions));
  alarm_dlg_->Create(this);
  alarm_dlg_->ShowWindow(SW_HIDE);
  if (host_->log)
    host_->log->SetAlarmSink([dlg = alarm_dlg_.get()](const app_log::LogRecord& r, const std::u16string& text) {
      dlg->AddAlarmEntry(r, text);
    });
}

void CVexaImageClientDlg::DestroyAlarmWindow() {
  // No log write reaches the window once the sink is gone (the log's lock orders both).
  if (host_->log) host_->log->SetAlarmSink({});
  alarm_dlg_.reset();
}

CAlarmInfoDlg* CVexaImageClientDlg::AlarmWindow() const { return alarm_dlg_.get(); }

void CVexaImageClientDlg::AlarmRecordChannel(const std::u16string& server, int channel_number) {
  if (channel_number < 1 || closing_ || !tree_ || !recorder_) return;
  Node* node = tree_->FindServerNodeByName(server);
  auto device = node ? tree_->DeviceOf(node) : nullptr;
  const int channel = channel_number - 1;
  // An alarm input links up to 32 channels; the device has at most its own count.
  if (!device || channel >= device->ChannelCount() || channel >= devices::kMaxChannels) return;
  recorder_->SetAlarmStart(*device, channel);
  auto& ch = device->Channel(channel);
  bool connect = false;
  {
    vx::MutexGuard guard(ch.display_lock);
    if (ch.current.alarm) return;
    if (ch.recording) ch.current.alarm = true;
    else connect = ch.pending.alarm = true;
  }
  if (connect) {
    StartDeviceConnect(node);  // the connect worker opens the channel and starts the file
    return;
  }
  for (int i = 0; i < kPanes; ++i)
    if (entries_[std::size_t(i)].node && tree_->ServerNodeOf(entries_[std::size_t(i)].node) == node) {
      panes_[std::size_t(i)]->RefreshPaneBar();
      break;
    }
}

void CVexaImageClientDlg::ClearAlarm() {
  if (alarm_dlg_) alarm_dlg_->ClearAlarms();
}

void CVexaImageClientDlg::ReloadScheduleRec() {
  workers_->SetSchedules(stores_ ? stores_->ReadScheduleRecs().records : std::vector<devices::ScheduleRecRecord>{});
}

void CVexaImageClientDlg::ReloadEmailSet() {
  mail_queue_->SetEmailSets(stores_ ? stores_->ReadEmailSets().records : std::vector<devices::EmailSetRecord>{});
}

void CVexaImageClientDlg::ApplyPrerecordToDevices() {
  // [ALARMSET] as saved: the devices read their settings from the host, the recorder keeps each
  // channel's pre-alarm window (0 with "Alarm record" off).
  settings_file_->LoadAlarmSet(settings_);
  host_->Refresh(settings_);
  if (recorder_) settings::ApplyRecordSettings(settings_, *recorder_);
  if (alarm_dlg_) alarm_dlg_->ApplySoundTimer();
}

void CVexaImageClientDlg::StartWorkerThreads() {
  PublishWorkerViews();
  workers_->Start(settings_.alarm.email_interval);
}

void CVexaImageClientDlg::StopWorkerThreads() {
  workers_->Stop();
  // No device share stays with the workers once they end.
  workers_->PublishChannels({});
  workers_->PublishPanes({});
  StopCycle();
}

void CVexaImageClientDlg::PublishWorkerViews() {
  if (!tree_ || closing_) return;
  std::vector<shell_workers::ChannelView> channels;
  for (Node* n : tree_->Nodes()) {
    if (n->record.kind != devices::kKindChannel) continue;
    shell_workers::ChannelView v;
    std::copy_n(n->record.parent_id, 32, v.server_id.begin());
    v.channel = int(n->record.channel);
    Node* server = tree_->ServerNodeOf(n);
    if (server) v.device = tree_->DeviceOf(server);
    channels.push_back(std::move(v));
  }
  workers_->PublishChannels(std::move(channels));
  std::array<shell_workers::PaneView, shell_workers::kPanes> panes{};
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = entries_[std::size_t(i)];
    Node* server = e.node ? tree_->ServerNodeOf(e.node) : nullptr;
    panes[std::size_t(i)] = {server ? tree_->DeviceOf(server) : nullptr, e.channel, e.open};
  }
  workers_->PublishPanes(panes);
}

void CVexaImageClientDlg::OnScheduleConnect() {
  for (const auto& [id, channel] : static_cast<ShellWorkerHost&>(*worker_host_).TakeWanted()) {
    Node* node = tree_->FindChannelNode(id.data(), channel);
    auto device = node ? GetNodeDevice(node) : nullptr;
    if (!device || channel < 0 || channel >= devices::kMaxChannels) continue;
    {
      auto& ch = device->Channel(channel);
      vx::MutexGuard guard(ch.display_lock);
      if (ch.current.schedule || ch.recording) continue;
      ch.pending.schedule = true;
    }
    if (!device->ConnectThreadRunning()) StartDeviceConnect(node);
  }
  // The device made here is in the next pass's snapshot.
  PublishWorkerViews();
}

}  // namespace shell
