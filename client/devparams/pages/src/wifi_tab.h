// The Wi-Fi tab: on or off, DHCP or static addresses, the mode, the network name and WEP or WPA
// security. Which controls show follows the encryption; the encryption list follows the mode.
#pragma once

#include "dev_param_page.h"
#include "devparams/wifi_model.h"
#include "vx/ui/ip_address.h"
#include "wifi_security.h"

namespace devparams {

void RegisterWifiTemplate();

class CVexaSetNetWifiDlg : public CDevParamPage {
 public:
  using enum WifiIds::Id;
  enum : int {
    kEnable = 1394, kDhcp = 360, kIp = 1284, kMask = 1150, kGateway = 1151, kDns = 1156,
    kMac = 1153, kMode = 414, kSsid = 1396, kEncryption = 417, kApply = 1122,
  };
  explicit CVexaSetNetWifiDlg(CVexaSetDlg& sheet);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void Apply();

  void OnModeChange();
  void OnEncryptionChange();
  void ShowWepKey();
  void OnDhcpClicked();
  const WifiRecord& Record() const { return record_; }

 protected:
  void BindControls() override;

 private:
  WifiEdit Edited() const;
  vx::ui::CIPAddressCtrl ip_, mask_, gateway_, dns_;
  WifiRecord record_{};
  WifiView view_;
  bool whole_ = false;
};

}  // namespace devparams
