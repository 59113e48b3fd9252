// A device tree of one server, "Gate", whose device is a scripted TestDevice made on first use.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "devices/device_directory.h"
#include "test_device.h"

namespace devices::testing {

class OneServerDirectory final : public DeviceDirectory {
 public:
  static constexpr ServerNodeId kNode = 1;
  static constexpr TreeItem kServerItem = 77;
  explicit OneServerDirectory(DeviceHost& host) : host_(host) {}
  ServerNodeId FindServerNodeByName(const std::u16string& name) override {
    return name == u"Gate" ? kNode : 0;
  }
  std::optional<ServerRecord> NodeRecord(ServerNodeId) override { return record; }
  std::shared_ptr<CDevice> GetNodeDevice(ServerNodeId) override {
    if (!device) {
      device = std::make_shared<TestDevice>(host_, record.reverse_connect != 0);
      device->login_results = login_results;
    }
    return device;
  }
  std::shared_ptr<CDevice> NodeDevice(ServerNodeId) override {
    std::shared_ptr<CDevice> found = device;
    if (auto hook = std::exchange(after_next_lookup, nullptr)) hook();
    return found;
  }
  void SetNodeAddress(ServerNodeId, const std::string& address, u16 port) override {
    moved_to = address + ":" + std::to_string(port);
  }
  TreeItem ServerItem(ServerNodeId) override { return kServerItem; }
  TreeItem ChannelItem(ServerNodeId, int channel) override { return 100 + TreeItem(channel); }

  ServerRecord record{};
  std::deque<int> login_results;
  std::shared_ptr<TestDevice> device;
  std::string moved_to;
  // Run once, after the next NodeDevice has looked the device up (as the shell could change the
  // tree right then).
  std::function<void()> after_next_lookup;

 private:
  DeviceHost& host_;
};

}  // namespace devices::testing
