/*
 * Connects the operation log, the alarm window and the recorder. The constructor makes the window
 * hidden and installs a log sink that feeds it; the record reaction given to the window leads back
 * to RecordChannel. There StartRecord chooses, under the channel's display_lock, between nothing
 * to do, one more reason for a running file, and a device connect. OnRecordOver is the other end:
 * it stops the file once no reason is left.
 */
#include "alarm_part.h"

namespace shell {

AlarmPart::AlarmPart(vx::ui::CWnd* parent, AlarmReactions reactions, vx::SoundBackend* sound,
                     app_log::OperationLog* log, Links links)
    : log_(log), links_(std::move(links)) {
  // Replaces any record reaction the caller gave. Capturing this is sound because window_ is the
  // last member, so it is destroyed before links_.
  reactions.record = [this](const std::u16string& server, int channel) { RecordChannel(server, channel); };
  window_ = sound ? std::make_unique<CAlarmInfoDlg>(std::move(reactions), *sound)
                  : std::make_unique<CAlarmInfoDlg>(std::move(reactions));
  window_->Create(parent);
  window_->ShowWindow(vx::ui::SW_HIDE);
  // The sink holds a plain pointer to the window, so it is set after Create and must be emptied
  // before window_ is freed.
  if (log_)
    log_->SetAlarmSink([window = window_.get()](const app_log::LogRecord& r, const std::u16string& text) {
      window->AddAlarmEntry(r, text);
    });
}

AlarmPart::~AlarmPart() {
  // The log's lock orders the sink's removal after any write that is reaching the window.
  if (log_) log_->SetAlarmSink({});
}

void AlarmPart::RecordChannel(const std::u16string& server, int channel_number) {
  TreePanel* tree = links_.tree;
  if (channel_number < 1 || (links_.closing && links_.closing()) || !tree || !links_.recorder) return;
  Node* node = tree->FindServerNodeByName(server);
  auto device = node ? tree->DeviceOf(node) : nullptr;
  // Number 1 becomes index 0; the check for numbers below 1 keeps the index from going negative.
  const int channel = channel_number - 1;
  // An alarm input links up to 32 channels; the device has at most its own count.
  if (!device || channel >= device->ChannelCount() || channel >= devices::kMaxChannels) return;
  switch (StartRecord(*links_.recorder, *device, channel)) {
    case RecordStart::kAlready: return;
    case RecordStart::kConnect:
      tree->StartDeviceConnect(node);  // the connect worker opens the channel and starts the file
      return;
    case RecordStart::kTaken: break;
  }
  if (links_.server_recording) links_.server_recording(node);
}

void AlarmPart::OnRecordOver(devices::DeviceId id, int channel) {
  if (channel < 0 || channel >= devices::kMaxChannels || !links_.recorder) return;
  auto device = links_.tree ? links_.tree->DeviceById(id) : nullptr;
  if (!device) return;
  auto& ch = device->Channel(channel);
  bool stop;
  {
    // The decision is copied out so that the recorder is called with display_lock released.
    vx::MutexGuard guard(ch.display_lock);
    stop = ch.recording && !ch.current.Any();
  }
  if (stop) links_.recorder->StopChannelRecord(*device, channel);
}

AlarmPart::RecordStart AlarmPart::StartRecord(recording::LocalRecorder& recorder, devices::CDevice& device,
                                              int channel) {
  recorder.SetAlarmStart(device, channel);
  auto& ch = device.Channel(channel);
  // Testing and setting the flags in one hold of the lock keeps the choice consistent with the
  // channel's recording state.
  vx::MutexGuard guard(ch.display_lock);
  if (ch.current.alarm) return RecordStart::kAlready;
  if (ch.recording) {
    ch.current.alarm = true;
    return RecordStart::kTaken;
  }
  ch.pending.alarm = true;
  return RecordStart::kConnect;
}

}  // namespace shell
