// This client's relay service on a free loopback port over a device tree of one server, "Gate":
// the device simulator's device, made by the factory from its record. Operators "viewer" (rights
// 7 and 8), "settings" (7) and "live" (8), each with password "look"; every channel's live video
// and parameters are offered. Relay clients log in to it by the server's name.
#pragma once

#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/device_directory.h"
#include "devices/device_factory.h"
#include "devices/relay_service_host.h"
#include "devices/stores.h"
#include "net_testing.h"
#include "vx/clock.h"

namespace devices::testing {

// The service's threads read the record while a test changes it.
class GateDirectory final : public DeviceDirectory {
 public:
  GateDirectory(DeviceHost& host, AdapterBindings bindings) : host_(host), bindings_(bindings) {}
  ServerNodeId FindServerNodeByName(const std::u16string& name) override {
    return name == u"Gate" ? 1 : 0;
  }
  std::optional<ServerRecord> NodeRecord(ServerNodeId) override {
    std::lock_guard lock(mutex_);
    return record_;
  }
  std::shared_ptr<CDevice> GetNodeDevice(ServerNodeId) override {
    std::lock_guard lock(mutex_);
    if (!device_) device_ = std::shared_ptr<CDevice>(MakeDevice(record_, host_, bindings_));
    return device_;
  }
  std::shared_ptr<CDevice> NodeDevice(ServerNodeId) override { return Device(); }
  void SetNodeAddress(ServerNodeId, const std::string& address, u16) override {
    std::lock_guard lock(mutex_);
    moved_to_ = address;
  }
  TreeItem ServerItem(ServerNodeId) override { return 77; }
  TreeItem ChannelItem(ServerNodeId, int channel) override { return 100 + TreeItem(channel); }

  template <typename F>
  void Change(F change) {
    std::lock_guard lock(mutex_);
    change(record_);
  }
  std::shared_ptr<CDevice> Device() {
    std::lock_guard lock(mutex_);
    return device_;
  }
  // The device object goes (outside the lock: its end joins threads that may call in).
  void Forget() {
    std::shared_ptr<CDevice> gone;
    std::lock_guard lock(mutex_);
    gone.swap(device_);
    moved_to_.clear();
  }
  std::string MovedTo() {
    std::lock_guard lock(mutex_);
    return moved_to_;
  }

 private:
  DeviceHost& host_;
  AdapterBindings bindings_;
  std::mutex mutex_;
  ServerRecord record_{};
  std::shared_ptr<CDevice> device_;
  std::string moved_to_;
};

class RelayGate {
 public:
  // device_host: the host of the relayed device behind the service.
  RelayGate(DeviceHost& device_host, AdapterBindings bindings, vx::Clock& clock)
      : directory(device_host, bindings), clock_(clock) {}
  ~RelayGate() { Stop(); }

  // Stores in home (ends in '/'), the record of the device at device_port, the service started
  // and posting to main.
  // False (with the reason in *why) when any of it failed.
  bool Start(const std::string& home, u16 device_port, vx::WindowId main, std::string* why) {
    stores = std::make_unique<ClientStores>(home, std::make_shared<SecretBox>(SecretKey{3}), clock_);
    stores->SetLogSink([](const std::string&) {});
    // Rights 7 (device settings, bit 7 of byte 0) and 8 (live video, bit 0 of byte 1).
    bool passwords = true;
    auto user = [&](const char16_t* name, u8 byte0, u8 byte1) {
      UserRecord u{};
      SetFieldText(u.user, 18, name);
      passwords &= stores->SetPassword(u, u"look");
      u.rights[0] = byte0, u.rights[1] = byte1, u.encoding = 1;
      return u;
    };
    std::vector<UserRecord> users = {user(u"viewer", 0x80, 0x01), user(u"settings", 0x80, 0),
                                     user(u"live", 0, 0x01)};
    if (!passwords || !stores->WriteUsers(users))
      return *why = "the operators were not stored", false;
    bool stored = false;
    directory.Change([&](ServerRecord& r) {
      std::memcpy(r.id, "srv-1", 5);
      SetFieldText(r.name, 18, u"Gate");
      SetFieldText(r.address, 32, u"127.0.0.1");
      SetFieldText(r.user, 18, u"admin");
      r.port = device_port;
      r.device_kind = 2;
      stored = stores->SetPassword(r, u"secret");
    });
    if (!stored) return *why = "the device's password was not stored", false;
    service = std::make_unique<RelayServiceHost>(*stores, directory, main);
    std::vector<TransSetRecord> sets;
    for (u32 ch = 0; ch < 4; ++ch) {
      TransSetRecord t{};
      std::memcpy(t.server_id, "srv-1", 5);
      t.channel = ch, t.allow_live = 1, t.allow_params = 1;
      sets.push_back(t);
    }
    service->SetTransSets(sets);
    settings.bind_ip = "127.0.0.1";
    vx::testing::OnReservedPort([&](u16 p) {
      settings.port = p;
      return service->Start(settings) == 0;
    });
    if (!service->Running()) return *why = "the relay service did not start", false;
    return true;
  }
  void Stop() {
    if (service) service->Stop();
    service.reset();
    directory.Forget();
  }

  GateDirectory directory;
  std::unique_ptr<ClientStores> stores;
  std::unique_ptr<RelayServiceHost> service;
  RelayServiceSettings settings;

 private:
  vx::Clock& clock_;
};

}  // namespace devices::testing
