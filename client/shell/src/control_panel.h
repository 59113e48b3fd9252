// The control panel's glue to the selected pane: its PTZ buttons and alarm outputs as requests
// for the pane's device, the preset cycle buttons on the pane's channel, and what the panel shows
// of the pane's device. The panel window and the preset list editor are its owner's.
#pragma once

#include <memory>

#include "devices/device.h"
#include "pane_table.h"
#include "ptz_part.h"

namespace shell {

// What the glue asks of its owner.
class ControlPanelHost {
 public:
  virtual ~ControlPanelHost() = default;
  virtual bool Closing() const = 0;
  virtual std::shared_ptr<devices::CDevice> PaneDevice(int pane) = 0;
  // The preset list of the channel, edited in its dialog.
  virtual void EditPresetList(const char* server_id, int channel) = 0;
  virtual bool PresetCycleRunning(int pane) const = 0;
  virtual void StartPresetCycle(int pane) = 0;
  virtual void StopPresetCycle(int pane) = 0;
  // The panel window: the device's kind (-1: none logged in) and its buttons' states.
  virtual void ShowDevice(int kind, devices::CDevice* device) = 0;
  virtual void RefreshPanelStates() = 0;
};

class ControlPanelPart {
 public:
  // Steering requests go to the selected pane's device.
  ControlPanelPart(const PaneTable& table, ControlPanelHost& host, PtzPart::Steer steer)
      : table_(table), host_(host), ptz_(std::move(steer)) {}

  void Press(int id, int value);
  // Preset list (940) and preset cycle (941) of the selected pane, else the PTZ part's.
  void Release(int id, int value);
  // The outputs switched on at the selected pane's device (0 when none is logged in).
  vx::u32 SelectedOutputs();
  bool SelectedPresetCycleRunning() const;
  // The panel follows the selected pane's device.
  void Refresh();

 private:
  void OnPresetButton(int id);

  const PaneTable& table_;
  ControlPanelHost& host_;
  PtzPart ptz_;
};

}  // namespace shell
