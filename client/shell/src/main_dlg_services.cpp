// The main window and its services: made once over the tree, started and stopped as
// TransSet.cfg and [VAULTSERVERSET] say.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "services.h"

namespace shell {

void CVexaImageClientDlg::CreateServices() {
  services_ = std::make_unique<ShellServices>(*stores_, *tree_, GetSafeHwnd(), settings_.record.sel_disks);
}

void CVexaImageClientDlg::StartRelayService() {
  if (services_) services_->StartRelay(settings_.trans);
}

void CVexaImageClientDlg::StartRecordService() {
  if (services_) services_->StartRecord(settings_.vault);
}

void CVexaImageClientDlg::StopServices() {
  if (services_) services_->Stop();
  Trace("relay.stop");
  Trace("vault.stop");
}

void CVexaImageClientDlg::ReloadTransSet(bool restart) {
  if (!services_) return;
  services_->SetTransSets(stores_->ReadTransSets().records);
  if (!restart) return;
  settings_file_->LoadLocalTransSet(settings_);
  services_->SwitchRelay(settings_.trans.enable_trans != 0, settings_.trans);
}

void CVexaImageClientDlg::ApplyVaultServerSet(bool apply) {
  if (!services_ || !apply) return;
  settings_file_->LoadVaultServerSet(settings_);
  services_->SwitchRecord(settings_.vault.enable_vault_server != 0, settings_.vault);
}

devices::RelayServiceHost* CVexaImageClientDlg::RelayService() const {
  return services_ ? &services_->Relay() : nullptr;
}

devices::RecordServiceHost* CVexaImageClientDlg::RecordService() const {
  return services_ ? &services_->Record() : nullptr;
}

}  // namespace shell
