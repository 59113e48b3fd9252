// The relay and record services this installation runs for others: made once over the tree
// they serve, started and stopped as [TRANSSET] and [VAULTSERVERSET] say.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_tree.h"
#include "devices/record_service_host.h"
#include "devices/relay_service_host.h"
#include "devices/stores.h"
#include "settings/local_settings.h"

namespace shell {

class ShellServices {
 public:
  // main_window: where the relay service posts the devices it opens (0: nowhere).
  ShellServices(devices::ClientStores& stores, DeviceTree& tree, vx::WindowId main_window,
                std::string served_disks);
  ~ShellServices();
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  // A port that is none leaves the service stopped and says so on stderr; the result is 0 when
  // the service listens.
  int StartRelay(const settings::TransSet& t);
  int StartRecord(const settings::VaultServerSet& v);
  // With on, the service started as its settings say; else stopped.
  void SwitchRelay(bool on, const settings::TransSet& t);
  void SwitchRecord(bool on, const settings::VaultServerSet& v);
  // Both stopped; the relay's stop also ends every relayed stream and deletes its entry.
  void Stop();
  void SetTransSets(std::vector<devices::TransSetRecord> records);
  // [DISKSET] SelDisks as the record service's threads read it.
  void ServeDisks(const std::string& sel_disks);
  // A device about to leave the tree: its relayed streams end first.
  void EndStreamsOf(devices::ServerNodeId id, devices::CDevice& device);

  devices::RelayServiceHost& Relay() { return *relay_; }
  devices::RecordServiceHost& Record() { return *record_; }

 private:
  std::unique_ptr<TreeDirectory> directory_;
  std::unique_ptr<devices::RelayServiceHost> relay_;
  std::unique_ptr<devices::RecordServiceHost> record_;
  // The following fields are protected by served_disks_lock_.
  std::mutex served_disks_lock_;
  std::string served_disks_;
};

}  // namespace shell
