// The main window and the control panel: the PTZ part's requests to the selected pane's device,
// the panel following the selected pane, and the tree's selection following the wall.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "skin_buttons.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

CGroupDlg& CVexaImageClientDlg::GroupPage() { return left_->group; }
CControlDlg& CVexaImageClientDlg::ControlPage() { return left_->control; }
CTabSheet& CVexaImageClientDlg::LeftTabs() { return left_->tabs; }

std::shared_ptr<CDevice> CVexaImageClientDlg::SelectedDevice() const {
  return tree_->ServerDevice(entries_[std::size_t(selected_)].node);
}

// The device's connect thread makes the round trip (a camera that does not answer takes up to
// 20 s); the window only queues it. A device not logged in has nothing to steer.
void CVexaImageClientDlg::SteerPaneDevice(int pane, int operation, int channel, u32 command, u32 value) {
  if (closing_) return;
  auto device = PaneDevice(pane);
  if (!device || !device->LoggedIn()) return;
  devices::ChannelRequest r;
  r.operation = operation;
  r.channel = channel;
  r.command = command;
  r.value = value;
  device->PostChannelRequest(r);
  StartDeviceConnect(entries_[std::size_t(pane)].node);
}

void CVexaImageClientDlg::OnControlPress(int id, int value) {
  if (closing_) return;
  ptz_.Press(entries_[std::size_t(selected_)].channel, id, value);
}

void CVexaImageClientDlg::OnControlRelease(int id, int value) {
  if (closing_) return;
  if (id == 940 || id == 941) {
    OnPresetCycleButton(id);
    return;
  }
  ptz_.Release(entries_[std::size_t(selected_)].channel, id, value);
}

u32 CVexaImageClientDlg::GetSelectedAlarmOutputs() {
  auto device = SelectedDevice();
  u32 mask = 0;
  if (device && device->LoggedIn()) device->GetAlarmOutputMask(&mask);
  return device && device->LoggedIn() ? mask : 0;
}

bool CVexaImageClientDlg::IsSelectedPresetCycleRunning() {
  const PaneEntry& e = entries_[std::size_t(selected_)];
  return e.node && presets_->Running(selected_);
}

// 940 edits the selected pane's preset list, 941 starts or stops its cycle; both want a camera.
void CVexaImageClientDlg::OnPresetCycleButton(int id) {
  const PaneEntry& e = entries_[std::size_t(selected_)];
  if (!e.node) return;
  if (id == 940) {
    CPresetCycleDlg dlg(this, options_.program_folder);
    dlg.SetChannel(e.server_id.data(), e.channel);
    dlg.DoModal();
    return;
  }
  if (presets_->Running(selected_)) StopPanePresetCycle(selected_);
  else StartPanePresetCycle(selected_);
  if (left_) left_->control.RefreshStates();
}

void CVexaImageClientDlg::RefreshControlPanel() {
  if (!left_) return;
  auto device = SelectedDevice();
  const int kind = device && device->LoggedIn() ? device->GetDeviceKind() : -1;
  left_->control.SetDeviceKind(kind, device.get());
  left_->control.RefreshStates();
}

void CVexaImageClientDlg::OnTreeSelection(HTREEITEM item) {
  Node* node = tree_ ? tree_->NodeOfData(device_tree_ctrl_->GetItemData(item)) : nullptr;
  if (!node || node->record.kind != devices::kKindChannel) return;
  for (int i = 0; i < kPanes; ++i)
    if (entries_[std::size_t(i)].node == node) {
      // Selects the pane without selecting the tree's node again.
      SendMessage(kPaneClick, reinterpret_cast<WPARAM>(panes_[std::size_t(i)].get()), 1);
      return;
    }
}

}  // namespace shell
