// The device tree of the left panel: the groups, servers and cameras of ServerGroup.cfg and the
// server nodes' device objects. The UI thread owns the nodes; the services' threads reach them
// through `TreeDirectory`, so the node list and every node's device are changed under the
// tree's lock and read under it off the UI thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/device_directory.h"
#include "devices/store_tree.h"
#include "ui_trees/trees.h"

namespace shell {

using Node = devices::ServerTree::Node;

class DeviceTree {
 public:
  using Factory = std::function<std::shared_ptr<devices::CDevice>(const devices::ServerRecord&)>;
  DeviceTree(devices::ClientStores& stores, Factory factory);
  ~DeviceTree();

  // Fills the tree from ServerGroup.cfg; devices of matching servers are kept (by identity:
  // id, address, kind, relay, port and channel count), the others go to `retired` (with the
  // services' id their server had, in retired_ids).
  void Reload(std::vector<std::shared_ptr<devices::CDevice>>* retired,
              std::vector<devices::ServerNodeId>* retired_ids = nullptr);
  // The tree's devices leave it (the caller deletes them); the tree is emptied.
  std::vector<std::shared_ptr<devices::CDevice>> TakeAllDevices();
  std::size_t NodeCount() const { return nodes_.size(); }
  // Why the last reload could not read ServerGroup.cfg cleanly; empty when it could. The tree
  // then holds only what was readable.
  const std::string& StoreProblem() const { return store_problem_; }

  Node* FindChannelNode(const char* server_id, int channel) const;
  Node* ServerNodeOf(Node* node) const;
  Node* FindServerNodeByName(const std::u16string& name) const;
  Node* NodeOfItem(devices::TreeItem item) const;
  // The device of a server, created on first use; checked and made under the tree's lock.
  std::shared_ptr<devices::CDevice> GetNodeDevice(Node* node);
  // A node's device as it is now (the services' threads may have just made it).
  std::shared_ptr<devices::CDevice> DeviceOf(const Node* node) const;
  // The server's device leaves the server and its cameras; null when it had none.
  std::shared_ptr<devices::CDevice> TakeDevice(Node* server);
  // The services' id of a server node; 0 for any other node.
  devices::ServerNodeId ServerIdOf(const Node* server) const;
  const std::vector<Node*>& Nodes() const { return nodes_; }
  // The nodes as a store tree (the UI thread's, like every reload).
  const devices::ServerTree& Tree() const { return tree_; }
  std::u16string ServerPassword(Node* server);

  // The skinned tree control that shows the nodes (the panel's); each item's data is its node.
  void AttachTree(vx::ui::CRTTreeCtrl* tree);
  void Show();
  // Servers read "name(address:port)" while on, else their name; the items are relabelled.
  void SetShowServerAddress(bool on);
  std::u16string ItemText(const Node* node) const;
  vx::ui::HTREEITEM ItemOfNode(const Node* node) const;
  // The node an item's data names; null for anything that is not one of the tree's nodes.
  Node* NodeOfData(vx::ui::LPARAM data) const;
  // A state a device reported for a node's item (WM_USER+1007): server 0 not logged in, 1
  // logged in; camera 0 not open, 1 open, 2 to 4 recording by hand, alarm, schedule. Other
  // values change nothing. The node's icon follows; -1 for an unknown item.
  void SetNodeState(devices::TreeItem item, int state);
  int NodeState(devices::TreeItem item) const;

 private:
  friend class TreeDirectory;
  std::shared_ptr<devices::CDevice> MakeDeviceLocked(Node* server);
  void AttachDeviceToChannels(Node* server, const std::shared_ptr<devices::CDevice>& device);
  Node* ServerOfIdLocked(devices::ServerNodeId id) const;
  devices::ClientStores& stores_;
  // The node list, every node's device and the dialled-in addresses. Never held while a device
  // logs in or is deleted.
  mutable std::mutex lock_;
  std::map<devices::ServerNodeId, std::pair<std::string, devices::u16>> moved_;
  // The services' name of each server node: kept by a reload that keeps the server's device,
  // so a relayed stream of it can still be found and ended.
  std::map<const Node*, devices::ServerNodeId> server_ids_;
  devices::ServerNodeId next_server_id_ = 0;
  Factory factory_;
  devices::ServerTree tree_;
  std::vector<Node*> nodes_;
  std::string store_problem_;
  vx::ui::CRTTreeCtrl* control_ = nullptr;
  std::unique_ptr<vx::ui::CImageList> icons_;
  bool show_address_ = true;
  std::map<const Node*, vx::ui::HTREEITEM> handles_;
  std::map<devices::TreeItem, int> states_;
  void ShowIcon(const Node* node);
};

// The client's services see the tree through this. A server's id outlives a reload that keeps its
// device and is never given to another server.
class TreeDirectory final : public devices::DeviceDirectory {
 public:
  explicit TreeDirectory(DeviceTree& tree) : tree_(tree) {}
  devices::ServerNodeId FindServerNodeByName(const std::u16string& name) override;
  std::optional<devices::ServerRecord> NodeRecord(devices::ServerNodeId node) override;
  std::shared_ptr<devices::CDevice> GetNodeDevice(devices::ServerNodeId node) override;
  std::shared_ptr<devices::CDevice> NodeDevice(devices::ServerNodeId node) override;
  void SetNodeAddress(devices::ServerNodeId node, const std::string& address, devices::u16 port) override;
  devices::TreeItem ServerItem(devices::ServerNodeId node) override;
  devices::TreeItem ChannelItem(devices::ServerNodeId node, int channel) override;

 private:
  DeviceTree& tree_;
};

}  // namespace shell
