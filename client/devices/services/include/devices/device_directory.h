// What the client's services need of the device tree: configured servers by name, their stored
// records, their device objects and their tree items. The shell's device tree implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "devices/device.h"
#include "devices/store_records.h"

namespace devices {

using ServerNodeId = std::uintptr_t;  // 0 is none

class DeviceDirectory {
 public:
  virtual ~DeviceDirectory() = default;
  // The configured server of exactly that name; 0 when there is none.
  virtual ServerNodeId FindServerNodeByName(const std::u16string& name) = 0;
  // The server's stored record (its password still protected).
  virtual std::optional<ServerRecord> NodeRecord(ServerNodeId node) = 0;
  // The server's device object, made on first use; null when none can be made.
  virtual std::shared_ptr<CDevice> GetNodeDevice(ServerNodeId node) = 0;
  // The device object if it has been made, without making one.
  virtual std::shared_ptr<CDevice> NodeDevice(ServerNodeId node) = 0;
  // A dialled-in device's address becomes the node's (the store is not rewritten).
  virtual void SetNodeAddress(ServerNodeId node, const std::string& address, u16 port) = 0;
  // Tree items of the server and of one of its channels; 0 when it has none.
  virtual TreeItem ServerItem(ServerNodeId node) = 0;
  virtual TreeItem ChannelItem(ServerNodeId node, int channel) = 0;
};

}  // namespace devices
