// The scene history: one for the whole process, shared by every map window. It keeps scene ids,
// not entries, and is resolved on use: a reloaded tree, a deleted scene or a closed editor leave
// nothing that could be shown by mistake, and a vanished scene is skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace elec_map {

using SceneId = std::string;  // the entry's 32-character id

class SceneHistory {
 public:
  static constexpr std::size_t kMaxEntries = 20;
  using Exists = std::function<bool(const SceneId&)>;

  // A shown scene: drops what follows the position, appends unless it is the last entry already,
  // keeps the newest 20 and moves the position to the end.
  void Record(const SceneId& id);
  // Forgets the scenes that no longer exist; the position moves to the nearest earlier entry
  // that is left.
  void Prune(const Exists& exists);
  // The scene to show, or empty when the move is not possible. Scenes that vanished are pruned
  // first.
  SceneId Back(const Exists& exists);
  SceneId Forward(const Exists& exists);
  // A choice of the drop-down lists: the entry at that position.
  SceneId Choose(int position, const Exists& exists);

  bool CanGoBack() const { return position_ >= 1 && !ids_.empty(); }
  bool CanGoForward() const { return position_ >= 0 && position_ + 1 < int(ids_.size()); }
  // The drop-down lists: positions before the current one (nearest first), and after it.
  std::vector<int> BackPositions() const;
  std::vector<int> ForwardPositions() const;

  int position() const { return position_; }
  const std::vector<SceneId>& ids() const { return ids_; }
  void Clear() { ids_.clear(), position_ = -1; }

 private:
  std::vector<SceneId> ids_;
  int position_ = -1;
};

SceneHistory& History();

}  // namespace elec_map
