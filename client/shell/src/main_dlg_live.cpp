// The main window's live path: the panes' show and snapshot requests to the devices, their
// states coming back, the pictures drawn, and a server's logout.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "services.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

void CVexaImageClientDlg::ConnectOnStart() {
  if (settings_.general.login_on_start && HasRight(rights_, Right::kLogInToDevices)) {
    for (Node* n : tree_->Nodes()) {
      if (n->record.kind != devices::kKindServer) continue;
      auto device = tree_->GetNodeDevice(n);
      if (!device) continue;
      if (settings_.general.connect_on_start && HasRight(rights_, Right::kConnectVideo)) {
        for (int i = 0; i < kPanes; ++i) {
          const PaneEntry& e = entries_[std::size_t(i)];
          if (e.node && tree_->DeviceOf(e.node) == device) device->PostChannelRequest(ShowRequest(i));
        }
      }
      devices::ChannelRequest login;
      login.operation = -1;
      device->PostChannelRequest(login);
      std::u16string password = tree_->ServerPassword(n);
      device->StartConnect(Field(n->record.user, 18), password);
      std::fill(password.begin(), password.end(), u'\0');
    }
    return;
  }
  if (!settings_.general.connect_on_start || !HasRight(rights_, Right::kConnectVideo)) return;
  std::vector<Node*> servers;
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    if (!e.node) continue;
    auto device = tree_->GetNodeDevice(e.node);
    Node* server = tree_->ServerNodeOf(e.node);
    if (!device || !server) continue;
    servers.push_back(server);
    device->PostChannelRequest(ShowRequest(i));
  }
  for (Node* s : servers) StartDeviceConnect(s);
}

// ---- the live path --------------------------------------------------------------------------

std::shared_ptr<CDevice> CVexaImageClientDlg::GetNodeDevice(Node* node) { return tree_->GetNodeDevice(node); }

void CVexaImageClientDlg::StartDeviceConnect(Node* node) { tree_->StartDeviceConnect(node); }

devices::ChannelRequest CVexaImageClientDlg::ShowRequest(int index) {
  PaneEntry& e = entries_[std::size_t(index)];
  devices::ChannelRequest r;
  r.channel = e.channel;
  r.transport = e.node ? int(e.node->record.transport) : 0;
  r.operation = 0;
  r.window = panes_[std::size_t(index)]->VideoWindow();
  const auto device = tree_->DeviceOf(e.node);
  const devices::DeviceId id = device ? device->Id() : 0;
  // Asked again while its request waits or its answer is on the way: the device keeps the
  // first request (or its display) and drops this one, so the pane keeps the slot that request
  // fills.
  if (!e.slot || e.slot_device != id) {
    e.slot = std::make_shared<std::atomic<devices::DisplayId>>(0);
    e.slot_device = id;
  }
  r.display = e.slot;
  return r;
}

void CVexaImageClientDlg::ConnectPane(int index) {
  if (index < 0 || index >= kPanes || closing_) return;
  PaneEntry& e = entries_[std::size_t(index)];
  if (!e.node || e.open) return;
  auto device = GetNodeDevice(e.node);
  if (!device) return;
  device->PostChannelRequest(ShowRequest(index));
  StartDeviceConnect(e.node);
}

void CVexaImageClientDlg::RequestPaneSnapshot(int index) {
  if (index < 0 || index >= kPanes || closing_) return;
  PaneEntry& e = entries_[std::size_t(index)];
  if (!e.node) return;
  auto device = GetNodeDevice(e.node);
  if (!device) return;
  devices::ChannelRequest r;
  r.channel = e.channel;
  r.operation = 1;
  r.window = panes_[std::size_t(index)]->VideoWindow();
  device->PostChannelRequest(r);
  StartDeviceConnect(e.node);
}

void CVexaImageClientDlg::ClosePaneStream(int index) {
  PaneEntry& e = entries_[std::size_t(index)];
  auto device = tree_ ? tree_->ServerDevice(e.node) : nullptr;
  if (device) {
    const vx::WindowId window = panes_[std::size_t(index)]->VideoWindow();
    if (e.open) {
      device->RemoveChannelDisplay(e.channel, e.display);
    } else {
      device->CancelChannelRequest(0, e.channel, window);
      // A request served before its message came: its display goes with the pane's stream.
      const devices::DisplayId served = e.slot ? e.slot->load() : 0;
      if (served != 0 && e.slot_device == device->Id()) device->RemoveChannelDisplay(e.channel, served);
    }
    if (e.channel >= 0 && e.channel < devices::kMaxChannels) {
      auto& ch = device->Channel(e.channel);
      vx::MutexGuard guard(ch.picture_lock);
      ch.last_frame_time = 0;
    }
  }
  SetPaneText(index, u"");
  panes_[std::size_t(index)]->VideoArea().ClearPicture();
  e.display = 0;
  e.open = false;
  e.slot.reset();
  e.slot_device = 0;
  panes_[std::size_t(index)]->RefreshPaneBar();
  // The tree shows what the channel does now: closed, or still open or recording for another.
  if (device && e.node) PostMessage(devices::kMsgTreeState, WPARAM(e.node->item), device->GetChannelState(e.channel));
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::LogoutNode(Node* node) {
  Node* server = tree_->ServerNodeOf(node);
  if (!server) return;
  // Out of the tree first: a service's thread can no longer find it. Its relayed streams end
  // before it goes.
  const devices::ServerNodeId id = tree_->ServerIdOf(server);
  std::shared_ptr<CDevice> device = tree_->TakeDevice(server);
  if (!device) return;
  if (services_) services_->EndStreamsOf(id, *device);
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    if (std::memcmp(e.server_id.data(), server->record.id, 32) != 0) continue;
    SetPaneText(i, u"");
    if (e.open) device->RemoveChannelDisplay(e.channel, e.display);
    else device->CancelChannelRequest(0, e.channel, panes_[std::size_t(i)]->VideoWindow());
    e.open = false;
    e.display = 0;
    e.slot.reset();
    e.slot_device = 0;
    panes_[std::size_t(i)]->VideoArea().ClearPicture();
    panes_[std::size_t(i)]->RefreshPaneBar();
  }
  DeleteDevices({std::move(device)});
  // Without its device the server is logged out and none of its cameras is open or recording.
  for (Node* n : tree_->Nodes())
    if (n == server || (n->record.kind == devices::kKindChannel && devices::SameId(n->record.parent_id, server->record.id)))
      PostMessage(devices::kMsgTreeState, WPARAM(n->item), 0);
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::SetPaneText(int pane, const std::u16string& text) {
  panes_[std::size_t(pane)]->VideoArea().SetText(text);
}

bool CVexaImageClientDlg::LastFrameFresh(CDevice& device, int channel) {
  if (!settings_.general.show_last_frame || channel < 0 || channel >= devices::kMaxChannels) return false;
  const u32 t = device.GetLastFrameTime(channel);
  return t != 0 && u32(host_->Clock().Now() - t) <= u32(settings_.general.last_frame_time) * 1000u;
}

void CVexaImageClientDlg::ShowStateOrLastFrame(int pane, const std::u16string& text) {
  PaneEntry& e = entries_[std::size_t(pane)];
  auto device = tree_->ServerDevice(e.node);
  if (device && LastFrameFresh(*device, e.channel)) {
    SetPaneText(pane, u"");
    PostMessage(kPaneWantsPicture, WPARAM(pane), 0);
  } else {
    SetPaneText(pane, text);
  }
}

void CVexaImageClientDlg::OnLoginState(devices::DeviceId id, long state) {
  std::shared_ptr<CDevice> device;
  for (Node* n : tree_->Nodes())
    if (n->record.kind == devices::kKindServer)
      if (auto d = tree_->DeviceOf(n); d && d->Id() == id) device = d;
  if (!device) return;
  std::u16string text = state == -1 ? GetLangText(140)
                        : state == 0 ? GetLangText(142)
                                     : GetLangText(141) + u":" + devices::SdkErrorText(int(state));
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = entries_[std::size_t(i)];
    if (!e.node || e.open || tree_->DeviceOf(e.node) != device) continue;
    ShowStateOrLastFrame(i, text);
  }
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::OnConnectState(int pane, long state) {
  if (pane < 0 || pane >= kPanes) return;
  PaneEntry& e = entries_[std::size_t(pane)];
  const std::u16string text = state == -1 ? GetLangText(143) : state == 0 ? u"" : GetLangText(144);
  if (e.node && !e.open) {
    if (state == 0) {
      // Only the pane's own request counts: a late report of an older one is not its stream.
      const devices::DisplayId display = e.slot ? e.slot->load() : 0;
      if (display == 0) return;
      e.display = display;
      e.open = true;
      SetPaneText(pane, u"");
    } else {
      ShowStateOrLastFrame(pane, text);
    }
    panes_[std::size_t(pane)]->RefreshPaneBar();
  }
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::OnSnapshotState(int pane, long state) {
  if (pane < 0 || pane >= kPanes) return;
  const PaneEntry& e = entries_[std::size_t(pane)];
  const std::u16string text = state == -1 ? GetLangText(385) : state == 0 ? u"" : GetLangText(386);
  if (e.node && !e.open) SetPaneText(pane, text);
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::OnDrawPicture(int pane) {
  if (pane < 0 || pane >= kPanes) return;
  const PaneEntry& e = entries_[std::size_t(pane)];
  auto device = tree_->ServerDevice(e.node);
  if (!device || e.open) return;
  if (settings_.general.show_snapshot) {
    if (auto pic = device->GetSnapshotPicture(e.channel); pic && !pic->empty())
      panes_[std::size_t(pane)]->DrawPicture(pic->data(), pic->size());
  }
  if (LastFrameFresh(*device, e.channel)) {
    if (auto pic = device->GetLastFramePicture(e.channel); pic && !pic->empty())
      panes_[std::size_t(pane)]->DrawPicture(pic->data(), pic->size());
  }
}

}  // namespace shell
