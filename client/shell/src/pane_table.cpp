/*
 * Ties each pane to a channel twice: by server id and channel number, which outlive a reload of
 * the device tree, and by a node pointer, which does not. Load and ToSetting carry the first pair
 * from and to the stored setting. Rebind looks the nodes up again and has to run after the tree is
 * refilled, before a pane's node is used. Arrange turns the pane count, the selection and the
 * single-pane flag into rectangles.
 */
#include "pane_table.h"

#include <cstring>

namespace shell {

// The node, the channel and the talk and sound flags are left as they are, so the pane can be
// opened again for the same channel.
void PaneEntry::ForgetStream() {
  open = false;
  display = 0;
  slot.reset();
  slot_device = 0;
}

// The null test sits in the loop condition because a null node would otherwise match the first
// unassigned pane.
int PaneTable::PaneOfNode(const Node* node) const {
  for (int i = 0; node && i < kPanes; ++i)
    if (At(i).node == node) return i;
  return -1;
}

// The id is compared over all 32 bytes, padding included, so the caller must pass a full 32-byte
// field and not a short string.
int PaneTable::PaneOfChannel(const char* server_id, int channel) const {
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = At(i);
    if (e.node && e.channel == channel && std::memcmp(e.server_id.data(), server_id, 32) == 0) return i;
  }
  return -1;
}

// Unlike PaneOfChannel this does not ask for a node, so it also finds panes left by
// KeepChannelOnly.
int PaneTable::PaneKeeping(const char* server_id, int channel) const {
  for (int i = 0; i < kPanes; ++i)
    if (std::memcmp(At(i).server_id.data(), server_id, 32) == 0 && At(i).channel == channel) return i;
  return -1;
}

void PaneTable::Assign(int pane, Node* node) {
  PaneEntry& e = At(pane);
  e = PaneEntry{};
  // A channel node's server is its parent; any other node is stored under its own id.
  const char* id = node->record.kind == devices::kKindChannel ? node->record.parent_id : node->record.id;
  std::memcpy(e.server_id.data(), id, 32);
  e.channel = int(node->record.channel);
  e.node = node;
}

void PaneTable::KeepChannelOnly(int pane) {
  PaneEntry kept;
  kept.server_id = At(pane).server_id;
  kept.channel = At(pane).channel;
  At(pane) = kept;
}

// The result also names panes whose channel was not found and that are now empty, so the caller
// can refresh them. Panes with an empty record are left alone and not listed.
std::vector<int> PaneTable::Load(const settings::WindowSetting& s, const FindChannel& find, bool keep_unknown) {
  std::vector<int> touched;
  for (std::size_t i = 0; i < s.records_read && i < std::size_t(kPanes); ++i) {
    const settings::WindowSettingRecord& r = s.panes[i];
    if (settings::IsEmptyPane(r)) continue;
    PaneEntry& e = entries_[i];
    e = PaneEntry{};
    // The range is checked before the cast to int. Channel 70000, for example, is never looked up,
    // yet keep_unknown still preserves it for the next save.
    Node* node = r.channel < 0x10000 ? find(r.server_id, int(r.channel)) : nullptr;
    if (node || keep_unknown) {
      // A channel a damaged ServerGroup.cfg left out keeps its pane (unassigned, saved as read).
      std::memcpy(e.server_id.data(), r.server_id, 32);
      e.channel = int(r.channel);
      e.node = node;
    }
    touched.push_back(int(i));
  }
  return touched;
}

// Every pane is written, empty ones with a zeroed id, and records_read is set to the full count so
// that Load would read them all back.
settings::WindowSetting PaneTable::ToSetting() const {
  settings::WindowSetting s;
  for (std::size_t i = 0; i < std::size_t(kPanes); ++i) {
    std::memcpy(s.panes[i].server_id, entries_[i].server_id.data(), 32);
    s.panes[i].channel = vx::u32(entries_[i].channel);
  }
  s.records_read = std::size_t(kPanes);
  return s;
}

std::array<PaneTable::Rebound, kPanes> PaneTable::Rebind(const FindChannel& find, const DeviceOfNode& device,
                                                         bool keep_unknown) {
  std::array<Rebound, kPanes> out{};
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = At(i);
    if (e.server_id[0] == 0) {
      e = PaneEntry{};
      out[std::size_t(i)] = Rebound::kEmpty;
      continue;
    }
    // The old node is gone with the old tree: only the entry's own fields are read.
    Node* node = find(e.server_id.data(), e.channel);
    if (!node && keep_unknown) {
      // Its server is in the damaged part of ServerGroup.cfg: the pane keeps the channel.
      KeepChannelOnly(i);
      out[std::size_t(i)] = Rebound::kKept;
    } else if (!node) {
      e = PaneEntry{};
      out[std::size_t(i)] = Rebound::kDropped;
    } else {
      // The stream goes on undisturbed only if the node's device is the one in slot_device; id 0,
      // no device, ends it.
      e.node = node;
      const devices::DeviceId id = device(node);
      // Its stream was on a device that is deleted now.
      if (id == 0 || id != e.slot_device) e.ForgetStream();
      out[std::size_t(i)] = Rebound::kBound;
    }
  }
  return out;
}

// Returns false for an invalid pane, for the one already selected and while a single pane fills
// the wall.
bool PaneTable::Select(int pane) {
  if (!Valid(pane) || single_ || pane == selected_) return false;
  selected_ = pane;
  return true;
}

std::array<std::optional<PaneRect>, kPanes> PaneTable::Arrange(const PaneRect& wall) {
  std::array<std::optional<PaneRect>, kPanes> out{};
  if (single_) {
    // Leaves a border of 2 on each side: a 1920 by 1080 wall at 0,0 gives 1916 by 1076 at 2,2. The
    // count and the selection stay untouched for the return to the layout.
    out[std::size_t(selected_)] = PaneRect{wall.x + 2, wall.y + 2, wall.width - 4, wall.height - 4};
    return out;
  }
  // With 9 panes a selection of 12 falls back to 0.
  if (selected_ >= count_) selected_ = 0;
  const auto rects = WallPaneRects(wall.x, wall.y, wall.width, wall.height, count_);
  count_ = int(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i) out[i] = rects[i];
  return out;
}

}  // namespace shell
