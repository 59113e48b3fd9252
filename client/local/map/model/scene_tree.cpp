/*
 * Edits the map's tree of scenes and devices and keeps each node's record and its visible label in
 * step. Changes here set the modified flag, Save writes only when it is set, and Load replaces the
 * whole tree and clears it. Devices are matched by kind, group id, server id and index together.
 * Labels are built from names the caller looks up, while the records keep ids.
 */
#include "elec_map/scene_tree.h"

#include <cstring>

#include "client_base/text.h"
#include "elec_map/naming.h"
#include "elec_map/zoom.h"

namespace elec_map {
namespace {

constexpr int kNewEntryPosition = 9;

// The record starts zeroed, so a field the caller does not fill, such as a top-level scene's
// parent id, is zero.
devices::ElecMapRecord NewEntry(u32 kind) {
  devices::ElecMapRecord r{};
  r.kind = kind;
  char id[33] = {};
  vx::ui::MakeGuidString(id);
  // The buffer has one place more than the id: the record stores 32 bytes without the closing
  // zero.
  std::memcpy(r.id, id, sizeof r.id);
  r.x = r.y = kNewEntryPosition;
  r.encoding = 1;
  return r;
}

std::u16string Name(const devices::ElecMapRecord& r) { return FieldText(r.name, 18); }

std::u16string DeviceLabel(const devices::ElecMapRecord& r, const NameById& names) {
  return names(r.group_id) + u":" + names(r.server_id) + u":" + Name(r);
}

// Top-level nodes have no parent, so their siblings are the tree's roots.
const std::vector<std::unique_ptr<MapNode>>& Siblings(const devices::MapTree& tree, const MapNode& n) {
  return n.parent ? n.parent->children : tree.Roots();
}

}  // namespace

SceneId IdOf(const MapNode& node) { return SceneId(node.record.id, sizeof node.record.id); }

int KindOf(const MapNode* node) { return node ? int(node->record.kind) : -1; }

void SceneTree::Load(devices::ClientStores& stores, const devices::ServerTree& devices) {
  // Node pointers taken before a reload must not be used after it; hold a SceneId and look it up
  // with FindById.
  tree_.Clear();
  devices::LoadElecMaps(stores, tree_, nullptr, devices);
  modified_ = false;
}

bool SceneTree::Save(devices::ClientStores& stores) {
  if (!modified_) return true;
  // The flag survives a failed write, so the next Save tries again.
  if (!devices::SaveElecMaps(stores, tree_)) return false;
  modified_ = false;
  return true;
}

MapNode* SceneTree::FindById(const SceneId& id) const {
  // The length test makes the comparison below valid, and lets the empty id that SceneHistory
  // returns for "nowhere" find nothing.
  if (id.size() != devices::kIdSize) return nullptr;
  return tree_.Find([&](MapNode& n) { return std::memcmp(n.record.id, id.data(), id.size()) == 0; });
}

MapNode* SceneTree::SceneOf(MapNode* node) {
  if (!node) return nullptr;
  if (node->record.kind == devices::kMapScene) return node;
  return node->parent && node->parent->record.kind == devices::kMapScene ? node->parent : nullptr;
}

MapNode* SceneTree::AddScene(MapNode* parent, std::u16string_view prefix, std::u16string_view picture) {
  std::vector<std::u16string> labels;
  for (const auto& c : parent ? parent->children : tree_.Roots())
    if (c->record.kind == devices::kMapScene) labels.push_back(c->text);
  devices::ElecMapRecord r = NewEntry(devices::kMapScene);
  if (parent) std::memcpy(r.parent_id, parent->record.id, sizeof r.parent_id);
  const std::u16string name = CutName(NextSceneName(prefix, labels));
  StoreName(r.name, name);
  // Fifteen characters leave the last of the field's 16 places for a closing zero.
  devices::SetFieldText(r.picture, 16, picture.substr(0, 15));
  MapNode* node = tree_.Add(parent, r);
  node->text = name;
  node->image = 1;
  modified_ = true;
  return node;
}

void SceneTree::DeleteScene(MapNode* scene, const std::string& maps_folder) {
  if (!scene || scene->record.kind != devices::kMapScene) return;
  // Devices hold no scenes: every scene below this one is its or another scene's child.
  devices::MapTree::ForSubtree(*scene, [&](MapNode& n) {
    if (n.record.kind == devices::kMapScene) DeletePicture(maps_folder, FieldText(n.record.picture, 16));
  });
  // Must follow the picture deletion, which reads file names from the records removed here.
  tree_.Remove(scene);
  modified_ = true;
}

void SceneTree::DeleteDevice(MapNode* device) {
  if (!device || device->record.kind == devices::kMapScene) return;
  tree_.Remove(device);
  modified_ = true;
}

RenameResult SceneTree::Rename(MapNode* node, std::u16string_view typed, const NameById& names) {
  // Cameras are refused here.
  if (!node || typed.empty() || node->record.kind == devices::kMapCamera) return RenameResult::kIgnored;
  // Cut before comparing, so two long names that differ only past the cut count as duplicates.
  const std::u16string name = CutName(typed);
  // A reference, not a copy: DeviceLabel below reads the new name through it once StoreName has
  // run.
  const devices::ElecMapRecord& r = node->record;
  for (const auto& s : Siblings(tree_, *node)) {
    const devices::ElecMapRecord& o = s->record;
    // The node itself is skipped, so giving it its present name succeeds and still marks the tree
    // modified.
    if (s.get() != node && o.kind == r.kind && std::memcmp(o.group_id, r.group_id, 32) == 0 &&
        std::memcmp(o.server_id, r.server_id, 32) == 0 && Name(o) == name)
      return RenameResult::kDuplicate;
  }
  StoreName(node->record.name, name);
  node->text = r.kind == devices::kMapScene ? name : DeviceLabel(r, names);
  modified_ = true;
  return RenameResult::kRenamed;
}

bool SceneTree::HasMapDevice(u32 kind, const char group_id[32], const char server_id[32], u32 index) const {
  return tree_.Find([&](MapNode& n) {
    return n.record.kind == kind && n.record.index == index &&
           std::memcmp(n.record.group_id, group_id, 32) == 0 &&
           std::memcmp(n.record.server_id, server_id, 32) == 0;
  }) != nullptr;
}

void SceneTree::DropPlaced(devices::ServerTree& picker, u32 kind) const {
  picker.ForEach([&](ServerNode& server) {
    if (server.record.kind != devices::kKindServer) return;
    std::erase_if(server.children, [&](const std::unique_ptr<ServerNode>& n) {
      // A server's parent_id is its group, the same pairing AddDevices stores in a map record.
      return HasMapDevice(kind, server.record.parent_id, server.record.id, n->record.channel);
    });
  });
}

MapNode* SceneTree::FindAlarmItem(const MapAlarmEntry& alarm, const NameById& names) const {
  return tree_.Find([&](MapNode& n) {
    // The alarm carries a server name, not an id, so each candidate's id is turned into a name.
    // Kind and index are compared first, which spares the lookup for other entries.
    return n.record.kind == alarm.kind && n.record.index == alarm.index &&
           names(n.record.server_id) == alarm.server;
  });
}

std::vector<MapNode*> SceneTree::AddDevices(MapNode* scene, const devices::ServerTree& picker, u32 kind,
                                            const std::function<bool(const ServerNode&)>& checked,
                                            const NameById& names) {
  std::vector<MapNode*> added;
  if (!scene || scene->record.kind != devices::kMapScene) return added;
  picker.ForEach([&](ServerNode& n) {
    // A map camera corresponds to a channel in the device tree; the other kinds have the same
    // number in both trees.
    const bool device = kind == devices::kMapCamera ? n.record.kind == devices::kKindChannel
                                                    : n.record.kind == kind;
    if (!device || !n.parent || n.parent->record.kind != devices::kKindServer || !checked(n)) return;
    const devices::ServerRecord& server = n.parent->record;
    devices::ElecMapRecord r = NewEntry(kind);
    std::memcpy(r.parent_id, scene->record.id, 32);
    std::memcpy(r.group_id, server.parent_id, 32);
    std::memcpy(r.server_id, server.id, 32);
    r.index = n.record.channel;
    StoreName(r.name, FieldText(n.record.name, 18));
    // Found anew for each device, as the last insertion moved the sub-scenes on. Camera, camera,
    // scene gives 2 and the next device gets 3, so devices keep the picker's order.
    std::size_t position = 0;
    while (position < scene->children.size() &&
           scene->children[position]->record.kind != devices::kMapScene)
      ++position;
    MapNode* node = tree_.Insert(scene, position, r);
    node->text = DeviceLabel(r, names);
    node->image = int(kind) + 1;
    added.push_back(node);
  });
  // With nothing checked the tree stays unmodified and no needless save follows.
  if (!added.empty()) modified_ = true;
  return added;
}

}  // namespace elec_map
