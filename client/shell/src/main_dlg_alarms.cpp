// The main window's alarms and workers: the alarm window as the log's alarm sink, alarm
// recording, Clear Alarm, the schedule and e-mail lists, the pre-record window, and the views
// of the tree and the panes the workers read.
#include "main_dlg.h"

#include <ctime>

#include "alarm_part.h"
#include "main_dlg_parts.h"
#include "workers_part.h"
#include "settings/record_handoff.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;

// The callback runs when a mail needs its password and looks at stores_ at that moment, not now.
// It captures this, so the window must outlive the workers.
void CVexaImageClientDlg::CreateWorkers() {
  workers_ = std::make_unique<WorkersPart>(
      *host_,
      [this](const devices::AlarmMailRecord& r) {
        // The store takes an EmailSetRecord, so the mail record's password, nonce and tag move
        // into a zeroed one. Its other fields stay zero.
        devices::EmailSetRecord set{};
        std::copy_n(r.smtp_password, 32, set.smtp_password);
        std::copy_n(r.password_nonce, 12, set.password_nonce);
        std::copy_n(r.password_tag, 16, set.password_tag);
        return stores_ ? stores_->Password(set) : std::u16string();
      },
      options_.mail_ca_file, options_.worker_clocks);
}

// The links hold plain pointers to the tree and the recorder as they are now, so both must be made
// before this call and must outlast the alarm part. The callbacks read settings_, closing_ and
// elec_map_ afresh on each call, so later changes reach them.
void CVexaImageClientDlg::CreateAlarmWindow() {
  AlarmReactions reactions;
  reactions.settings = [this] { return settings_.alarm; };
  reactions.event_text = [this](int event) { return host_->GetEventText(event); };
  reactions.map = [this](int event, const std::u16string& server, int channel) {
    if (elec_map_) elec_map_->PopupAlarm(event, server, channel);
  };
  AlarmPart::Links links;
  links.tree = tree_.get();
  links.recorder = recorder_.get();
  links.closing = [this] { return closing_; };
  links.server_recording = [this](Node* server) {
    for (int i = 0; i < kPanes; ++i)
      if (wall_.Table().At(i).node && tree_->ServerNodeOf(wall_.Table().At(i).node) == server) {
        wall_.RefreshBar(i);
        break;
      }
  };
  alarms_ = std::make_unique<AlarmPart>(this, std::move(reactions), options_.alarm_sound, host_->log.get(),
                                        std::move(links));
}

CAlarmInfoDlg* CVexaImageClientDlg::AlarmWindow() const { return alarms_ ? &alarms_->Window() : nullptr; }

void CVexaImageClientDlg::ReloadScheduleRec() {
  // Without stores an empty list goes to the workers.
  workers_->SetSchedules(stores_ ? stores_->ReadScheduleRecs().records : std::vector<devices::ScheduleRecRecord>{});
}

void CVexaImageClientDlg::ReloadEmailSet() {
  workers_->SetEmailSets(stores_ ? stores_->ReadEmailSets().records : std::vector<devices::EmailSetRecord>{});
}

void CVexaImageClientDlg::ApplyPrerecordToDevices() {
  // [ALARMSET] as saved: the devices read their settings from the host, the recorder keeps each
  // channel's pre-alarm window (0 with "Alarm record" off).
  settings_file_->LoadAlarmSet(settings_);
  host_->Refresh(settings_);
  if (recorder_) settings::ApplyRecordSettings(settings_, *recorder_);
  if (alarms_) alarms_->ApplySoundTimer();
}

void CVexaImageClientDlg::StartWorkerThreads() {
  // Published before the start, so that the workers' first pass already finds the channels and
  // panes.
  PublishWorkerViews();
  workers_->Start(settings_.alarm.email_interval);
}

void CVexaImageClientDlg::StopWorkerThreads() {
  workers_->Stop();
  cycles_->Stop();
}

void CVexaImageClientDlg::PublishWorkerViews() {
  // While closing, the workers keep the views published last.
  if (!tree_ || closing_) return;
  std::vector<shell_workers::ChannelView> channels;
  for (Node* n : tree_->Nodes()) {
    if (n->record.kind != devices::kKindChannel) continue;
    shell_workers::ChannelView v;
    std::copy_n(n->record.parent_id, 32, v.server_id.begin());
    v.channel = int(n->record.channel);
    v.device = tree_->ServerDevice(n);
    channels.push_back(std::move(v));
  }
  // The array has the workers' pane count but the loop runs to the shell's, so kPanes must not
  // exceed shell_workers::kPanes.
  std::array<shell_workers::PaneView, shell_workers::kPanes> panes{};
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = wall_.Table().At(i);
    panes[std::size_t(i)] = {tree_->ServerDevice(e.node), e.channel, e.open};
  }
  workers_->Publish(std::move(channels), panes);
}

void CVexaImageClientDlg::OnScheduleConnect() {
  for (const auto& [id, channel] : workers_->TakeWanted()) {
    Node* node = tree_->FindChannelNode(id.data(), channel);
    auto device = node ? tree_->GetNodeDevice(node) : nullptr;
    // The channel indexes the device's channels, so only 0 to kMaxChannels - 1 may pass.
    if (!device || channel < 0 || channel >= devices::kMaxChannels) continue;
    {
      auto& ch = device->Channel(channel);
      vx::MutexGuard guard(ch.display_lock);
      // A channel that already has its schedule stream or is recording needs no connect, so a
      // repeated request changes nothing.
      if (ch.current.schedule || ch.recording) continue;
      ch.pending.schedule = true;
    }
    // The lock's block has ended here, so display_lock is not held while the connect starts. With
    // a connect thread already running, only the pending flag is set.
    if (!device->ConnectThreadRunning()) tree_->StartDeviceConnect(node);
  }
  // The device made here is in the next pass's snapshot.
  PublishWorkerViews();
}

}  // namespace shell
