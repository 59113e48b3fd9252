// The control panel's PTZ buttons and alarm outputs as requests for the selected pane's
// device. The part knows the buttons' command codes only; finding the device, queueing the
// request and starting its connect are its owner's.
#pragma once

#include <functional>

#include "vx/types.h"

namespace shell {

// The device's command that goes to a preset (the value its number).
inline constexpr vx::u32 kPtzGotoPreset = 31;

struct SteerRequest {
  int operation = 0;  // devices::kRequestPtz or devices::kRequestAlarmOutput
  int channel = 0;    // the pane's channel, or the output for an alarm output
  vx::u32 command = 0;
  vx::u32 value = 0;
  bool operator==(const SteerRequest&) const = default;
};

class PtzPart {
 public:
  using Steer = std::function<void(const SteerRequest&)>;
  explicit PtzPart(Steer steer) : steer_(std::move(steer)) {}
  // A button pressed on the pane's channel: a move or a lens command starts (value: the speed).
  void Press(int channel, int id, int value) const;
  // A button released: the move stops, a toggle goes on or off (value: its check), a preset is
  // set or gone to (value: its number), an output (912..915) is switched (value: on).
  void Release(int channel, int id, int value) const;

 private:
  Steer steer_;
};

}  // namespace shell
