// The camera pop-ups' pool: windows made on demand that move between the open list (shown) and
// the free list (hidden), destroyed only with the map window. A slot keeps its camera as ids
// (the server's id and the channel index), never a map entry: a reload or a deleted scene leaves
// nothing dangling, and the channel is looked up again on use.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "vx/types.h"

namespace elec_map {

struct PopupCamera {
  std::string server_id;  // the entry's 32-byte server id
  vx::u32 index = 0;      // channel index
  bool operator==(const PopupCamera&) const = default;
};

class PopupPool {
 public:
  struct Taken {
    int slot = -1;
    bool already_open = false;  // the camera was shown: the window is only brought up again
  };
  // The open slot showing the camera, else the first free one, else a new one; a slot not
  // already open joins the open list showing the camera.
  Taken Take(const PopupCamera& camera);
  // A closing pop-up, or one whose channel was not found after Take: from the open list to the
  // end of the free list, its camera forgotten. Other slots are left alone.
  void Release(int slot);
  // The camera an open slot shows; none for a free or unknown slot.
  std::optional<PopupCamera> CameraIn(int slot) const;
  int made() const { return int(cameras_.size()); }
  const std::vector<int>& open() const { return open_; }
  const std::deque<int>& free() const { return free_; }

 private:
  std::vector<std::optional<PopupCamera>> cameras_;  // by slot
  std::vector<int> open_;
  std::deque<int> free_;
};

// The connect thread's state messages to a pop-up, the log-in's (login) or the channel's: the
// string id of the state text for the message's lParam, 0 for none (the video is shown).
int PopupStateString(bool login, long long lparam);

}  // namespace elec_map
