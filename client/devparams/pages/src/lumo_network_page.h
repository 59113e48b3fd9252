// The camera's "NETWORK" page: fixed address or DHCP, the web port and the PPPoE account, edited
// in place in the all-parameters block, beside the tabs of the camera's network services. A
// change sent is followed by the question whether to reboot the camera.
#pragma once

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"
#include "wired_page.h"

namespace devparams {

void RegisterLumoNetworkTemplates(vx::ui::DialogTemplate base);

class CLumoSetNetworkDlg : public CWiredNetworkPage<CLumoPage> {
 public:
  enum : int { kWebPort = 1155 };
  enum TabIndex { kTabDdns, kTabFtp, kTabEmail, kTabWifi, kTabCount };

  explicit CLumoSetNetworkDlg(CLumoSetDlg& sheet);

  BOOL OnInitDialog() override;
  void Load() override;
  void Apply() override;

  const CamParamsBlock& Block() const { return block_; }

 private:
  // The first control whose value is refused, 0 when all are good.
  int Invalid() const;

  CamParamsBlock block_{};
  bool read_ = false;
};

}  // namespace devparams
