// The main window and its services: made once over the tree, started and stopped as
// TransSet.cfg and [VAULTSERVERSET] say.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "services.h"

namespace shell {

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

}  // namespace shell
