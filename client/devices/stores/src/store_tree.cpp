#include "devices/store_tree.h"

#include <cstring>
#include <map>

#include "vx/code_page.h"

namespace devices {
namespace {

std::string Key(const char* id) { return std::string(id, kIdSize); }

template <std::size_t N>
std::u16string Text(const char16_t (&field)[N]) {
  return FieldText(field, N);
}

}  // namespace

int LoadServerTree(ClientStores& stores, ServerTree& tree, const ServerTreeOptions& options) {
  tree.Clear();
  std::map<std::string, ServerTree::Node*> placed;
  int max_channels = 0;
  for (const ServerRecord& r : stores.ReadServers().records) {
    if (r.disabled && !options.include_disabled) continue;
    ServerTree::Node* parent = nullptr;
    if (r.kind == kKindServer || r.kind == kKindChannel) {
      auto it = placed.find(Key(r.parent_id));
      if (it == placed.end()) continue;  // its parent came later, or was left out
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
    placed[Key(r.id)] = node;
    if (options.select_id && std::memcmp(r.id, options.select_id, kIdSize) == 0)
      tree.selected = node;
  }
  if (!tree.selected && !tree.Roots().empty()) tree.selected = tree.Roots().front().get();
  return max_channels;
}

bool SaveServerGroup(ClientStores& stores, const ServerTree& tree) {
  return stores.WriteServers(tree.Records());
}

void LoadElecMaps(ClientStores& stores, MapTree& tree, MapTree::Node* root,
                  const ServerTree& devices) {
  std::map<std::string, MapTree::Node*> scenes;
  for (ElecMapRecord r : stores.ReadElecMaps().records) {
    MapTree::Node* parent = nullptr;
    auto scene = scenes.find(Key(r.parent_id));
    std::u16string text;
    if (r.kind == kMapScene) {
      parent = scene != scenes.end() ? scene->second : root;
      text = Text(r.name);
    } else {
      const ServerTree::Node* server = devices.Find([&](ServerTree::Node& n) {
        return n.record.kind == kKindServer && SameId(n.record.id, r.server_id);
      });
      if (!server || scene == scenes.end()) continue;
      if (r.kind == kMapCamera) {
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
