/*
 * Keeps the visited scenes as a list of ids with a current position, the way a browser keeps
 * pages. Record adds a visit, and Back, Forward and Choose move the position without adding one.
 * Scenes may be deleted meanwhile, so the moves take an exists test and drop ids that fail it.
 */
#include "elec_map/history.h"

namespace elec_map {

SceneHistory& History() {
  static SceneHistory history;
  return history;
}

void SceneHistory::Record(const SceneId& id) {
  // A new visit after going back cuts off everything ahead: A B C at B, then D, gives A B D.
  if (position_ >= 0 && position_ + 1 < int(ids_.size())) ids_.resize(std::size_t(position_) + 1);
  if (ids_.empty() || ids_.back() != id) {
    ids_.push_back(id);
    while (ids_.size() > kMaxEntries) ids_.erase(ids_.begin());
  }
  position_ = int(ids_.size()) - 1;
}

void SceneHistory::Prune(const Exists& exists) {
  std::vector<SceneId> kept;
  int position = -1;
  for (int i = 0; i < int(ids_.size()); ++i) {
    if (!exists(ids_[std::size_t(i)])) continue;
    // Two neighbours left equal once the scene between them went are one visit.
    if (!kept.empty() && kept.back() == ids_[std::size_t(i)]) {
      // An entry at or before the old position pulls the new one along. A B A at the last A, with
      // B gone, becomes a single A at position 0.
      if (i <= position_) position = int(kept.size()) - 1;
      continue;
    }
    kept.push_back(ids_[std::size_t(i)]);
    if (i <= position_) position = int(kept.size()) - 1;
  }
  // Everything up to the old position went, so the first survivor becomes current.
  if (position < 0 && !kept.empty()) position = 0;
  ids_ = std::move(kept);
  position_ = position;
}

SceneId SceneHistory::Back(const Exists& exists) {
  Prune(exists);
  if (!CanGoBack()) return {};
  return ids_[std::size_t(--position_)];
}

SceneId SceneHistory::Forward(const Exists& exists) {
  Prune(exists);
  if (!CanGoForward()) return {};
  return ids_[std::size_t(++position_)];
}

SceneId SceneHistory::Choose(int position, const Exists& exists) {
  if (position < 0 || position >= int(ids_.size())) return {};
  const SceneId id = ids_[std::size_t(position)];
  // The position is checked against the list as the caller saw it; pruning first would shift the
  // numbers.
  if (!exists(id)) {
    Prune(exists);
    return {};
  }
  position_ = position;
  return id;
}

std::vector<int> SceneHistory::BackPositions() const {
  std::vector<int> out;
  for (int i = position_ - 1; i >= 0; --i) out.push_back(i);
  return out;
}

std::vector<int> SceneHistory::ForwardPositions() const {
  std::vector<int> out;
  for (int i = position_ + 1; i >= 1 && i < int(ids_.size()); ++i) out.push_back(i);
  return out;
}

}  // namespace elec_map
