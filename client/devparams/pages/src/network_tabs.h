// The network page's service tabs: DDNS, FTP, TFTP, e-mail, central mode, P2P, Wi-Fi and 3G,
// in the tab order.
#pragma once

#include <array>
#include <memory>

#include "form_tab_page.h"

namespace devparams {

enum NetworkTab { kTabDdns, kTabFtp, kTabTftp, kTabEmail, kTabCentre, kTabP2p, kTabWifi, kTab3g, kNetworkTabs };

// A new page for each tab, in the order above.
std::array<std::unique_ptr<CDevParamPage>, kNetworkTabs> MakeNetworkTabs(CVexaSetDlg& sheet);
void RegisterNetworkTabTemplates();

// The DDNS tab: the provider list (two built-in hosts, then the custom entry), and a change test
// before Apply.
class CVexaSetNetDdnsDlg : public CFormTabPage {
 public:
  enum : int { kProvider = 1280, kServer = 1275, kPort = 1276, kPortLabel = 1023, kInterval = 1267,
               kIntervalLabel = 1262, kAuth = 1279, kAuthLabel = 1025, kApply = 1145 };
  static constexpr const char16_t* kHosts[2] = {u"dyn.example.net", u"ddns.example.org"};
  static const TabSpec& Spec();
  explicit CVexaSetNetDdnsDlg(CVexaSetDlg& sheet);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void OnProviderChange();

 protected:
  void AfterLoad() override;
  bool BeforeSend(const FormValues& edited, std::vector<vx::u8>& record) override;

 private:
  void ShowRows(bool custom);
};

// The central mode tab: the host and port edits follow the check box.
class CVexaSetNetBackConDlg : public CFormTabPage {
 public:
  enum : int { kEnable = 1249, kHost = 1285, kPort = 1250, kApply = 395 };
  static const TabSpec& Spec();
  explicit CVexaSetNetBackConDlg(CVexaSetDlg& sheet) : CFormTabPage(Spec(), sheet) {}
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

 protected:
  void AfterLoad() override { OnEnableClicked(); }

 private:
  void OnEnableClicked();
};

const TabSpec& FtpSpec();
const TabSpec& TftpSpec();
const TabSpec& EmailSpec();
const TabSpec& P2pSpec();
const TabSpec& Mobile3gSpec();

}  // namespace devparams
