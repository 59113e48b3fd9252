/*
 * Loads the stored server list into a device tree, shows it in a tree control and hands out each
 * server's shared device object. Reload rebuilds the nodes, moves surviving devices and service
 * ids onto them, then calls Show, which recreates the control's items. Other maps hang off node
 * pointers or items, so they are cleared whenever the nodes go. TreeDirectory serves other threads
 * by id and takes the tree's lock in each method, while the node finders of DeviceTree take no
 * lock themselves.
 */
#include "device_tree.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "skin_loaders.h"
#include "vx/code_page.h"

namespace shell {

using devices::ServerRecord;

namespace {

std::u16string Text(const char16_t* field, std::size_t units) {
  return devices::FieldText(field, units);
}

// Name and login are not compared, so a server that was only renamed or given a new user keeps its
// device; Reload passes the new values on to it.
bool SameIdentity(const ServerRecord& a, const ServerRecord& b) {
  return std::memcmp(a.id, b.id, devices::kIdSize) == 0 &&
         Text(a.address, 32) == Text(b.address, 32) && a.device_kind == b.device_kind &&
         a.via_relay == b.via_relay && a.port == b.port && a.channel == b.channel;
}

}  // namespace

DeviceTree::DeviceTree(devices::ClientStores& stores, Factory factory)
    : stores_(stores), factory_(std::move(factory)) {}

DeviceTree::~DeviceTree() = default;

// Under the lock it copies out each server that has a device, reloads the tree and re-attaches the
// devices; the calls that update a device come after unlocking. `saved` lives outside the lock's
// scope, so a device that is not handed to `retired` is released only once the lock is free.
void DeviceTree::Reload(std::vector<std::shared_ptr<devices::CDevice>>* retired,
                        std::vector<devices::ServerNodeId>* retired_ids) {
  // The record is a copy because the old nodes do not survive tree_.Clear(); `found` points into
  // the new tree, or stays null without a match.
  struct Saved {
    ServerRecord record;
    std::shared_ptr<devices::CDevice> device;
    devices::ServerNodeId id;
    Node* found = nullptr;
  };
  std::vector<Saved> saved;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (Node* n : nodes_)
      if (n->record.kind == devices::kKindServer && n->side.device)
        saved.push_back({n->record, n->side.device, server_ids_[n]});
    nodes_.clear();
    server_ids_.clear();
    handles_.clear();
    states_.clear();
    tree_.Clear();
    devices::ServerTreeOptions options;
    options.main_tree = true;
    options.problem = &store_problem_;
    devices::LoadServerTree(stores_, tree_, options);
    // The walk order is kept in nodes_; Show relies on it to meet parents before children.
    tree_.ForEach([&](Node& n) { nodes_.push_back(&n); });
    for (Saved& s : saved) {
      for (Node* n : nodes_)
        if (n->record.kind == devices::kKindServer && SameIdentity(n->record, s.record)) s.found = n;
      if (!s.found) continue;
      // The server keeps its id, so an id the services already hold still leads to it after the
      // reload.
      server_ids_[s.found] = s.id;
      s.found->side.device = s.device;
      s.device->server_item = s.found->item;
      if (s.device->LoggedIn()) states_[s.found->item] = 1;
      AttachDeviceToChannels(s.found, s.device);
    }
    // A server without a carried-over device gets a fresh id, even if it was listed before. Ids
    // start at 1, leaving 0 for none: with the counter at 5, a kept server stays 3 and a new one
    // becomes 6.
    for (Node* n : nodes_)
      if (n->record.kind == devices::kKindServer && !server_ids_.count(n)) server_ids_[n] = ++next_server_id_;
    // A dialled-in address stays with a server that kept its device.
    std::erase_if(moved_, [&](const auto& m) {
      return std::none_of(saved.begin(), saved.end(), [&](const Saved& s) { return s.found && s.id == m.first; });
    });
  }
  for (Saved& s : saved) {
    if (!s.found) {
      if (retired_ids) retired_ids->push_back(s.id);
      if (retired) retired->push_back(std::move(s.device));
      continue;
    }
    // A device that called in is where it called from: a new address would drop its call.
    if (!s.found->record.reverse_connect)
      s.device->SetAddress(Text(s.found->record.address, 32), s.found->record.port);
    s.device->SetLogin(Text(s.found->record.user, 18), ServerPassword(s.found));
    // A renamed server: its log texts, alarm rows and record folders take the new name.
    s.device->SetName(Text(s.found->record.name, 18));
    // Its cameras show what they do: open or recording (asked outside the tree's lock).
    for (Node* n : nodes_)
      if (n->record.kind == devices::kKindChannel && devices::SameId(n->record.parent_id, s.found->record.id) &&
          n->record.channel < devices::kMaxChannels)
        states_[n->item] = s.device->GetChannelState(int(n->record.channel));
  }
  Show();
}

// The returned vector takes a reference before each server node lets go, so clearing the nodes
// under the lock deletes no device. next_server_id_ is not reset, so earlier ids are not handed
// out again.
std::vector<std::shared_ptr<devices::CDevice>> DeviceTree::TakeAllDevices() {
  std::vector<std::shared_ptr<devices::CDevice>> out;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (Node* n : nodes_) {
      if (n->record.kind == devices::kKindServer && n->side.device) out.push_back(n->side.device);
      n->side.device.reset();
    }
    nodes_.clear();
    server_ids_.clear();
    handles_.clear();
    states_.clear();
    moved_.clear();
    tree_.Clear();
  }
  Show();
  return out;
}

Node* DeviceTree::FindChannelNode(const char* server_id, int channel) const {
  for (Node* n : nodes_)
    if (n->record.kind == devices::kKindChannel && devices::SameId(n->record.parent_id, server_id) &&
        n->record.channel == channel)
      return n;
  return nullptr;
}

Node* DeviceTree::ServerNodeOf(Node* node) const {
  if (!node) return nullptr;
  if (node->record.kind == devices::kKindServer) return node;
  if (node->record.kind != devices::kKindChannel) return nullptr;
  for (Node* n : nodes_)
    if (n->record.kind == devices::kKindServer && devices::SameId(n->record.id, node->record.parent_id))
      return n;
  return nullptr;
}

Node* DeviceTree::FindServerNodeByName(const std::u16string& name) const {
  for (Node* n : nodes_)
    if (n->record.kind == devices::kKindServer && Text(n->record.name, 18) == name) return n;
  return nullptr;
}

Node* DeviceTree::NodeOfItem(devices::TreeItem item) const {
  for (Node* n : nodes_)
    if (n->item == item) return n;
  return nullptr;
}

std::u16string DeviceTree::ServerPassword(Node* server) {
  return server ? stores_.Password(server->record) : std::u16string();
}

// Accepts a camera as well as a server. Lookup and creation share one lock, so two threads asking
// at once get the same device.
std::shared_ptr<devices::CDevice> DeviceTree::GetNodeDevice(Node* node) {
  std::lock_guard<std::mutex> lock(lock_);
  Node* server = ServerNodeOf(node);
  return server ? MakeDeviceLocked(server) : nullptr;
}

// The caller must hold lock_. The factory runs under it and must not call anything that takes it
// again, as std::mutex is not recursive. When the factory gives null nothing is stored, and the
// next request tries again.
std::shared_ptr<devices::CDevice> DeviceTree::MakeDeviceLocked(Node* server) {
  if (server->side.device) return server->side.device;
  auto device = factory_ ? factory_(server->record) : nullptr;
  if (!device) return nullptr;
  device->device_id_text = std::u16string(server->record.id, server->record.id +
                                          strnlen(server->record.id, devices::kIdSize));
  device->server_item = server->item;
  server->side.device = device;
  AttachDeviceToChannels(server, device);
  return device;
}

std::shared_ptr<devices::CDevice> DeviceTree::DeviceOf(const Node* node) const {
  if (!node) return nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  return node->side.device;
}

// The move empties the server's own pointer, then the loop clears the cameras that shared the
// device. The returned pointer keeps it alive, so its deletion can happen outside the lock.
std::shared_ptr<devices::CDevice> DeviceTree::TakeDevice(Node* server) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!server || !server->side.device) return nullptr;
  std::shared_ptr<devices::CDevice> device = std::move(server->side.device);
  for (Node* n : nodes_)
    if (n->side.device == device) n->side.device.reset();
  return device;
}

void DeviceTree::AttachDeviceToChannels(Node* server, const std::shared_ptr<devices::CDevice>& device) {
  for (Node* n : nodes_) {
    if (n->record.kind != devices::kKindChannel || !devices::SameId(n->record.parent_id, server->record.id))
      continue;
    n->side.device = device;
    // A camera numbered beyond the channel limit still gets the device, but is skipped here so
    // that no channel index runs past that limit.
    if (n->record.channel < devices::kMaxChannels) {
      device->Channel(n->record.channel).tree_item = n->item;
      device->SetChannelAudio(n->record.channel, int(n->record.channel_audio));
    }
  }
}

namespace {
// Images of the tree's icon list: group; server, logged in; camera, open, recording by hand,
// on alarm, by schedule.
constexpr vx::u32 kIconIds[] = {215, 216, 390, 214, 391, 388, 387, 389};
// First image of each run in the list: a server uses 1 or 2, a camera 3 to 7. A camera on alarm
// has state 3, so image 3 + 3 = 6.
constexpr int kServerImage = 1, kCameraImage = 3;
}  // namespace

void DeviceTree::AttachTree(vx::ui::CRTTreeCtrl* tree) {
  control_ = tree;
  if (control_ && !icons_) {
    icons_ = std::make_unique<vx::ui::CImageList>();
    icons_->Create(16, 16, vx::ui::ILC_COLOR32, int(std::size(kIconIds)), 0);
    for (vx::u32 id : kIconIds) {
      QImage icon = vx::ui::LoadSkinIcon(id);
      // A missing icon still fills its slot with a transparent image, otherwise the images after
      // it would shift and nodes would show the wrong state.
      if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::transparent);
      icons_->Add(icon.scaled(16, 16), vx::ui::CLR_NONE);
    }
  }
  if (control_) control_->SetImageList(icons_.get(), vx::ui::TVSIL_NORMAL);
  Show();
}

// The old handles go first, even with no control to draw on, because their keys may be nodes that
// a reload has just replaced.
void DeviceTree::Show() {
  handles_.clear();
  if (!control_ || !control_->IsCreated()) return;
  control_->DeleteAllItems();
  // Walked parents first, so a parent's item exists before its children's.
  for (Node* n : nodes_) {
    vx::ui::HTREEITEM parent = vx::ui::TVI_ROOT;
    if (auto it = handles_.find(n->parent); n->parent && it != handles_.end()) parent = it->second;
    const vx::ui::HTREEITEM h = control_->InsertItem(ItemText(n), 0, 0, parent);
    control_->SetItemData(h, vx::ui::LPARAM(reinterpret_cast<std::uintptr_t>(n)));
    handles_[n] = h;
    ShowIcon(n);
  }
  for (const auto& [node, h] : handles_)
    if (control_->ItemHasChildren(h)) control_->Expand(h, vx::ui::TVE_EXPAND);
}

std::u16string DeviceTree::ItemText(const Node* n) const {
  std::u16string text = Text(n->record.name, 18);
  if (show_address_ && n->record.kind == devices::kKindServer) {
    const std::string port = ":" + std::to_string(n->record.port) + ")";
    text += u"(" + Text(n->record.address, 32) + std::u16string(port.begin(), port.end());
  }
  return text;
}

void DeviceTree::SetShowServerAddress(bool on) {
  show_address_ = on;
  if (!control_ || !control_->IsCreated()) return;
  for (const auto& [node, h] : handles_)
    if (node->record.kind == devices::kKindServer) control_->SetItemText(h, ItemText(node));
}

vx::ui::HTREEITEM DeviceTree::ItemOfNode(const Node* node) const {
  auto it = handles_.find(node);
  return it == handles_.end() ? 0 : it->second;
}

// The data is compared as a number with the current node pointers and not dereferenced, so an
// unknown value gives null instead of a bad read.
Node* DeviceTree::NodeOfData(vx::ui::LPARAM data) const {
  for (Node* n : nodes_)
    if (vx::ui::LPARAM(reinterpret_cast<std::uintptr_t>(n)) == data) return n;
  return nullptr;
}

void DeviceTree::SetNodeState(devices::TreeItem item, int state) {
  Node* node = NodeOfItem(item);
  if (!node) return;
  const bool server = node->record.kind == devices::kKindServer;
  const bool camera = node->record.kind == devices::kKindChannel;
  // The state must fit the node's kind: 1 is accepted for a server or a camera, 3 only for a
  // camera, and a group takes none.
  if (!(server && (state == 0 || state == 1)) && !(camera && state >= 0 && state <= 4)) return;
  states_[item] = state;
  ShowIcon(node);
}

int DeviceTree::NodeState(devices::TreeItem item) const {
  if (!NodeOfItem(item)) return -1;
  auto it = states_.find(item);
  return it == states_.end() ? 0 : it->second;
}

void DeviceTree::ShowIcon(const Node* n) {
  const vx::ui::HTREEITEM h = ItemOfNode(n);
  if (!control_ || !h) return;
  const int state = NodeState(n->item);
  const int image = n->record.kind == devices::kKindGroup    ? 0
                    : n->record.kind == devices::kKindServer ? kServerImage + (state == 1)
                                                             : kCameraImage + (state >= 0 && state <= 4 ? state : 0);
  control_->SetItemImage(h, image, image);
}

// ---- the services' view --------------------------------------------------------------------

devices::ServerNodeId DeviceTree::ServerIdOf(const Node* server) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = server_ids_.find(server);
  return it == server_ids_.end() ? 0 : it->second;
}

// The caller holds lock_. The map is searched from value back to key; the const_cast is needed
// because its keys are pointers to const nodes.
Node* DeviceTree::ServerOfIdLocked(devices::ServerNodeId id) const {
  if (id == 0) return nullptr;
  for (const auto& [node, server_id] : server_ids_)
    if (server_id == id) return const_cast<Node*>(node);
  return nullptr;
}

devices::ServerNodeId TreeDirectory::FindServerNodeByName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  Node* n = tree_.FindServerNodeByName(name);
  auto it = n ? tree_.server_ids_.find(n) : tree_.server_ids_.end();
  return it == tree_.server_ids_.end() ? 0 : it->second;
}

// Returns a copy, usable after the lock is released. An address given to SetNodeAddress replaces
// the stored one in this copy only; the node's own record stays as loaded, and Reload matches on
// that.
std::optional<ServerRecord> TreeDirectory::NodeRecord(devices::ServerNodeId id) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  Node* n = tree_.ServerOfIdLocked(id);
  if (!n) return std::nullopt;
  ServerRecord record = n->record;
  if (auto it = tree_.moved_.find(id); it != tree_.moved_.end()) {
    devices::SetFieldText(record.address, 32, vx::Utf8ToWide(it->second.first));
    record.port = it->second.second;
  }
  return record;
}

std::shared_ptr<devices::CDevice> TreeDirectory::GetNodeDevice(devices::ServerNodeId id) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  Node* n = tree_.ServerOfIdLocked(id);
  return n ? tree_.MakeDeviceLocked(n) : nullptr;
}

// Unlike GetNodeDevice this creates nothing: null means no device yet or an unknown id.
std::shared_ptr<devices::CDevice> TreeDirectory::NodeDevice(devices::ServerNodeId id) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  Node* n = tree_.ServerOfIdLocked(id);
  return n ? n->side.device : nullptr;
}

// An unknown id is ignored. The entry lasts until a reload that does not keep the server's device,
// or until TakeAllDevices clears the map.
void TreeDirectory::SetNodeAddress(devices::ServerNodeId id, const std::string& address, devices::u16 port) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  if (tree_.ServerOfIdLocked(id)) tree_.moved_[id] = {address, port};
}

devices::TreeItem TreeDirectory::ServerItem(devices::ServerNodeId id) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  Node* n = tree_.ServerOfIdLocked(id);
  return n ? n->item : 0;
}

devices::TreeItem TreeDirectory::ChannelItem(devices::ServerNodeId id, int channel) {
  std::lock_guard<std::mutex> lock(tree_.lock_);
  Node* server = tree_.ServerOfIdLocked(id);
  if (!server) return 0;
  for (Node* n : tree_.nodes_)
    if (n->record.kind == devices::kKindChannel && devices::SameId(n->record.parent_id, server->record.id) &&
        int(n->record.channel) == channel)
      return n->item;
  return 0;
}

}  // namespace shell
