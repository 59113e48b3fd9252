#include "lumo_network_page.h"

#include <cstring>
#include <string>

#include "client_base/lang_file.h"
#include "devparams/fields.h"
#include "lumo_service_tabs.h"
#include "lumo_wifi_tab.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using N = CLumoSetNetworkDlg;

namespace {

constexpr int kAddressIds[4] = {N::kIp, N::kMask, N::kGateway, N::kDns};
constexpr int kAddressGroup[] = {1010, N::kIp, 1011, N::kMask, 1012, N::kGateway, 1015, N::kDns};
constexpr int kPppoeGroup[] = {N::kUserLabel, N::kUser, N::kPasswordLabel, N::kPassword};
// The tabs in their order: title string, template, template name.
struct TabRow {
  u32 title;
  int template_id;
  const char* name;
};
constexpr TabRow kTabRows[N::kTabCount] = {{262, 480, "IDD_VEXASET_NET_DDNS_DLG"},
                                           {264, 481, "IDD_VEXASET_NET_FTP_DLG"},
                                           {266, 482, "IDD_VEXASET_NET_EMAIL_DLG"},
                                           {369, 483, "IDD_VEXASET_NET_WIFI_DLG"}};

template <class P>
std::unique_ptr<CLumoPage> MakeTab(int index, CLumoSetDlg& sheet) {
  return std::make_unique<P>(kTabRows[index].template_id, int(kTabRows[index].title), sheet);
}

// The dotted text of an address in host order.
std::string Dotted(u32 a) {
  char field[16];
  WriteAddress(field, sizeof field, a);
  return field;
}

bool SameText(const char* field, std::size_t width, const std::string& text) {
  return std::string(field, strnlen(field, width)) == text;
}

void SetText(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

void RegisterLumoNetworkTemplates(DialogTemplate t) {
  const std::u16string ip = u"SysIPAddress32";
  const u32 ipstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  std::vector<DialogItem> items = {
      GROUPBOX(u"Network Type", 532, 2, 0, 162, 22),
      AUTORADIOBUTTON(u"LAN", N::kLan, 8, 9, 40, 10, WS_GROUP), AUTORADIOBUTTON(u"PPPoE", N::kPppoe, 60, 9, 50, 10),
      AUTORADIOBUTTON(u"DHCP Connection", N::kDhcp, 8, 28, 86, 10, WS_GROUP),
      AUTORADIOBUTTON(u"Static IP Address", N::kStatic, 96, 28, 68, 10),
      LTEXT(u"IP Address:", 1010, 4, 44, 80, 9), CONTROL(u"", N::kIp, ip, ipstyle, 86, 42, 76, 11),
      LTEXT(u"Subnet Mask:", 1011, 4, 58, 80, 9), CONTROL(u"", N::kMask, ip, ipstyle, 86, 56, 76, 11),
      LTEXT(u"Default Gateway:", 1012, 4, 72, 80, 9), CONTROL(u"", N::kGateway, ip, ipstyle, 86, 70, 76, 11),
      LTEXT(u"Primary DNS:", 1015, 4, 86, 80, 9), CONTROL(u"", N::kDns, ip, ipstyle, 86, 84, 76, 11),
      LTEXT(u"Username:", N::kUserLabel, 4, 102, 80, 9), EDITTEXT(N::kUser, 86, 100, 76, 11, ES_AUTOHSCROLL),
      LTEXT(u"Password:", N::kPasswordLabel, 4, 116, 80, 9),
      EDITTEXT(N::kPassword, 86, 114, 76, 11, ES_AUTOHSCROLL | ES_PASSWORD),
      GROUPBOX(u"Port Settings", 533, 2, 132, 162, 24),
      LTEXT(u"HTTP Port:", 1014, 6, 142, 78, 9), EDITTEXT(N::kWebPort, 86, 140, 40, 11, ES_AUTOHSCROLL),
      // The MAC address is never filled: the camera does not tell it.
      GROUPBOX(u"", 534, 2, 158, 162, 16, WS_DISABLED), LTEXT(u"Mac Address", 1152, 4, 162, 44, 9),
      EDITTEXT(1153, 48, 160, 86, 11, ES_READONLY),
      PUSHBUTTON(u"Apply", N::kApply, 114, 176, 50, 14),
      CONTROL(u"", N::kTabs, u"Static", WS_CHILD, 168, 0, 228, 192)};
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
  RegisterLumoServiceTemplates(kTabRows[N::kTabDdns].template_id, kTabRows[N::kTabDdns].name,
                               kTabRows[N::kTabFtp].template_id, kTabRows[N::kTabFtp].name,
                               kTabRows[N::kTabEmail].template_id, kTabRows[N::kTabEmail].name);
  RegisterLumoWifiTemplate(kTabRows[N::kTabWifi].template_id, kTabRows[N::kTabWifi].name);
}

CLumoSetNetworkDlg::CLumoSetNetworkDlg(CLumoSetDlg& sheet) : CLumoPage(475, 103, sheet) {
  tab_pages_[kTabDdns] = MakeTab<CLumoSetNetDdnsDlg>(kTabDdns, sheet);
  tab_pages_[kTabFtp] = MakeTab<CLumoSetNetFtpDlg>(kTabFtp, sheet);
  tab_pages_[kTabEmail] = MakeTab<CLumoSetNetEmailDlg>(kTabEmail, sheet);
  tab_pages_[kTabWifi] = MakeTab<CLumoSetNetWifiDlg>(kTabWifi, sheet);
}

CLumoSetNetworkDlg::~CLumoSetNetworkDlg() {
  // The tabs are windows inside the tab sheet: they go first.
  for (auto& p : tab_pages_) p.reset();
}

void CLumoSetNetworkDlg::BindControls() {
  for (int i = 0; i < 4; ++i) Bind(kAddressIds[i], addresses_[std::size_t(i)]);
}

BOOL CLumoSetNetworkDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  CRect area;
  if (CWnd* f = GetDlgItem(kTabs)) {
    f->GetWindowRect(&area);
    ScreenToClient(&area);
    f->ShowWindow(SW_HIDE);
    f->SetDlgCtrlID(0);
  }
  tabs_.Create(WS_CHILD | WS_VISIBLE, area, this, kTabs);
  for (int i = 0; i < kTabCount; ++i) tabs_.AddPageById(kTabRows[i].title, tab_pages_[std::size_t(i)].get());
  for (int id : {1152, 1153, 534})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  if (auto* e = static_cast<CEdit*>(GetDlgItem(kWebPort))) e->SetLimitText(11);
  for (int id : {int(kUser), int(kPassword)})
    if (auto* e = static_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(63);
  CheckDlgButton(kLan, BST_CHECKED);
  CheckDlgButton(kDhcp, BST_CHECKED);
  OnLan();
  EnableIds({kApply}, false);
  return TRUE;
}

void CLumoSetNetworkDlg::ApplyLanguage() {
  CLumoPage::ApplyLanguage();
  if (!tabs_.IsCreated()) return;
  for (int i = 0; i < kTabCount; ++i)
    tabs_.SetPageTitle(tab_pages_[std::size_t(i)].get(), GetLangText(kTabRows[i].title));
}

void CLumoSetNetworkDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  for (auto& p : tab_pages_) p->SetDevice(device);
  CLumoPage::SetDevice(std::move(device));
}

void CLumoSetNetworkDlg::EnableAddresses(bool enable) {
  for (int id : kAddressGroup)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable ? TRUE : FALSE);
}

void CLumoSetNetworkDlg::OnLan() {
  EnableIds({kDhcp, kStatic}, true);
  for (int id : kPppoeGroup)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
  EnableAddresses(IsDlgButtonChecked(kDhcp) != BST_CHECKED);
}

void CLumoSetNetworkDlg::OnPppoe() {
  EnableIds({kDhcp, kStatic}, false);
  EnableAddresses(false);
  for (int id : kPppoeGroup)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(TRUE);
}

void CLumoSetNetworkDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  CamParamsBlock block{};
  read_ = ReadBlock(*device, kCamAllParams, &block, sizeof block, "CamParamsBlock");
  EnableIds({kApply}, read_);
  if (!read_) return;
  block_ = block;
  const CamNetworkBlock& n = block_.network;
  addresses_[1].SetAddress(AddressOfText(n.mask, sizeof n.mask));
  addresses_[2].SetAddress(AddressOfText(n.gateway, sizeof n.gateway));
  addresses_[3].SetAddress(AddressOfText(n.dns, sizeof n.dns));
  const u32 ip = AddressOfText(n.ip, sizeof n.ip);
  addresses_[0].SetAddress(ip);
  SetDlgItemText(kWebPort, Number(n.port));
  CheckDlgButton(kStatic, ip != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kDhcp, ip != 0 ? BST_UNCHECKED : BST_CHECKED);
  // The account is shown as the camera holds it: an Apply for another change sends it back
  // unchanged instead of empty.
  const int cp = vx::NarrowCodePage();
  SetDlgItemText(kUser, ReadField(block_.pppoe.user, sizeof block_.pppoe.user, cp).text);
  SetDlgItemText(kPassword, ReadField(block_.pppoe.password, sizeof block_.pppoe.password, cp).text);
  const bool pppoe = block_.pppoe.enable != 0;
  CheckDlgButton(kPppoe, pppoe ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kLan, pppoe ? BST_UNCHECKED : BST_CHECKED);
  if (pppoe) OnPppoe();
  else OnLan();
  // The current tab loads through its own show, which the page's show brings.
}

int CLumoSetNetworkDlg::Invalid() const {
  if (IsDlgButtonChecked(kStatic) == BST_CHECKED && IsDlgButtonChecked(kPppoe) != BST_CHECKED) {
    for (int i = 0; i < 3; ++i) {
      u32 a = 0;
      addresses_[std::size_t(i)].GetAddress(&a);
      if (a == 0 || a == 0xFFFFFFFFu) return kAddressIds[i];
    }
  }
  const std::u16string port = GetDlgItemText(kWebPort);
  if (port.empty() || port.size() > 5) return kWebPort;
  long value = 0;
  for (char16_t c : port) {
    if (c < u'0' || c > u'9') return kWebPort;
    value = value * 10 + (c - u'0');
  }
  return value > 65535 ? int(kWebPort) : 0;
}

void CLumoSetNetworkDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  if (const int bad = Invalid()) {
    CDialog::ShowMessageBox(this, GetLangText(kInvalidInput), u"", MB_OK | MB_ICONWARNING);
    if (CWnd* w = GetDlgItem(bad)) w->SetFocus();
    return;
  }
  std::string texts[4];
  for (int i = 0; i < 4; ++i) {
    u32 a = 0;
    addresses_[std::size_t(i)].GetAddress(&a);
    texts[i] = Dotted(a);
  }
  const u32 port = u32(std::stoul(vx::WideToUtf8(GetDlgItemText(kWebPort))));
  const std::u16string user = GetDlgItemText(kUser), password = GetDlgItemText(kPassword);
  const bool pppoe = IsDlgButtonChecked(kPppoe) == BST_CHECKED;
  const bool dhcp = IsDlgButtonChecked(kDhcp) == BST_CHECKED;
  CamNetworkBlock& n = block_.network;
  CamPppoeBlock& p = block_.pppoe;
  const int cp = vx::NarrowCodePage();
  bool network = port != n.port, account = false;
  if (pppoe) {
    account = p.enable == 0 || user != ReadField(p.user, sizeof p.user, cp).text ||
              password != ReadField(p.password, sizeof p.password, cp).text;
  } else {
    account = p.enable != 0;
    const bool was_dhcp = AddressOfText(n.ip, sizeof n.ip) == 0;
    if (dhcp) {
      network = network || !was_dhcp;
    } else {
      network = network || was_dhcp || !SameText(n.ip, sizeof n.ip, texts[0]) ||
                !SameText(n.mask, sizeof n.mask, texts[1]) || !SameText(n.gateway, sizeof n.gateway, texts[2]) ||
                !SameText(n.dns, sizeof n.dns, texts[3]);
    }
  }
  if (!network && !account) return;
  p.enable = pppoe ? 1 : 0;
  bool sent = true;
  if (account) {
    WriteField(p.user, sizeof p.user, user, cp);
    WriteField(p.password, sizeof p.password, password, cp);
    sent = WriteBlock(*device, kCamPppoe, &p, sizeof p);
  }
  if (sent && network) {
    SetText(n.dns, sizeof n.dns, texts[3]);
    SetText(n.ip, sizeof n.ip, dhcp ? std::string("0.0.0.0") : texts[0]);
    SetText(n.mask, sizeof n.mask, texts[1]);
    SetText(n.gateway, sizeof n.gateway, texts[2]);
    n.port = port;
    sent = WriteBlock(*device, kCamNetwork, &n, sizeof n);
  }
  // A failed write was told; there is nothing to reboot for.
  if (!sent) return;
  if (CDialog::ShowMessageBox(this, GetLangText(kRebootText), GetLangText(kRebootCaption),
                              MB_YESNO | MB_ICONQUESTION) == IDYES)
    Command(*device, kCamReboot);
}

BOOL CLumoSetNetworkDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kApply: Apply(); return TRUE;
      case kLan: OnLan(); return TRUE;
      case kPppoe: OnPppoe(); return TRUE;
      case kDhcp: EnableAddresses(false); return TRUE;
      case kStatic: EnableAddresses(true); return TRUE;
      default: break;
    }
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
