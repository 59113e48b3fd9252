// The live path from the wall to the device objects: a pane's show and snapshot requests, its
// stream closed or moved to another pane, the states coming back from the devices, the pictures
// drawn while a pane has no stream, and requests that steer the pane's device. It acts on the
// panes' windows only through LivePanes and finds devices through the tree panel.
#pragma once

#include <memory>
#include <string>

#include "devices/device.h"
#include "pane_table.h"
#include "ptz_part.h"
#include "settings/local_settings.h"
#include "tree_panel.h"
#include "vx/clock.h"

namespace shell {

// The panes' windows as the live path uses them (the main window gives them).
class LivePanes {
 public:
  virtual ~LivePanes() = default;
  virtual vx::WindowId VideoWindow(int pane) = 0;
  virtual void SetText(int pane, const std::u16string& text) = 0;
  virtual void ClearPicture(int pane) = 0;
  virtual void DrawPicture(int pane, const devices::Picture& picture) = 0;
  virtual void RefreshBar(int pane) = 0;
  // Posted: the pane draws its channel's last picture after this returns.
  virtual void WantPicture(int pane) = 0;
  // Posted: the tree's node shows what its channel does now.
  virtual void ShowTreeState(Node* node, int state) = 0;
  // What the selected pane allows may have changed: its buttons follow.
  virtual void PanesChanged() = 0;
  virtual bool Closing() const = 0;
};

class LivePath {
 public:
  LivePath(PaneTable& table, LivePanes& panes, const settings::LocalSettings& settings, vx::Clock& clock)
      : table_(table), panes_(panes), settings_(settings), clock_(clock) {}
  // The tree the devices come from (none before the left panel is made).
  void SetTree(TreePanel* tree) { tree_ = tree; }

  std::shared_ptr<devices::CDevice> PaneDevice(int pane) const;
  // The pane's show request; asked again while one is in flight, it keeps that request's slot.
  devices::ChannelRequest ShowRequest(int pane);
  void Connect(int pane);
  void RequestSnapshot(int pane);
  void Close(int pane);
  void ConnectAll();
  void DisconnectAll();
  void SnapshotAll();
  // The source's channel now in the target (its entry copied there already): an open stream
  // gets one more window on the channel's player and leaves the source's.
  void MoveStream(int source, int target);
  // The server's device is going: the panes of its channels lose their streams, not their channel.
  void ReleaseServer(const char* server_id, devices::CDevice& device);
  // The device's connect thread makes the round trip; a device not logged in has nothing to steer.
  void Steer(int pane, const SteerRequest& request);
  // Every open stream's player takes the buffer count.
  void ApplyBufferCount(int count);
  // The pane's queued snapshot and its channel's kept pictures go.
  void DropKeptPictures(int pane);

  // What the devices report (posted to the UI thread).
  void OnLoginState(devices::DeviceId device, long state);
  void OnConnectState(int pane, long state);
  void OnSnapshotState(int pane, long state);
  void OnDrawPicture(int pane);

 private:
  bool LastFrameFresh(devices::CDevice& device, int channel) const;
  void ShowStateOrLastFrame(int pane, const std::u16string& text);

  PaneTable& table_;
  LivePanes& panes_;
  const settings::LocalSettings& settings_;
  vx::Clock& clock_;
  TreePanel* tree_ = nullptr;
};

}  // namespace shell
