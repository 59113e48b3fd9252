/*
 * Turns the flat record lists that ClientStores reads into device and map trees, and hands the
 * trees back as flat lists to be written. LoadServerTree places a record only under a parent that
 * is already in the tree, so the order of the store matters. The picker, camera and alarm trees
 * start from its result, then drop channels or add nodes made at run time. LoadElecMaps needs a
 * device tree loaded beforehand, since it finds each item's server there.
 */
#include "devices/store_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "vx/code_page.h"

namespace devices {
namespace {

// The explicit length keeps zero bytes in the key and needs no terminator, so two keys are equal
// exactly when SameId holds.
std::string Key(const char* id) { return std::string(id, kIdSize); }

template <std::size_t N>
std::u16string Text(const char16_t (&field)[N]) {
  return FieldText(field, N);
}

// Whether the scene already shows that server's item of kind (camera, alarm input or output).
bool OnScene(const MapTree::Node& scene, u32 map_kind, const char* server_id, u32 index) {
  // Only direct children count, as LoadElecMaps hangs items directly under their scene; an item of
  // a nested scene is not found.
  for (const auto& c : scene.children)
    if (c->record.kind == map_kind && std::memcmp(c->record.server_id, server_id, kIdSize) == 0 &&
        c->record.index == index)
      return true;
  return false;
}

// Keeps groups, servers and the channels keep() accepts.
template <class Keep>
void Prune(ServerTree& tree, Keep keep) {
  tree.ForEach([&](ServerTree::Node& n) {
    // Channels are erased while their server is visited, never during their own visit. keep() gets
    // both nodes because a channel's number means something only together with its server.
    if (n.record.kind != kKindServer) return;
    auto& c = n.children;
    c.erase(std::remove_if(c.begin(), c.end(), [&](const auto& ch) { return !keep(n, *ch); }),
            c.end());
  });
}

// The store's alarm records are skipped on loading, so nodes are made from the counts in the
// server record. With alarm_inputs 3 and input 1 already on the scene, channels 0 and 2 are added,
// numbered 01 and 03.
void LoadAlarmTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene,
                   std::u16string_view label, u32 kind) {
  LoadServerTree(stores, tree, {});
  Prune(tree, [](const ServerTree::Node&, const ServerTree::Node&) { return false; });
  const u32 map_kind = kind == kKindAlarmInput ? kMapAlarmInput : kMapAlarmOutput;
  // Collected first, because tree.Add below changes the children that ForEach would be walking.
  std::vector<ServerTree::Node*> servers;
  tree.ForEach([&](ServerTree::Node& n) {
    if (n.record.kind == kKindServer) servers.push_back(&n);
  });
  for (ServerTree::Node* server : servers) {
    const u32 count = kind == kKindAlarmInput ? server->record.alarm_inputs
                                              : server->record.alarm_outputs;
    for (u32 i = 0; i < count; ++i) {
      if (OnScene(scene, map_kind, server->record.id, i)) continue;
      ServerRecord r{};
      r.kind = kind;
      std::memcpy(r.parent_id, server->record.id, kIdSize);
      r.channel = u16(i);
      // Marks the name as UTF-16, the form SetFieldText writes.
      r.encoding = 1;
      char number[8];
      std::snprintf(number, sizeof number, "%02u", i + 1);
      std::u16string text = std::u16string(label) + vx::Utf8ToWide(number);
      // The record keeps at most 17 units and a terminator, while node->text keeps the whole
      // label. This has to come before text is moved away.
      SetFieldText(r.name, 18, text);
      ServerTree::Node* node = tree.Add(server, r);
      node->text = std::move(text);
      node->image = int(kind);
    }
  }
}

}  // namespace

// Returns the first server whose name equals current, or null if there is none; servers sharing a
// name cannot be told apart here.
ServerTree::Node* LoadServerPickerTree(ClientStores& stores, ServerTree& tree,
                                       std::u16string_view current) {
  LoadServerTree(stores, tree, {});
  Prune(tree, [](const ServerTree::Node&, const ServerTree::Node&) { return false; });
  return tree.Find([&](ServerTree::Node& n) {
    return n.record.kind == kKindServer && Text(n.record.name) == current;
  });
}

void LoadMapCameraTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene) {
  LoadServerTree(stores, tree, {});
  Prune(tree, [&](const ServerTree::Node& server, const ServerTree::Node& channel) {
    return !OnScene(scene, kMapCamera, server.record.id, channel.record.channel);
  });
}

void LoadMapProbeTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene,
                      std::u16string_view label) {
  LoadAlarmTree(stores, tree, scene, label, kKindAlarmInput);
}

void LoadMapAnnunciatorTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene,
                            std::u16string_view label) {
  LoadAlarmTree(stores, tree, scene, label, kKindAlarmOutput);
}

// Parents are not looked at, so a server in a disabled group is listed here although
// LoadServerTree leaves it out by default.
std::vector<ServerRecord> LoadServerList(ClientStores& stores) {
  std::vector<ServerRecord> out;
  for (const ServerRecord& r : stores.ReadServers().records)
    if (r.kind == kKindServer && !r.disabled) out.push_back(r);
  return out;
}

// Returns the largest channel value among the servers placed, 0 if there are none.
int LoadServerTree(ClientStores& stores, ServerTree& tree, const ServerTreeOptions& options) {
  tree.Clear();
  std::map<std::string, ServerTree::Node*> placed;
  int max_channels = 0;
  const StoreContents<ServerRecord> servers = stores.ReadServers();
  if (options.problem) *options.problem = servers.problem;
  for (const ServerRecord& r : servers.records) {
    // A disabled record is not entered in placed, so everything beneath it fails the parent lookup
    // and is left out too.
    if (r.disabled && !options.include_disabled) continue;
    ServerTree::Node* parent = nullptr;
    if (r.kind == kKindServer || r.kind == kKindChannel) {
      auto it = placed.find(Key(r.parent_id));
      if (it == placed.end()) continue;  // its parent came later, or was left out
      // The parent must be exactly one level up: a channel directly under a group is dropped.
      if (it->second->record.kind != r.kind - 1) continue;
      parent = it->second;
    } else if (r.kind != kKindGroup) {
      continue;  // alarm inputs and outputs exist only in run-time trees
    }
    ServerTree::Node* node = tree.Add(parent, r);
    node->image = static_cast<int>(r.kind);
    node->text = Text(r.name);
    if (r.kind == kKindServer) {
      if (options.label_servers) {
        node->text += u"(" + Text(r.address) + u":" +
                      vx::Utf8ToWide(std::to_string(r.port)) + u")";
      }
      if (options.main_tree) node->side.mutex = std::make_shared<vx::Mutex>();
      max_channels = std::max<int>(max_channels, r.channel);
    }
    // Entered only after placing, so a record naming itself as parent finds nothing. With a
    // repeated id, later children go to the later node.
    placed[Key(r.id)] = node;
    if (options.select_id && std::memcmp(r.id, options.select_id, kIdSize) == 0)
      tree.selected = node;
  }
  if (!tree.selected && !tree.Roots().empty()) tree.selected = tree.Roots().front().get();
  return max_channels;
}

// The tree's records replace the whole store, so whatever was left out when the tree was loaded
// disappears from the file.
bool SaveServerGroup(ClientStores& stores, const ServerTree& tree) {
  return stores.WriteServers(tree.Records());
}

void LoadElecMaps(ClientStores& stores, MapTree& tree, MapTree::Node* root,
                  const ServerTree& devices) {
  std::map<std::string, MapTree::Node*> scenes;
  // Copied, since a camera's name is overwritten below before the record enters the tree.
  for (ElecMapRecord r : stores.ReadElecMaps().records) {
    MapTree::Node* parent = nullptr;
    auto scene = scenes.find(Key(r.parent_id));
    std::u16string text;
    if (r.kind == kMapScene) {
      parent = scene != scenes.end() ? scene->second : root;
      // The new scene counts as 1 and each ancestor below root adds one. Past kMaxSceneDepth the
      // scene moves to root, and scenes under it count from there.
      int depth = 1;
      for (const MapTree::Node* p = parent; p && p != root && depth <= kMaxSceneDepth; p = p->parent) ++depth;
      if (depth > kMaxSceneDepth) parent = root;
      text = Text(r.name);
    } else {
      const ServerTree::Node* server = devices.Find([&](ServerTree::Node& n) {
        return n.record.kind == kKindServer && SameId(n.record.id, r.server_id);
      });
      // Items whose server or scene is gone are left out, and so are missing from a later save of
      // this tree.
      if (!server || scene == scenes.end()) continue;
      if (r.kind == kMapCamera) {
        // The channel's present name replaces the stored one; if no channel has this index, the
        // stored name stays.
        for (const auto& c : server->children)
          if (c->record.kind == kKindChannel && c->record.channel == r.index)
            std::memcpy(r.name, c->record.name, sizeof(r.name));
      }
      parent = scene->second;
      std::u16string group = server->parent ? Text(server->parent->record.name) : u"";
      text = group + u":" + Text(server->record.name) + u":" + Text(r.name);
    }
    MapTree::Node* node = tree.Add(parent, r);
    node->text = std::move(text);
    node->image = static_cast<int>(r.kind) + 1;
    if (r.kind == kMapScene) scenes[Key(r.id)] = node;
  }
}

bool SaveElecMaps(ClientStores& stores, const MapTree& tree) {
  return stores.WriteElecMaps(tree.Records());
}

// Panes get no password here, in line with ConvertCyclePage, which clears it. With assign_dialog
// the entry's group and server names are not filled, though row.text still shows them.
std::vector<CameraListRow> LoadCycleCameraList(const ServerTree& devices, bool assign_dialog) {
  std::vector<CameraListRow> rows;
  devices.ForEach([&](ServerTree::Node& n) {
    if (n.record.kind != kKindChannel || !n.parent) return;
    const ServerRecord& server = n.parent->record;
    const ServerRecord* group = n.parent->parent ? &n.parent->parent->record : nullptr;
    CameraListRow row;
    CyclePaneEntry& e = row.entry;
    if (group) std::memcpy(e.group_id, group->id, kIdSize);
    std::memcpy(e.server_id, server.id, kIdSize);
    std::memcpy(e.channel_id, n.record.id, kIdSize);
    if (!assign_dialog) {
      if (group) std::memcpy(e.group_name, group->name, sizeof(e.group_name));
      std::memcpy(e.server_name, server.name, sizeof(e.server_name));
    }
    std::memcpy(e.channel_name, n.record.name, sizeof(e.channel_name));
    e.channel = n.record.channel;
    std::memcpy(e.address, server.address, sizeof(e.address));
    e.device_kind = server.device_kind;
    e.port = server.port;
    std::memcpy(e.user, server.user, sizeof(e.user));
    e.transport = n.record.transport;
    row.text = (group ? Text(group->name) : u"") + u":" + Text(server.name) + u":" +
               Text(n.record.name);
    rows.push_back(std::move(row));
  });
  return rows;
}

}  // namespace devices
