/*
 * Owns the two service hosts and turns stored settings into their start calls. Ports are checked
 * before a start, and a bad one stops the service even if it was running. The disk list is shared
 * with the record service through a callback, so both the reader and the writer take
 * served_disks_lock_.
 */
#include "services.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace shell {

namespace {

// Leaves the target untouched when the value is out of range; without the check 65536 would wrap
// to 0 in 16 bits.
bool PortNumber(int value, vx::u16* port) {
  if (value < 1 || value > 65535) return false;
  *port = vx::u16(value);
  return true;
}

// A service's start result; one that cannot listen is said on stderr.
int Started(const char* service, const std::string& ip, vx::u16 port, int result) {
  if (result != 0)
    std::fprintf(stderr, "VexaImageClient: the %s service cannot listen on %s:%d (%d)\n", service, ip.c_str(),
                 int(port), result);
  return result;
}

}  // namespace

ShellServices::ShellServices(devices::ClientStores& stores, DeviceTree& tree, vx::WindowId main_window,
                             std::string served_disks)
    : directory_(std::make_unique<TreeDirectory>(tree)), served_disks_(std::move(served_disks)) {
  relay_ = std::make_unique<devices::RelayServiceHost>(stores, *directory_, main_window);
  record_ = std::make_unique<devices::RecordServiceHost>(stores, [this] {
    std::lock_guard<std::mutex> lock(served_disks_lock_);
    // The returned copy is made while the lock is still held, so a change by ServeDisks cannot cut
    // into it.
    return served_disks_;
  });
}

ShellServices::~ShellServices() {
  // The services' threads read the directory and the disks: they end before either goes.
  relay_.reset();
  // The lock and the disk text are declared after record_, so plain member destruction would
  // remove them first, while the callback could still need them.
  record_.reset();
}

int ShellServices::StartRelay(const settings::TransSet& t) {
  devices::RelayServiceSettings s;
  s.enable = t.enable_trans != 0;
  s.bind_ip = t.relay_hub_ip;
  s.multicast_ip = t.trans_multi_ip;
  s.accept_back_con = t.accept_back_con != 0;
  // A negative count becomes 0 first; converted directly, -1 would turn into 4294967295 users.
  s.max_user_count = vx::u32(std::max(0, t.max_user_count));
  // Each tuple carries the key for the message, the stored number and the field it fills, so a
  // good port goes straight into s. Both ports must be valid, whether or not the service is
  // enabled.
  for (const auto& [key, value, port] : {std::tuple{"RelayHubPort", t.relay_hub_port, &s.port},
                                          std::tuple{"TransMultiPort", t.trans_multi_port, &s.multicast_port}}) {
    if (PortNumber(value, port)) continue;
    relay_->Stop();
    std::fprintf(stderr, "VexaImageClient: [TRANSSET] %s %d is no port; the relay service stays stopped\n",
                 key, value);
    return -1;
  }
  return Started("relay", s.bind_ip, s.port, relay_->Start(s));
}

int ShellServices::StartRecord(const settings::VaultServerSet& v) {
  devices::RecordServiceSettings s;
  s.enable = v.enable_vault_server != 0;
  s.bind_ip = v.vault_server_ip;
  if (!PortNumber(v.vault_server_port, &s.port)) {
    record_->Stop();
    std::fprintf(stderr, "VexaImageClient: [VAULTSERVERSET] VaultServerPort %d is no port; "
                 "the record service stays stopped\n", v.vault_server_port);
    return -1;
  }
  return Started("record", s.bind_ip, s.port, record_->Start(s));
}

// The start's result is dropped here, so a failure shows only on stderr. Switching on does not
// override the enable flag in the settings, which still goes to the host.
void ShellServices::SwitchRelay(bool on, const settings::TransSet& t) {
  if (on) StartRelay(t);
  else relay_->Stop();
}

void ShellServices::SwitchRecord(bool on, const settings::VaultServerSet& v) {
  if (on) StartRecord(v);
  else record_->Stop();
}

void ShellServices::Stop() {
  relay_->Stop();
  record_->Stop();
}

void ShellServices::SetTransSets(std::vector<devices::TransSetRecord> records) {
  relay_->SetTransSets(std::move(records));
}

void ShellServices::ServeDisks(const std::string& sel_disks) {
  std::lock_guard<std::mutex> lock(served_disks_lock_);
  served_disks_ = sel_disks;
}

void ShellServices::EndStreamsOf(devices::ServerNodeId id, devices::CDevice& device) {
  relay_->EndStreamsOf(id, device);
}

}  // namespace shell
