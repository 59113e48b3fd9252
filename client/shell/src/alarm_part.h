// The alarm path: the alarm window (made hidden at start, the operation log's alarm sink),
// Clear Alarm, and the alarm recording of a channel an alarm input links.
#pragma once

#include <memory>

#include "alarm_info_dlg.h"
#include "devices/device.h"
#include "recording/local_recorder.h"
#include "shell_log/operation_log.h"
#include "vx/sound.h"

namespace shell {

class AlarmPart {
 public:
  // sound: the window's output (the sound device when null); log: its sink (none when null).
  AlarmPart(vx::ui::CWnd* parent, AlarmReactions reactions, vx::SoundBackend* sound,
            shell_log::OperationLog* log);
  // No log write reaches the window once it is gone.
  ~AlarmPart();
  AlarmPart(const AlarmPart&) = delete;
  AlarmPart& operator=(const AlarmPart&) = delete;

  CAlarmInfoDlg& Window() { return *window_; }
  // The list emptied and the sound stopped.
  void Clear() { window_->ClearAlarms(); }
  void ApplySoundTimer() { window_->ApplySoundTimer(); }

  enum class RecordStart {
    kAlready,   // the channel records for an alarm already
    kTaken,     // its running recording takes the alarm as a reason
    kConnect,   // the device must open the channel; the alarm reason waits for the file
  };
  // The recorder keeps the channel's pre-alarm start; channel is below the device's count.
  static RecordStart RecordChannel(recording::LocalRecorder& recorder, devices::CDevice& device, int channel);

 private:
  shell_log::OperationLog* log_;
  std::unique_ptr<CAlarmInfoDlg> window_;
};

}  // namespace shell
