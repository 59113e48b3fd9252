// The "NETWORK" page: the wired settings (LAN or PPPoE, DHCP or static, ports, multicast, MAC)
// beside a tab sheet of the network service tabs; after a change it offers to save and reboot.
#pragma once

#include <array>
#include <memory>

#include "dev_param_page.h"
#include "devparams/network_model.h"
#include "network_tabs.h"
#include "wired_page.h"

namespace devparams {

void RegisterNetworkTemplate(vx::ui::DialogTemplate base);

class CVexaSetNetworkDlg : public CWiredNetworkPage<CDevParamPage> {
 public:
  enum : int { kMulticast = 1157, kDataPort = 1154, kMulticastPort = 1158, kWebPort = 1155, kMac = 1153 };
  explicit CVexaSetNetworkDlg(CVexaSetDlg& sheet);

  BOOL OnInitDialog() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void Apply() override;

  const NetworkModel& Model() const { return model_; }

 protected:
  void BindControls() override;

 private:
  NetworkForm Edited() const;
  int FocusOf(NetCheck check) const;

  // The multicast address, the fifth of the form's addresses.
  vx::ui::CIPAddressCtrl multicast_;
  NetworkModel model_;
};

}  // namespace devparams
