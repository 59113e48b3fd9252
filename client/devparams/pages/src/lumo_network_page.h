// The camera's "NETWORK" page: fixed address or DHCP, the web port and the PPPoE account, edited
// in place in the all-parameters block, beside the tabs of the camera's network services. A
// change sent is followed by the question whether to reboot the camera.
#pragma once

#include <array>
#include <memory>

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"
#include "rt_dialog.h"
#include "vx/ui/ip_address.h"

namespace devparams {

void RegisterLumoNetworkTemplates(vx::ui::DialogTemplate base);

class CLumoSetNetworkDlg : public CLumoPage {
 public:
  enum : int {
    kLan = 531, kPppoe = 1137, kDhcp = 360, kStatic = 398, kIp = 1284, kMask = 1150, kGateway = 1151,
    kDns = 1156, kWebPort = 1155, kUser = 1277, kPassword = 1278, kUserLabel = 1024,
    kPasswordLabel = 1005, kApply = 1146, kTabs = 1252,
  };
  enum : vx::u32 { kRebootText = 437, kRebootCaption = 436, kInvalidInput = 117 };
  enum TabIndex { kTabDdns, kTabFtp, kTabEmail, kTabWifi, kTabCount };

  explicit CLumoSetNetworkDlg(CLumoSetDlg& sheet);
  ~CLumoSetNetworkDlg() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void Apply();

  vx::ui::CTabSheet& Tabs() { return tabs_; }
  CLumoPage& Tab(int index) { return *tab_pages_[std::size_t(index)]; }
  const CamParamsBlock& Block() const { return block_; }

 protected:
  void BindControls() override;

 private:
  void OnLan();
  void OnPppoe();
  void EnableAddresses(bool enable);
  // The first control whose value is refused, 0 when all are good.
  int Invalid() const;

  std::array<std::unique_ptr<CLumoPage>, kTabCount> tab_pages_;
  vx::ui::CTabSheet tabs_;
  std::array<vx::ui::CIPAddressCtrl, 4> addresses_;
  CamParamsBlock block_{};
  bool read_ = false;
};

}  // namespace devparams
