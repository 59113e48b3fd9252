// The camera network page's "WIFI" tab: on or off, the network name and mode, open, WEP or
// WPA/WPA2 pre-shared-key security with its keys, and the camera's scan for access points, one of
// which the operator can take over. Only a camera reached directly can scan: a relayed one's
// handle is not the camera library's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"
#include "wifi_security.h"

namespace devices {
class CLumoDevice;
}

namespace devparams {

void RegisterLumoWifiTemplate(int template_id, const char* name);

class CLumoSetNetWifiDlg : public CLumoPage {
 public:
  using enum WifiIds::Id;
  enum : int {
    kEnable = 1394, kSsid = 1396, kMode = 414, kEncryption = 417, kApply = 1122, kScanList = 1612,
    kScan = 1613, kScanning = 1617,
  };
  enum : std::uintptr_t { kScanTimer = 1009 };
  enum : vx::u32 { kScanWaitMs = 6000 };
  // One access point of a scan as the list keeps it.
  struct ScanRow {
    std::string bssid;  // at most 63 bytes
    std::string ssid;   // at most 31 bytes
    vx::u32 mode = 0, security = 0;
  };

  CLumoSetNetWifiDlg(int template_id, int title_string, CLumoSetDlg& sheet);

  BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnTimer(uintptr_t id) override;
  void Load() override;
  void Apply();
  void StartScan();
  void ShowEncryptionGroups();
  void ShowKey();
  void OnScanRowSelected();

  const CamWifiBlock& Block() const { return block_; }
  const std::vector<ScanRow>& ScanRows() const { return rows_; }

 private:
  void FillLists();
  void SelectEncryption(vx::u32 encrypt);
  void AddScanRow(const char* bssid, const char* ssid, vx::u32 mode, vx::u32 security);
  void EndScan();
  int CheckedKey() const;
  int KeyFormatIndex() const;
  // The camera object the scan runs on: a camera reached directly, else null.
  std::shared_ptr<devices::CLumoDevice> Scanner() const;

  CamWifiBlock block_{};
  bool read_ = false;
  int key_limit_ = -1;
  std::vector<ScanRow> rows_;
  std::weak_ptr<devices::CDevice> scanned_;  // the device a running scan asked
};

}  // namespace devparams
