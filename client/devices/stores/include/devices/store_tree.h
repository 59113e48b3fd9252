// A tree of store records without the window toolkit: what the device tree, the map tree and
// the pickers hold, with the loaders' rules. The window layer mirrors it into its controls.
// Run-time data (device object, tree item, mutex) lives in each node, never in the record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/store_records.h"
#include "devices/stores.h"
#include "vx/mutex.h"

namespace devices {

class CDevice;
using StoreItem = std::uintptr_t;  // the node's tree item, never 0

template <class Record, class Side>
struct StoreNode {
  StoreNode() = default;
  StoreNode(const StoreNode&) = delete;
  StoreNode& operator=(const StoreNode&) = delete;
  // The subtree goes without recursion: a deep one would overflow the stack.
  ~StoreNode() {
    std::vector<std::unique_ptr<StoreNode>> pending = std::move(children);
    while (!pending.empty()) {
      std::unique_ptr<StoreNode> node = std::move(pending.back());
      pending.pop_back();
      for (auto& c : node->children) pending.push_back(std::move(c));
      node->children.clear();
    }
  }

  Record record{};
  Side side{};
  std::u16string text;
  int image = 0;
  StoreItem item = 0;
  StoreNode* parent = nullptr;
  std::vector<std::unique_ptr<StoreNode>> children;
};

// Map scenes nest at most this deep when loaded; a scene the file nests deeper starts again at
// the top, as one whose parent is not found.
inline constexpr int kMaxSceneDepth = 256;

template <class Record, class Side>
class StoreTree {
 public:
  using Node = StoreNode<Record, Side>;

  Node* Add(Node* parent, const Record& record) {
    auto node = std::make_unique<Node>();
    node->record = record;
    node->parent = parent;
    node->item = ++next_item_;
    Node* raw = node.get();
    (parent ? parent->children : roots_).push_back(std::move(node));
    return raw;
  }
  // At index among the parent's children (past the end: last).
  Node* Insert(Node* parent, std::size_t index, const Record& record) {
    Node* raw = Add(parent, record);
    auto& list = ChildrenOf(parent);
    std::unique_ptr<Node> node = std::move(list.back());
    list.pop_back();
    list.insert(list.begin() + long(std::min(index, list.size())), std::move(node));
    return raw;
  }
  // Takes the node with its subtree out of the tree (a selection inside it is cleared).
  std::unique_ptr<Node> Detach(Node* node) {
    auto& list = ChildrenOf(node->parent);
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() != node) continue;
      std::unique_ptr<Node> out = std::move(*it);
      list.erase(it);
      for (Node* s = selected; s; s = s->parent)
        if (s == node) selected = nullptr;
      out->parent = nullptr;
      return out;
    }
    return nullptr;
  }
  Node* Attach(Node* parent, std::size_t index, std::unique_ptr<Node> node) {
    Node* raw = node.get();
    raw->parent = parent;
    auto& list = ChildrenOf(parent);
    list.insert(list.begin() + long(std::min(index, list.size())), std::move(node));
    return raw;
  }
  std::vector<std::unique_ptr<Node>>& ChildrenOf(Node* parent) { return parent ? parent->children : roots_; }
  // The node's place among its siblings.
  std::size_t IndexOf(const Node* node) const {
    const auto& list = node->parent ? node->parent->children : roots_;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].get() == node) return i;
    return list.size();
  }
  // Removes the node with everything below it; a selection among them is cleared.
  void Remove(Node* node) {
    if (node) Detach(node);
  }
  void Clear() {
    roots_.clear();
    selected = nullptr;
  }
  const std::vector<std::unique_ptr<Node>>& Roots() const { return roots_; }
  // Depth first: a node, then its children, then its next sibling.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& n : roots_) ForSubtree(*n, f);
  }
  // The same over node and everything below it, without recursion.
  template <class F>
  static void ForSubtree(Node& top, F&& f) {
    std::vector<Node*> pending{&top};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      f(*n);
      for (auto c = n->children.rbegin(); c != n->children.rend(); ++c) pending.push_back(c->get());
    }
  }
  template <class F>
  Node* Find(F&& pred) const {
    Node* found = nullptr;
    ForEach([&](Node& n) {
      if (!found && pred(n)) found = &n;
    });
    return found;
  }
  std::vector<Record> Records() const {
    std::vector<Record> out;
    ForEach([&](Node& n) { out.push_back(n.record); });
    return out;
  }

  Node* selected = nullptr;

 private:
  std::vector<std::unique_ptr<Node>> roots_;
  StoreItem next_item_ = 0;
};

struct ServerSide {
  std::shared_ptr<CDevice> device;
  std::shared_ptr<vx::Mutex> mutex;  // main tree only
};
struct MapSide {
  u32 value = 0;
};
using ServerTree = StoreTree<ServerRecord, ServerSide>;
using MapTree = StoreTree<ElecMapRecord, MapSide>;

struct ServerTreeOptions {
  bool include_disabled = false;
  bool label_servers = false;  // "name(address:port)"
  const char* select_id = nullptr;
  bool main_tree = false;  // each server gets its mutex
  // Set to why ServerGroup.cfg did not read cleanly (which file and what), else cleared.
  std::string* problem = nullptr;
};

// Builds the tree from ServerGroup.cfg; returns the largest channel count of the servers.
int LoadServerTree(ClientStores& stores, ServerTree& tree, const ServerTreeOptions& options);
bool SaveServerGroup(ClientStores& stores, const ServerTree& tree);

// The map tree from ElecMaps.cfg under root (null: at the top), against the device tree.
void LoadElecMaps(ClientStores& stores, MapTree& tree, MapTree::Node* root,
                  const ServerTree& devices);
bool SaveElecMaps(ClientStores& stores, const MapTree& tree);

// One entry per channel of the device tree, for the record schedule and relay pages (names
// filled) or the cycle-assign dialog (group and server names left zero, text
// "group:server:camera"). Password copies are always zero.
struct CameraListRow {
  CyclePaneEntry entry{};
  std::u16string text;
};
std::vector<CameraListRow> LoadCycleCameraList(const ServerTree& devices, bool assign_dialog);

// The pickers over ServerGroup.cfg, read and converted as LoadServerTree does.
// Groups and servers (no channels); the server named current, or null.
ServerTree::Node* LoadServerPickerTree(ClientStores& stores, ServerTree& tree,
                                       std::u16string_view current);
// Groups, servers and the cameras that the scene does not show yet.
void LoadMapCameraTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene);
// Groups, servers and, under each server, one run-time record per alarm input (kind 3) or output
// (kind 4) that the scene does not show yet: its text is label and the 1-based number ("%02d"),
// its channel field the 0-based index.
inline constexpr u32 kKindAlarmInput = 3;
inline constexpr u32 kKindAlarmOutput = 4;
void LoadMapProbeTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene,
                      std::u16string_view label);
void LoadMapAnnunciatorTree(ClientStores& stores, ServerTree& tree, const MapTree::Node& scene,
                            std::u16string_view label);
// The enabled servers, in store order: the e-mail page's list and the server lists.
std::vector<ServerRecord> LoadServerList(ClientStores& stores);
inline std::vector<ServerRecord> LoadEmailServerList(ClientStores& stores) {
  return LoadServerList(stores);
}

// The pane count a cycle page is shown with.
inline u32 ShownPaneCount(const CyclePage& page) {
  return page.pane_count >= 1 && page.pane_count <= kMaxPanes ? page.pane_count : kMaxPanes;
}

}  // namespace devices
