// The main window's relay and record services: made once, started and stopped as TransSet.cfg
// and [VAULTSERVERSET] say.
#include "main_dlg.h"

#include <cstdio>
#include <tuple>

#include "main_dlg_parts.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

bool PortNumber(int value, vx::u16* port) {
  if (value < 1 || value > 65535) return false;
  *port = vx::u16(value);
  return true;
}

}  // namespace

// ---- the relay and record services ---------------------------------------------------------

void CVexaImageClientDlg::CreateServices() {
  directory_ = std::make_unique<TreeDirectory>(*tree_);
  relay_ = std::make_unique<devices::RelayServiceHost>(*stores_, *directory_, GetSafeHwnd());
  {
    std::lock_guard<std::mutex> lock(served_disks_lock_);
    served_disks_ = settings_.record.sel_disks;
  }
  record_ = std::make_unique<devices::RecordServiceHost>(*stores_, [this] {
    std::lock_guard<std::mutex> lock(served_disks_lock_);
    return served_disks_;
  });
}

void CVexaImageClientDlg::StartRelayService() {
  if (!relay_) return;
  const settings::TransSet& t = settings_.trans;
  devices::RelayServiceSettings s;
  s.enable = t.enable_trans != 0;
  s.bind_ip = t.relay_hub_ip;
  s.multicast_ip = t.trans_multi_ip;
  s.accept_back_con = t.accept_back_con != 0;
  s.max_user_count = vx::u32(std::max(0, t.max_user_count));
  for (const auto& [key, value, port] : {std::tuple{"RelayHubPort", t.relay_hub_port, &s.port},
                                          std::tuple{"TransMultiPort", t.trans_multi_port, &s.multicast_port}}) {
    if (PortNumber(value, port)) continue;
    relay_->Stop();
    std::fprintf(stderr, "VexaImageClient: [TRANSSET] %s %d is no port; the relay service stays stopped\n",
                 key, value);
    return;
  }
  if (const int r = relay_->Start(s); r != 0)
    std::fprintf(stderr, "VexaImageClient: the relay service cannot listen on %s:%d (%d)\n",
                 s.bind_ip.c_str(), int(s.port), r);
}

void CVexaImageClientDlg::StartRecordService() {
  if (!record_) return;
  const settings::VaultServerSet& v = settings_.vault;
  devices::RecordServiceSettings s;
  s.enable = v.enable_vault_server != 0;
  s.bind_ip = v.vault_server_ip;
  if (!PortNumber(v.vault_server_port, &s.port)) {
    record_->Stop();
    std::fprintf(stderr, "VexaImageClient: [VAULTSERVERSET] VaultServerPort %d is no port; "
                 "the record service stays stopped\n", v.vault_server_port);
    return;
  }
  if (const int r = record_->Start(s); r != 0)
    std::fprintf(stderr, "VexaImageClient: the record service cannot listen on %s:%d (%d)\n",
                 s.bind_ip.c_str(), int(s.port), r);
}

void CVexaImageClientDlg::StopServices() {
  // The relay service's stop also ends every relayed stream and deletes its entry.
  if (relay_) relay_->Stop();
  Trace("relay.stop");
  if (record_) record_->Stop();
  Trace("vault.stop");
}

void CVexaImageClientDlg::ReloadTransSet(bool restart) {
  if (!relay_) return;
  relay_->SetTransSets(stores_->ReadTransSets().records);
  if (!restart) return;
  settings_file_->LoadLocalTransSet(settings_);
  if (settings_.trans.enable_trans) StartRelayService();
  else relay_->Stop();
}

void CVexaImageClientDlg::ApplyVaultServerSet(bool apply) {
  if (!record_ || !apply) return;
  settings_file_->LoadVaultServerSet(settings_);
  if (settings_.vault.enable_vault_server) StartRecordService();
  else record_->Stop();
}

}  // namespace shell
