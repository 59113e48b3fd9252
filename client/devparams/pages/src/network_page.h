// The "NETWORK" page: the wired settings (LAN or PPPoE, DHCP or static, ports, multicast, MAC)
// beside a tab sheet of the network service tabs; after a change it offers to save and reboot.
#pragma once

#include <array>
#include <memory>

#include "dev_param_page.h"
#include "devparams/network_model.h"
#include "network_tabs.h"
#include "rt_dialog.h"
#include "vx/ui/ip_address.h"

namespace devparams {

void RegisterNetworkTemplate(vx::ui::DialogTemplate base);

class CVexaSetNetworkDlg : public CDevParamPage {
 public:
  enum : int {
    kLan = 531, kPppoe = 1137, kDhcp = 360, kStatic = 398, kIp = 1284, kMask = 1150, kGateway = 1151,
    kDns = 1156, kMulticast = 1157, kDataPort = 1154, kMulticastPort = 1158, kWebPort = 1155,
    kMac = 1153, kUser = 1277, kPassword = 1278, kUserLabel = 1024, kPasswordLabel = 1005,
    kTabs = 1252, kApply = 1146,
  };
  enum : vx::u32 { kRebootText = 437, kRebootCaption = 436 };
  explicit CVexaSetNetworkDlg(CVexaSetDlg& sheet);
  ~CVexaSetNetworkDlg() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void Apply();

  vx::ui::CTabSheet& Tabs() { return tabs_; }
  CDevParamPage& Tab(int index) { return *pages_[std::size_t(index)]; }
  const NetworkModel& Model() const { return model_; }

 protected:
  void BindControls() override;

 private:
  void OnLanMode();
  void OnPppoeMode();
  void EnableAddresses(bool enable);
  void ShowTab(int index, bool show);
  NetworkForm Edited() const;
  int FocusOf(NetCheck check) const;

  std::array<std::unique_ptr<CDevParamPage>, kNetworkTabs> pages_;
  vx::ui::CTabSheet tabs_;
  std::array<vx::ui::CIPAddressCtrl, kNetAddresses> addresses_;
  NetworkModel model_;
};

}  // namespace devparams
