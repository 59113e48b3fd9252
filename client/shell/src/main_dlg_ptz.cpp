// The main window and the control panel: PTZ commands and alarm outputs of the selected pane's
// device, the panel following the selected pane, and the tree's selection following the wall.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "skin_buttons.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

struct PtzButton {
  int id;
  int press;    // -1: none
  int release;  // -1: none
  bool speed;   // the press sends the speed, else 0
};
// The device's command codes for each button; Auto, Light and Brush toggle (release: on, off).
constexpr PtzButton kPtz[] = {
    {923, 0, 1, true},   {924, 2, 3, true},   {921, 4, 5, true},   {922, 6, 7, true},
    {932, 10, 11, false}, {933, 12, 13, false}, {934, 14, 15, false}, {935, 16, 17, false},
    {936, 18, 19, false}, {937, 20, 21, false},
};
constexpr std::tuple<int, u32, u32> kToggles[] = {{925, 8, 9}, {929, 22, 23}, {928, 24, 25}};

}  // namespace

CGroupDlg& CVexaImageClientDlg::GroupPage() { return left_->group; }
CControlDlg& CVexaImageClientDlg::ControlPage() { return left_->control; }
CTabSheet& CVexaImageClientDlg::LeftTabs() { return left_->tabs; }

std::shared_ptr<CDevice> CVexaImageClientDlg::SelectedDevice() const {
  const PaneEntry& e = entries_[std::size_t(selected_)];
  Node* server = e.node ? tree_->ServerNodeOf(e.node) : nullptr;
  return server ? tree_->DeviceOf(server) : nullptr;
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
  const int channel = entries_[std::size_t(selected_)].channel;
  for (const PtzButton& b : kPtz)
    if (b.id == id && b.press >= 0)
      SteerPaneDevice(selected_, devices::kRequestPtz, channel, u32(b.press), b.speed ? u32(value) : 0);
}

void CVexaImageClientDlg::OnControlRelease(int id, int value) {
  if (closing_) return;
  if (id == 940 || id == 941) {
    OnPresetCycleButton(id);
    return;
  }
  const int channel = entries_[std::size_t(selected_)].channel;
  const auto ptz = [&](u32 command, u32 command_value) {
    SteerPaneDevice(selected_, devices::kRequestPtz, channel, command, command_value);
  };
  if (id >= 912 && id <= 915) {
    SteerPaneDevice(selected_, devices::kRequestAlarmOutput, id - 912, 0, u32(value));
    return;
  }
  for (const PtzButton& b : kPtz)
    if (b.id == id) ptz(u32(b.release), 0);
  for (const auto& [button, on, off] : kToggles)
    if (button == id) ptz(value ? on : off, 0);
  if (id == 926) ptz(30, u32(value));
  if (id == 927) ptz(31, u32(value));
}

u32 CVexaImageClientDlg::GetSelectedAlarmOutputs() {
  auto device = SelectedDevice();
  u32 mask = 0;
  if (device && device->LoggedIn()) device->GetAlarmOutputMask(&mask);
  return device && device->LoggedIn() ? mask : 0;
}

bool CVexaImageClientDlg::IsSelectedPresetCycleRunning() {
  const PaneEntry& e = entries_[std::size_t(selected_)];
  return e.node && e.preset_running;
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
  if (e.preset_running) StopPanePresetCycle(selected_);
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
