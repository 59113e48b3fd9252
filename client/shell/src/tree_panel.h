// The tree panel's model: the device tree of ServerGroup.cfg with the device each server gets
// (made over the one library its adapter runs on), the stored logins its connects use, and the
// channel names the operation log writes.
#pragma once

#include <memory>
#include <string>

#include "device_tree.h"
#include "devices/device.h"
#include "devices/stores.h"
#include "shell_log/operation_log.h"

namespace shell {

class TreePanel : public DeviceTree {
 public:
  // The libraries the servers' adapters load, by path.
  struct Libraries {
    std::string net, relay, camera;
  };
  TreePanel(devices::ClientStores& stores, devices::DeviceHost& host, Libraries libraries);

  // The device of the node's server (node: the server or one of its cameras), as it is now.
  std::shared_ptr<devices::CDevice> ServerDevice(Node* node) const;
  // The server's device connects with its stored user and password; nothing without a device.
  void StartDeviceConnect(Node* node);
  std::shared_ptr<devices::CDevice> DeviceById(devices::DeviceId id) const;
  // Every server's channel names, as the log shows them.
  void FillChannelNames(shell_log::ChannelNameCache& names) const;

 private:
  std::shared_ptr<devices::CDevice> MakeDevice(const devices::ServerRecord& r);

  devices::DeviceHost& host_;
  Libraries libraries_;
};

}  // namespace shell
