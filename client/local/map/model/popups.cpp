/*
 * Hands out window slots for camera pop-ups and takes them back, tracking which camera each shows.
 * Slot numbers index cameras_ and stay valid for the pool's life, because that vector only grows.
 * Each slot is in exactly one of the open and free lists.
 */
#include "elec_map/popups.h"

#include <algorithm>

namespace elec_map {

PopupPool::Taken PopupPool::Take(const PopupCamera& camera) {
  for (const int slot : open_)
    if (cameras_[std::size_t(slot)] == camera) return {slot, true};
  int slot;
  if (!free_.empty()) {
    slot = free_.front();
    free_.pop_front();
  } else {
    slot = int(cameras_.size());
    cameras_.emplace_back();
  }
  cameras_[std::size_t(slot)] = camera;
  open_.push_back(slot);
  return {slot, false};
}

void PopupPool::Release(int slot) {
  const auto it = std::find(open_.begin(), open_.end(), slot);
  // A second release of the same slot ends here, so it cannot enter the free list twice.
  if (it == open_.end()) return;
  open_.erase(it);
  cameras_[std::size_t(slot)].reset();
  // Take draws from the front, so the slot hidden longest is used again first.
  free_.push_back(slot);
}

std::optional<PopupCamera> PopupPool::CameraIn(int slot) const {
  if (slot < 0 || slot >= int(cameras_.size())) return std::nullopt;
  return cameras_[std::size_t(slot)];
}

int PopupStateString(bool login, long long lparam) {
  if (login) return lparam == -1 ? 140 : lparam != 0 ? 141 : 142;
  return lparam == -1 ? 143 : lparam != 0 ? 144 : 0;
}

}  // namespace elec_map
