// The main window's tree panel: the left dialog with the device tree, double clicks, reloads of
// ServerGroup.cfg (the wall follows them) and the nodes' states.
#include "main_dlg.h"

#include "left_dlg.h"
#include "main_dlg_parts.h"
#include "services.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

// Builds the panel in a local pointer and hands it to left_ at the end. The tree control has to
// exist before TreePanel attaches to it, and tree_ before live_ is given it and the callbacks use
// it.
void CVexaImageClientDlg::CreateLeftPanel() {
  auto left = std::make_unique<CLeftDlg>(this);
  left->Create(this);
  CRect wall = wall_.Rect();
  const int x = int(GlobalSkinLayout().marginleft * background_.scale_x());
  // Fills the strip between the skin's left margin and the wall, with a gap of 2: a wall starting
  // at 200 and a margin of 5 give a width of 193. It never gets narrower than 10.
  left->MoveWindow(x, wall.top, std::max(10, wall.left - 2 - x), wall.Height());
  left->ShowWindow(SW_SHOW);
  left->current_disk = [this] { return disks_ ? disks_->CurrentDisk() : char(0); };
  // Points into the dialog that left_ takes over below. Moving the unique_ptr does not move the
  // dialog, so the pointer stays good as long as left_ keeps it.
  device_tree_ctrl_ = &left->group.tree;
  const CBitmap* tiles[4] = {CachedSkinBitmap(kTreeBack), nullptr, nullptr, nullptr};
  const int modes[4] = {0, 0, 0, 0};
  CRTTreeCtrl::SetSkinBitmaps(tiles, modes);
  device_tree_ctrl_->SetSkinned(true);
  device_tree_ctrl_->SetWallDropTarget(this);
  device_tree_ctrl_->SetDragAllowed(HasRight(rights_, Right::kAssignWindows));
  tree_ = std::make_unique<TreePanel>(
      *stores_, *host_, TreePanel::Libraries{options_.net_library, options_.relay_library, options_.camera_library});
  tree_->AttachTree(device_tree_ctrl_);
  live_->SetTree(tree_.get());
  left->group.SetShowAddress(settings_.display.show_server_ip != 0);
  // The key always exists from the first start on.
  settings_file_->SaveShowServerIp(settings_);
  tree_->SetShowServerAddress(settings_.display.show_server_ip != 0);
  left->group.on_show_address = [this](bool on) {
    settings_.display.show_server_ip = on ? 1 : 0;
    tree_->SetShowServerAddress(on);
    settings_file_->SaveShowServerIp(settings_);
  };
  left->group.on_selection = [this](HTREEITEM item) { OnTreeSelection(item); };
  left->group.on_right_click = [this](CPoint at) {
    // The point arrives in screen coordinates. HitTest needs a client copy, while the menu is
    // given the original; a click beside the items opens the menu with no node.
    CPoint client = at;
    device_tree_ctrl_->ScreenToClient(&client);
    const HTREEITEM hit = device_tree_ctrl_->HitTest(client);
    if (hit) left_->group.SelectTreeItem(hit);
    ShowTreeMenu(hit ? tree_->NodeOfData(device_tree_ctrl_->GetItemData(hit)) : nullptr, at);
  };
  left->control.selected_outputs = [this] { return control_->SelectedOutputs(); };
  left->control.selected_preset_cycle_running = [this] { return control_->SelectedPresetCycleRunning(); };
  left->group.on_double_click = [this] {
    OnTreeDoubleClick(tree_->NodeOfData(device_tree_ctrl_->GetItemData(device_tree_ctrl_->GetSelectedItem())));
  };
  left_ = std::move(left);
}

void CVexaImageClientDlg::ConnectFromTree() {
  if (HasRight(rights_, Right::kConnectVideo)) SendMessage(WM_COMMAND, kCmdConnectImage, LPARAM(device_tree_ctrl_->GetSafeHwnd()));
}

// A channel already on the wall is not assigned a second time: its pane is selected and connected.
// Otherwise the node goes to the selected pane first, since the connect command that follows
// carries no node.
void CVexaImageClientDlg::OnTreeDoubleClick(Node* node) {
  if (!node || node->record.kind != devices::kKindChannel || closing_) return;
  if (const int i = wall_.Table().PaneOfNode(node); i >= 0) {
    SendMessage(kPaneClick, reinterpret_cast<WPARAM>(&wall_.Pane(i)), 1);
    ConnectFromTree();
    return;
  }
  if (HasRight(rights_, Right::kAssignWindows)) AssignNodeToPane(node);
  ConnectFromTree();
}

void CVexaImageClientDlg::FillChannelNames() {
  if (host_->log) tree_->FillChannelNames(host_->log->ChannelNames());
}

void CVexaImageClientDlg::ReloadDeviceTree() {
  // Holds the devices the reload took out of the tree, so that they stay alive while their streams
  // end and the panes are rebound. retired_ids runs parallel to it, index for index.
  std::vector<std::shared_ptr<CDevice>> retired;
  std::vector<devices::ServerNodeId> retired_ids;
  tree_->Reload(&retired, &retired_ids);
  // A relayed stream of a device that goes ends first.
  if (services_)
    for (std::size_t i = 0; i < retired.size(); ++i) services_->EndStreamsOf(retired_ids[i], *retired[i]);
  FillChannelNames();
  // The panes still hold nodes from before the reload, so each is looked up afresh by server id
  // and channel. A node without a device counts as device id 0.
  const auto rebound = wall_.Table().Rebind(
      [this](const char* id, int channel) { return tree_->FindChannelNode(id, channel); },
      [this](const Node* node) {
        const auto device = tree_->DeviceOf(node);
        return device ? device->Id() : devices::DeviceId(0);
      },
      KeepsUnknownChannels());
  for (int i = 0; i < kPanes; ++i) {
    const PaneTable::Rebound r = rebound[std::size_t(i)];
    // Only a bound pane keeps its preset cycle. A dropped pane, for example, loses its cycle, text
    // and picture and has its bar redrawn, while an empty one needs no redraw.
    if (r != PaneTable::Rebound::kBound) presets_->Stop(i);
    if (r == PaneTable::Rebound::kKept || r == PaneTable::Rebound::kDropped) {
      wall_.SetText(i, u"");
      wall_.ClearPicture(i);
    }
    if (r != PaneTable::Rebound::kEmpty) wall_.RefreshBar(i);
  }
  // Comes last: by now the streams have ended and the panes have been rebound.
  DeleteDevices(std::move(retired));
}

void CVexaImageClientDlg::OnTreeState(devices::TreeItem item, int state) {
  Node* node = tree_->NodeOfItem(item);
  if (!node) return;  // a node a reload has deleted
  tree_->SetNodeState(item, state);
  if (const int i = wall_.Table().PaneOfNode(node); i >= 0) {
    // State 0 means the channel no longer shows, so the pane must stop counting as open before its
    // bar is redrawn. Other states leave the flag alone.
    if (state == 0) wall_.Table().At(i).open = false;
    wall_.RefreshBar(i);
  }
}

}  // namespace shell
