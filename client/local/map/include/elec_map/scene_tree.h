// The map's entries as one tree, free of windows: what the scene tree shows and owns. Top-level
// scenes are the tree's roots (the view adds its root item above them); each node's record is
// its entry. Changes set the modified flag; only a modified tree is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/store_tree.h"
#include "elec_map/alarms.h"
#include "elec_map/history.h"

namespace elec_map {

using MapNode = devices::MapTree::Node;
using ServerNode = devices::ServerTree::Node;
// The device tree's name of a node id (exact 32 bytes); empty when there is none.
using NameById = std::function<std::u16string(const char id[32])>;

SceneId IdOf(const MapNode& node);
// The entry's kind as the tool bar and menus take it: -1 for none.
int KindOf(const MapNode* node);

enum class RenameResult { kIgnored, kDuplicate, kRenamed };

class SceneTree {
 public:
  // Empties the tree, then reads the map store against the device tree.
  void Load(devices::ClientStores& stores, const devices::ServerTree& devices);
  // Writes the store when an entry changed; true when nothing needed writing or it was written.
  bool Save(devices::ClientStores& stores);
  bool modified() const { return modified_; }
  void SetModified() { modified_ = true; }

  devices::MapTree& tree() { return tree_; }
  const devices::MapTree& tree() const { return tree_; }
  MapNode* FindById(const SceneId& id) const;
  bool Exists(const SceneId& id) const { return FindById(id) != nullptr; }
  // The scene a node stands on: itself for a scene, its parent for a device.
  static MapNode* SceneOf(MapNode* node);

  // A new scene as the last child of parent (null: top level), named prefix + the first free
  // number among its siblings, with its picture file.
  MapNode* AddScene(MapNode* parent, std::u16string_view prefix, std::u16string_view picture);
  // The scene, and every scene below it, lose their picture files; then the node goes with
  // everything below it.
  void DeleteScene(MapNode* scene, const std::string& maps_folder);
  void DeleteDevice(MapNode* device);
  // A new name (cut to 17): empty is ignored; a sibling of the same kind, group, server and
  // name refuses it; otherwise the entry and its label change.
  RenameResult Rename(MapNode* node, std::u16string_view name, const NameById& names);

  // Whether any entry shows this device.
  bool HasMapDevice(u32 kind, const char group_id[32], const char server_id[32], u32 index) const;
  // Takes out of a device picker every device of the kind that any scene shows already.
  void DropPlaced(devices::ServerTree& picker, u32 kind) const;
  // The first entry, depth first, of the alarm's kind and index whose server the device tree
  // names as the alarm's server.
  MapNode* FindAlarmItem(const MapAlarmEntry& alarm, const NameById& names) const;
  // The devices of the dialog's check tree that are checked (and have a server parent) join
  // the scene before its first sub-scene; a node's checked state comes from checked.
  std::vector<MapNode*> AddDevices(MapNode* scene, const devices::ServerTree& picker, u32 kind,
                                   const std::function<bool(const ServerNode&)>& checked,
                                   const NameById& names);

 private:
  devices::MapTree tree_;
  bool modified_ = false;
};

}  // namespace elec_map
