// The alarm path: the alarm window (made hidden at start, the operation log's alarm sink),
// Clear Alarm, and the alarm recording of a channel an alarm input links, until its time is
// over.
#pragma once

#include <functional>
#include <memory>

#include "alarm_info_dlg.h"
#include "tree_panel.h"
#include "devices/device.h"
#include "recording/local_recorder.h"
#include "app_log/operation_log.h"
#include "vx/sound.h"

namespace shell {

class AlarmPart {
 public:
  // What the alarm recording reaches: the tree's devices, the recorder, whether the main window
  // closes, and the bar of the pane that shows a camera of a server whose recording changed.
  struct Links {
    TreePanel* tree = nullptr;
    recording::LocalRecorder* recorder = nullptr;
    std::function<bool()> closing;
    std::function<void(Node* server)> server_recording;
  };
  // sound: the window's output (the sound device when null); log: its sink (none when null).
  // The reactions' record is the part's own.
  AlarmPart(vx::ui::CWnd* parent, AlarmReactions reactions, vx::SoundBackend* sound,
            app_log::OperationLog* log, Links links);
  // No log write reaches the window once it is gone.
  ~AlarmPart();
  AlarmPart(const AlarmPart&) = delete;
  AlarmPart& operator=(const AlarmPart&) = delete;

  CAlarmInfoDlg& Window() { return *window_; }
  // The list emptied and the sound stopped.
  void Clear() { window_->ClearAlarms(); }
  void ApplySoundTimer() { window_->ApplySoundTimer(); }

  // Alarm recording of the named server's channel (from 1); the device's connect opens a
  // channel it does not show.
  void RecordChannel(const std::u16string& server, int channel_number);
  // The channel's alarm time is over: its file ends unless another reason keeps it.
  void OnRecordOver(devices::DeviceId id, int channel);

  enum class RecordStart {
    kAlready,   // the channel records for an alarm already
    kTaken,     // its running recording takes the alarm as a reason
    kConnect,   // the device must open the channel; the alarm reason waits for the file
  };
  // The recorder keeps the channel's pre-alarm start; channel is below the device's count.
  static RecordStart StartRecord(recording::LocalRecorder& recorder, devices::CDevice& device, int channel);

 private:
  app_log::OperationLog* log_;
  Links links_;
  std::unique_ptr<CAlarmInfoDlg> window_;
};

}  // namespace shell
