/*
 * Routes button events and state queries to whichever pane the table has selected at the moment of
 * the call, keeping nothing of the selection itself, and drops presses and releases once the host
 * is closing.
 */
#include "control_panel.h"

namespace shell {

void ControlPanelPart::Press(int id, int value) {
  if (host_.Closing()) return;
  ptz_.Press(table_.SelectedEntry().channel, id, value);
}

void ControlPanelPart::Release(int id, int value) {
  if (host_.Closing()) return;
  if (id == 940 || id == 941) {
    OnPresetButton(id);
    return;
  }
  ptz_.Release(table_.SelectedEntry().channel, id, value);
}

vx::u32 ControlPanelPart::SelectedOutputs() {
  auto device = host_.PaneDevice(table_.Selected());
  vx::u32 mask = 0;
  if (!device || !device->LoggedIn()) return 0;
  device->GetAlarmOutputMask(&mask);
  return mask;
}

bool ControlPanelPart::SelectedPresetCycleRunning() const {
  return table_.SelectedEntry().node && host_.PresetCycleRunning(table_.Selected());
}

// Both want a camera in the pane.
void ControlPanelPart::OnPresetButton(int id) {
  const int pane = table_.Selected();
  const PaneEntry& e = table_.At(pane);
  if (!e.node) return;
  if (id == 940) {
    host_.EditPresetList(e.server_id.data(), e.channel);
    return;
  }
  if (host_.PresetCycleRunning(pane)) host_.StopPresetCycle(pane);
  else host_.StartPresetCycle(pane);
  // The cycle has just been started or stopped, so the panel's button states are asked for again.
  host_.RefreshPanelStates();
}

void ControlPanelPart::Refresh() {
  auto device = host_.PaneDevice(table_.Selected());
  // -1 covers both no device and one not logged in; in the second case the pointer is still passed
  // on.
  const int kind = device && device->LoggedIn() ? device->GetDeviceKind() : -1;
  host_.ShowDevice(kind, device.get());
  host_.RefreshPanelStates();
}

}  // namespace shell
