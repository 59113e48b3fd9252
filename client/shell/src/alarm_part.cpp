#include "alarm_part.h"

namespace shell {

AlarmPart::AlarmPart(vx::ui::CWnd* parent, AlarmReactions reactions, vx::SoundBackend* sound,
                     shell_log::OperationLog* log)
    : log_(log),
      window_(sound ? std::make_unique<CAlarmInfoDlg>(std::move(reactions), *sound)
                    : std::make_unique<CAlarmInfoDlg>(std::move(reactions))) {
  window_->Create(parent);
  window_->ShowWindow(vx::ui::SW_HIDE);
  if (log_)
    log_->SetAlarmSink([window = window_.get()](const shell_log::LogRecord& r, const std::u16string& text) {
      window->AddAlarmEntry(r, text);
    });
}

AlarmPart::~AlarmPart() {
  // The log's lock orders the sink's removal after any write that is reaching the window.
  if (log_) log_->SetAlarmSink({});
}

AlarmPart::RecordStart AlarmPart::RecordChannel(recording::LocalRecorder& recorder, devices::CDevice& device,
                                                int channel) {
  recorder.SetAlarmStart(device, channel);
  auto& ch = device.Channel(channel);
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
