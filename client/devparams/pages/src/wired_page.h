// What both families' "NETWORK" pages share: the wired settings (LAN or PPPoE, DHCP or a fixed
// address, the four address rows, the PPPoE account) beside a tab sheet of the network services
// in place of the template's placeholder, and the reboot question after a change was sent. The
// family's page reads and writes its own records and adds its own rows.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "dev_param_page.h"
#include "rt_dialog.h"
#include "vx/ui/ip_address.h"

namespace devparams {

// The controls both families' templates give the same ids.
struct WiredIds {
  enum : int {
    kLan = 531, kPppoe = 1137, kDhcp = 360, kStatic = 398, kIp = 1284, kMask = 1150, kGateway = 1151,
    kDns = 1156, kUser = 1277, kPassword = 1278, kUserLabel = 1024, kPasswordLabel = 1005,
    kApply = 1146, kTabs = 1252,
  };
  enum : vx::u32 { kRebootText = 437, kRebootCaption = 436, kInvalidInput = 117 };
  // The four address controls in the order of their rows.
  static constexpr int kAddressIds[4] = {kIp, kMask, kGateway, kDns};
};

namespace wired {

// Where a family's template puts the wired rows, in dialog units.
struct Layout {
  int mode_y;       // the DHCP and fixed-address radios
  int first_row_y;  // the first address row's label
  int row_step;
  int account_y;    // the user name's label; the password's a row below
  bool general_label;  // "General" above the mode radios
};

// The template's wired rows in their tab order: the type group and its radios, the mode radios,
// the address rows, the account rows.
std::vector<vx::ui::DialogItem> Items(const Layout& layout);
// The placeholder the tab sheet replaces, at the page's right from top (dialog units) down.
vx::ui::DialogItem TabsPlaceholder(int top = 0);

}  // namespace wired

// Page: the family's page class (its pages and the tab pages are of it); made for both families
// in wired_page.cpp.
template <class Page>
class CWiredNetworkPage : public Page, public WiredIds {
 public:
  ~CWiredNetworkPage() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  // Sends the edits; the reboot question follows a change sent.
  virtual void Apply() = 0;

  vx::ui::CTabSheet& Tabs() { return tabs_; }
  Page& Tab(int index) { return *tab_pages_[std::size_t(index)].page; }

 protected:
  // tab_style: the tab sheet's style besides WS_CHILD | WS_VISIBLE; dhcp_first: the mode
  // checked before the first read.
  template <class Sheet>
  CWiredNetworkPage(int template_id, Sheet& sheet, vx::u32 tab_style, bool dhcp_first)
      : Page(template_id, 103, sheet), tab_style_(tab_style), dhcp_first_(dhcp_first) {}

  void BindControls() override;
  // The tabs in their order, added before the page is made.
  void AddTab(vx::u32 title, std::unique_ptr<Page> page);
  // Adds or removes a tab at its place.
  void ShowTab(int index, bool show);

  void OnLan();
  void OnPppoe();
  void EnableAddresses(bool enable);
  // Checks the type and mode radios and enables the rows they govern.
  void ShowMode(bool pppoe, bool dhcp);
  bool PppoeChecked() const;
  bool DhcpChecked() const;
  // A refused value: the invalid-input message with caption, and the control focused.
  void RefuseInput(int focus_id, const std::u16string& caption);
  // True when the operator wants the device rebooted now.
  bool AskReboot();

  std::array<vx::ui::CIPAddressCtrl, 4> addresses_;

 private:
  struct TabEntry {
    vx::u32 title;
    std::unique_ptr<Page> page;
  };
  std::vector<TabEntry> tab_pages_;
  vx::ui::CTabSheet tabs_;
  vx::u32 tab_style_;
  bool dhcp_first_;
};

}  // namespace devparams
