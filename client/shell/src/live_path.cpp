/*
 * Carries the wall's pane actions to the device objects and the devices' reports back to the
 * panes. A pane asks by posting a channel request to its device and then starting the device's
 * connect. The display the device makes comes back through a slot that the pane's table entry and
 * the request share, and only the report of success in OnConnectState turns that slot into an open
 * stream. Until then the pane shows a state text or a kept picture. The table entry is the state
 * that the methods share, so closing, moving and releasing must leave its display, slot and open
 * flag in step with the device.
 */
#include "live_path.h"

#include <cstring>

#include "client_base/lang_file.h"

namespace shell {

using devices::CDevice;
using vx::ui::GetLangText;

std::shared_ptr<CDevice> LivePath::PaneDevice(int pane) const {
  if (!PaneTable::Valid(pane) || !tree_) return nullptr;
  return tree_->ServerDevice(table_.At(pane).node);
}

devices::ChannelRequest LivePath::ShowRequest(int pane) {
  PaneEntry& e = table_.At(pane);
  devices::ChannelRequest r;
  r.channel = e.channel;
  r.transport = e.node ? int(e.node->record.transport) : 0;
  r.operation = 0;
  // The window also identifies the request: Close and ReleaseServer cancel with operation 0, the
  // channel and this same window, so the three must match what is posted here.
  r.window = panes_.VideoWindow(pane);
  const auto device = tree_ ? tree_->DeviceOf(e.node) : nullptr;
  const devices::DeviceId id = device ? device->Id() : 0;
  // Asked again while its request waits or its answer is on the way: the device keeps the
  // first request (or its display) and drops this one, so the pane keeps the slot that request
  // fills.
  if (!e.slot || e.slot_device != id) {
    // A pane that now asks another device gets a new slot, so an id that the former device still
    // writes lands in the old slot and is not taken for this device's display.
    e.slot = std::make_shared<std::atomic<devices::DisplayId>>(0);
    e.slot_device = id;
  }
  r.display = e.slot;
  return r;
}

void LivePath::Connect(int pane) {
  if (!PaneTable::Valid(pane) || panes_.Closing() || !tree_) return;
  PaneEntry& e = table_.At(pane);
  // An open pane asks for nothing more. One that is still waiting may ask again, and ShowRequest
  // then gives it the slot it already has.
  if (!e.node || e.open) return;
  auto device = tree_->GetNodeDevice(e.node);
  if (!device) return;
  // Posted before the connect is started, so the request is already with the device when that work
  // begins.
  device->PostChannelRequest(ShowRequest(pane));
  tree_->StartDeviceConnect(e.node);
}

void LivePath::RequestSnapshot(int pane) {
  if (!PaneTable::Valid(pane) || panes_.Closing() || !tree_) return;
  PaneEntry& e = table_.At(pane);
  if (!e.node) return;
  auto device = tree_->GetNodeDevice(e.node);
  if (!device) return;
  devices::ChannelRequest r;
  r.channel = e.channel;
  // Operation 1 is the snapshot, 0 the live show. No slot goes with it, because a snapshot leaves
  // no display behind that would have to be removed later.
  r.operation = 1;
  r.window = panes_.VideoWindow(pane);
  device->PostChannelRequest(r);
  tree_->StartDeviceConnect(e.node);
}

void LivePath::Close(int pane) {
  PaneEntry& e = table_.At(pane);
  auto device = tree_ ? tree_->ServerDevice(e.node) : nullptr;
  if (device) {
    if (e.open) {
      device->RemoveChannelDisplay(e.channel, e.display);
    } else {
      // Cancelled before the slot is read: the other way round, a display made between the two
      // steps would be missed and would stay on the channel.
      device->CancelChannelRequest(0, e.channel, panes_.VideoWindow(pane));
      // A request served before its message came: its display goes with the pane's stream.
      const devices::DisplayId served = e.slot ? e.slot->load() : 0;
      if (served != 0 && e.slot_device == device->Id()) device->RemoveChannelDisplay(e.channel, served);
    }
    if (e.channel >= 0 && e.channel < devices::kMaxChannels) {
      auto& ch = device->Channel(e.channel);
      vx::MutexGuard guard(ch.picture_lock);
      // Zero means that there is no last frame to LastFrameFresh, so a stream closed on purpose
      // does not leave its old picture to be shown as a recent one.
      ch.last_frame_time = 0;
    }
  }
  panes_.SetText(pane, u"");
  panes_.ClearPicture(pane);
  e.ForgetStream();
  panes_.RefreshBar(pane);
  // The tree shows what the channel does now: closed, or still open or recording for another.
  if (device && e.node) panes_.ShowTreeState(e.node, device->GetChannelState(e.channel));
  panes_.PanesChanged();
}

void LivePath::ConnectAll() {
  if (panes_.Closing() || !tree_) return;
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = table_.At(i);
    if (!e.node || e.open) continue;
    auto device = tree_->GetNodeDevice(e.node);
    if (!device) continue;
    device->PostChannelRequest(ShowRequest(i));
    tree_->StartDeviceConnect(e.node);
  }
  // Every bar is refreshed, also those of panes that were skipped above.
  for (int i = 0; i < kPanes; ++i) panes_.RefreshBar(i);
}

void LivePath::DisconnectAll() {
  for (int i = 0; i < kPanes; ++i)
    if (PaneDevice(i)) Close(i);
  // Close reports this for each pane it closes; this call covers the case where no pane had a
  // device.
  panes_.PanesChanged();
}

void LivePath::SnapshotAll() {
  for (int i = 0; i < kPanes; ++i)
    if (table_.At(i).node) RequestSnapshot(i);
}

// The target's entry is a copy of the source's, so its open flag is already right when the new
// display is made. The source's entry is only read here. If the device refuses the new window, the
// target keeps its channel but counts as closed, and the source's display goes all the same.
void LivePath::MoveStream(int source, int target) {
  const PaneEntry& s = table_.At(source);
  PaneEntry& t = table_.At(target);
  auto device = PaneDevice(source);
  // The copied slot is the very one the source uses. Dropping it makes the target's next request
  // create its own.
  t.slot.reset();
  t.slot_device = 0;
  if (s.open && device) {
    devices::DisplayId display = 0;
    if (device->AddChannelDisplay(s.channel, t.node ? int(t.node->record.transport) : 0, 0, nullptr, nullptr, 0,
                                  panes_.VideoWindow(target), &display) == 0) {
      t.display = display;
    } else {
      t.open = false;
      t.display = 0;
    }
    panes_.RefreshBar(target);
    // Removed after the target's display was added, so a move that succeeds leaves the channel
    // with a display throughout.
    device->RemoveChannelDisplay(s.channel, s.display);
  } else {
    t.open = false;
    t.display = 0;
  }
}

void LivePath::ReleaseServer(const char* server_id, CDevice& device) {
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = table_.At(i);
    // All 32 bytes are compared, so the id needs no terminating zero, but server_id must point to
    // at least 32 bytes.
    if (std::memcmp(e.server_id.data(), server_id, 32) != 0) continue;
    panes_.SetText(i, u"");
    if (e.open) device.RemoveChannelDisplay(e.channel, e.display);
    else device.CancelChannelRequest(0, e.channel, panes_.VideoWindow(i));
    e.ForgetStream();
    panes_.ClearPicture(i);
    panes_.RefreshBar(i);
  }
}

void LivePath::Steer(int pane, const SteerRequest& request) {
  if (panes_.Closing()) return;
  auto device = PaneDevice(pane);
  if (!device || !device->LoggedIn()) return;
  devices::ChannelRequest r;
  r.operation = request.operation;
  // The channel is the request's own; the pane only tells which device is meant.
  r.channel = request.channel;
  r.command = request.command;
  r.value = request.value;
  device->PostChannelRequest(r);
  // The tree is there: without one, PaneDevice gives no device and the method has already
  // returned.
  tree_->StartDeviceConnect(table_.At(pane).node);
}

void LivePath::ApplyBufferCount(int count) {
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = table_.At(i);
    if (!e.open) continue;
    if (auto device = PaneDevice(i)) device->SetChannelBuffer(e.channel, count);
  }
}

void LivePath::DropKeptPictures(int pane) {
  auto device = PaneDevice(pane);
  if (!device) return;
  const int channel = table_.At(pane).channel;
  // Only operation 1 is cancelled, so a waiting show request of the same pane stays queued.
  device->CancelChannelRequest(1, channel, panes_.VideoWindow(pane));
  device->FreeSnapshotPicture(channel);
  device->FreeLastFramePicture(channel);
}

bool LivePath::LastFrameFresh(CDevice& device, int channel) const {
  if (!settings_.general.show_last_frame || channel < 0 || channel >= devices::kMaxChannels) return false;
  const vx::u32 t = device.GetLastFrameTime(channel);
  // The unsigned difference stays right when the 32-bit time wraps: a frame at 0xFFFFFF00 seen at
  // 0x100 is 0x200, that is 512, old. With last_frame_time 10 the limit is 10000, and an age of
  // exactly 10000 still counts as fresh.
  return t != 0 && vx::u32(clock_.Now() - t) <= vx::u32(settings_.general.last_frame_time) * 1000u;
}

// A fresh last frame wins over the state text, which is then emptied so that it does not stand
// over the picture.
void LivePath::ShowStateOrLastFrame(int pane, const std::u16string& text) {
  auto device = PaneDevice(pane);
  if (device && LastFrameFresh(*device, table_.At(pane).channel)) {
    panes_.SetText(pane, u"");
    panes_.WantPicture(pane);
  } else {
    panes_.SetText(pane, text);
  }
}

void LivePath::OnLoginState(devices::DeviceId id, long state) {
  // A report may arrive after its device has left the tree; no server node matches the id then and
  // the report is dropped.
  if (!tree_) return;
  std::shared_ptr<CDevice> device;
  for (Node* n : tree_->Nodes())
    if (n->record.kind == devices::kKindServer)
      if (auto d = tree_->DeviceOf(n); d && d->Id() == id) device = d;
  if (!device) return;
  // Any state but -1 and 0 is an error code. State 7, for example, gives string 141, a colon and
  // the SDK's text for 7.
  const std::u16string text = state == -1 ? GetLangText(140)
                              : state == 0 ? GetLangText(142)
                                           : GetLangText(141) + u":" + devices::SdkErrorText(int(state));
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = table_.At(i);
    if (!e.node || e.open || tree_->DeviceOf(e.node) != device) continue;
    ShowStateOrLastFrame(i, text);
  }
  panes_.PanesChanged();
}

void LivePath::OnConnectState(int pane, long state) {
  if (!PaneTable::Valid(pane)) return;
  PaneEntry& e = table_.At(pane);
  const std::u16string text = state == -1 ? GetLangText(143) : state == 0 ? u"" : GetLangText(144);
  if (e.node && !e.open) {
    if (state == 0) {
      // Only the pane's own request counts: a late report of an older one is not its stream.
      const devices::DisplayId display = e.slot ? e.slot->load() : 0;
      // Returns with the pane unchanged: without a display id there would be nothing for Close to
      // remove later.
      if (display == 0) return;
      e.display = display;
      e.open = true;
      panes_.SetText(pane, u"");
    } else {
      ShowStateOrLastFrame(pane, text);
    }
    panes_.RefreshBar(pane);
  }
  panes_.PanesChanged();
}

void LivePath::OnSnapshotState(int pane, long state) {
  if (!PaneTable::Valid(pane)) return;
  const PaneEntry& e = table_.At(pane);
  const std::u16string text = state == -1 ? GetLangText(385) : state == 0 ? u"" : GetLangText(386);
  // An open stream keeps its own caption; the snapshot's progress shows only in a pane without
  // one.
  if (e.node && !e.open) panes_.SetText(pane, text);
  panes_.PanesChanged();
}

void LivePath::OnDrawPicture(int pane) {
  if (!PaneTable::Valid(pane)) return;
  const PaneEntry& e = table_.At(pane);
  auto device = PaneDevice(pane);
  if (!device || e.open) return;
  // The snapshot is given first and a fresh last frame after it, so with both present the last
  // frame is the later of the two drawings.
  if (settings_.general.show_snapshot) {
    if (auto pic = device->GetSnapshotPicture(e.channel); pic && !pic->empty()) panes_.DrawPicture(pane, pic);
  }
  if (LastFrameFresh(*device, e.channel)) {
    if (auto pic = device->GetLastFramePicture(e.channel); pic && !pic->empty()) panes_.DrawPicture(pane, pic);
  }
}

}  // namespace shell
