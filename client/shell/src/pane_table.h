// The wall's own state: which channel each pane shows and how its stream stands, the layout's
// pane count, the selected pane, one pane over the whole wall and full screen. The panes'
// windows are the main window's; the table knows none of them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "device_tree.h"
#include "devices/device.h"
#include "settings/window_setting.h"
#include "wall.h"

namespace shell {

struct PaneEntry {
  bool open = false;
  std::array<char, 32> server_id{};
  int channel = 0;
  bool talk = false, sound = false;
  devices::DisplayId display = 0;
  Node* node = nullptr;
  int last_stalled = 0;
  // The show request in flight: where the device leaves the display id, and for which device.
  devices::DisplaySlot slot;
  devices::DeviceId slot_device = 0;
  bool Assigned() const { return node != nullptr; }
  // The stream is gone; the channel stays.
  void ForgetStream();
};

class PaneTable {
 public:
  static bool Valid(int pane) { return pane >= 0 && pane < kPanes; }
  PaneEntry& At(int pane) { return entries_[std::size_t(pane)]; }
  const PaneEntry& At(int pane) const { return entries_[std::size_t(pane)]; }
  PaneEntry& SelectedEntry() { return At(selected_); }
  const PaneEntry& SelectedEntry() const { return At(selected_); }

  // The pane assigned to the node, or -1.
  int PaneOfNode(const Node* node) const;
  // The assigned pane that shows the server's channel, or -1.
  int PaneOfChannel(const char* server_id, int channel) const;
  // The pane that keeps the server's channel, assigned or not, or -1.
  int PaneKeeping(const char* server_id, int channel) const;
  // The pane shows the node's channel (a camera: its server's); everything else of the pane
  // starts afresh.
  void Assign(int pane, Node* node);
  // Only the channel stays (its node is not in the tree).
  void KeepChannelOnly(int pane);
  void Clear(int pane) { At(pane) = PaneEntry{}; }
  void ClearAll() { entries_.fill(PaneEntry{}); }

  // The stored window setting read into the panes it names (find: the tree's node of a server's
  // channel; keep_unknown: a channel the tree lacks keeps its pane). The panes it touched.
  using FindChannel = std::function<Node*(const char* server_id, int channel)>;
  std::vector<int> Load(const settings::WindowSetting& setting, const FindChannel& find, bool keep_unknown);
  settings::WindowSetting ToSetting() const;
  // After the tree was filled again: each pane's channel found anew. A pane whose stream was
  // on another device than the channel's now loses the stream.
  enum class Rebound { kEmpty, kBound, kKept, kDropped };
  using DeviceOfNode = std::function<devices::DeviceId(const Node*)>;
  std::array<Rebound, kPanes> Rebind(const FindChannel& find, const DeviceOfNode& device, bool keep_unknown);

  // The layout.
  int Count() const { return count_; }
  int Selected() const { return selected_; }
  bool SinglePane() const { return single_; }
  bool FullScreen() const { return full_screen_; }
  void SetCount(int count) {
    count_ = count;
    single_ = false;
  }
  void SetSinglePane(bool on) { single_ = on; }
  void SetFullScreen(bool on) { full_screen_ = on; }
  // Whether the selection moved (one pane over the wall keeps its pane).
  bool Select(int pane);
  // Each pane's place in the wall's rectangle, or none where it is hidden. A selected pane
  // past the layout gives way to the first; the count becomes the layout's.
  std::array<std::optional<PaneRect>, kPanes> Arrange(const PaneRect& wall);

 private:
  std::array<PaneEntry, kPanes> entries_{};
  int count_ = 36, selected_ = 0;
  bool single_ = false, full_screen_ = false;
};

}  // namespace shell
