/*
 * Edits a camera's wired network settings, its web port and its PPPoE account, and hosts the
 * service and Wi-Fi tabs. Load reads one large block into block_ and shows its network and PPPoE
 * parts. Apply checks the input, compares the controls with block_ and writes only the parts that
 * differ, the account before the addresses. The camera keeps addresses as text and has no DHCP
 * flag here: an address of 0 stands for DHCP in both directions. Changes that were written end
 * with the offer to reboot the camera.
 */
#include "lumo_network_page.h"

#include <cstring>
#include <string>

#include "devparams/fields.h"
#include "lumo_service_tabs.h"
#include "lumo_wifi_tab.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using N = CLumoSetNetworkDlg;

namespace {

// The Wi-Fi tab's title string and template (the service tabs' are in their tables).
constexpr int kWifiTitle = 369, kWifiTemplate = 483;
constexpr const char* kWifiTemplateName = "IDD_VEXASET_NET_WIFI_DLG";

// The dotted text of an address in host order.
std::string Dotted(u32 a) {
  char field[16];
  WriteAddress(field, sizeof field, a);
  return field;
}

bool SameText(const char* field, std::size_t width, const std::string& text) {
  // The length is bounded by the field, since a text that fills it has no terminator.
  return std::string(field, strnlen(field, width)) == text;
}

void SetText(char* field, std::size_t width, const std::string& text) {
  // Clearing first removes the rest of a longer old text, and copying at most width - 1 bytes
  // keeps a terminator. The width must therefore be at least 1.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

void RegisterLumoNetworkTemplates(DialogTemplate t) {
  // The controls shared with other wired pages come first, then this page's port, MAC address,
  // Apply button and the place for the tabs.
  std::vector<DialogItem> items = wired::Items({28, 44, 14, 102, false});
  const std::vector<DialogItem> rest = {
      GROUPBOX(u"Port Settings", 533, 2, 132, 162, 24),
      LTEXT(u"HTTP Port:", 1014, 6, 142, 78, 9), EDITTEXT(N::kWebPort, 86, 140, 40, 11, ES_AUTOHSCROLL),
      // The MAC address is never filled: the camera does not tell it.
      GROUPBOX(u"", 534, 2, 158, 162, 16, WS_DISABLED), LTEXT(u"Mac Address", 1152, 4, 162, 44, 9),
      EDITTEXT(1153, 48, 160, 86, 11, ES_READONLY),
      PUSHBUTTON(u"Apply", N::kApply, 114, 176, 50, 14),
      wired::TabsPlaceholder()};
  items.insert(items.end(), rest.begin(), rest.end());
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
  RegisterLumoServiceTemplates();
  RegisterLumoWifiTemplate(kWifiTemplate, kWifiTemplateName);
}

CLumoSetNetworkDlg::CLumoSetNetworkDlg(CLumoSetDlg& sheet) : CWiredNetworkPage(475, sheet, 0, true) {
  // Each tab takes its label from the table it is built from, and the page takes ownership of the
  // tab.
  AddTab(u32(CLumoSetNetDdnsDlg::Spec().title), std::make_unique<CLumoSetNetDdnsDlg>(sheet));
  AddTab(u32(CLumoSetNetFtpDlg::Spec().title), std::make_unique<CLumoSetNetFtpDlg>(sheet));
  AddTab(u32(CLumoSetNetEmailDlg::Spec().title), std::make_unique<CLumoSetNetEmailDlg>(sheet));
  AddTab(kWifiTitle, std::make_unique<CLumoSetNetWifiDlg>(kWifiTemplate, kWifiTitle, sheet));
}

BOOL CLumoSetNetworkDlg::OnInitDialog() {
  CWiredNetworkPage::OnInitDialog();
  for (int id : {1152, 1153, 534}) ShowItem(id, false);
  if (auto* e = static_cast<CEdit*>(GetDlgItem(kWebPort))) e->SetLimitText(11);
  for (int id : {int(kUser), int(kPassword)})
    if (auto* e = static_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(63);
  return TRUE;
}

void CLumoSetNetworkDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  // The read goes into a local block, so a failed one leaves block_ and the controls alone and
  // only turns Apply off.
  CamParamsBlock block{};
  read_ = ReadBlock(*device, kCamAllParams, &block, sizeof block, "CamParamsBlock");
  EnableIds({kApply}, read_);
  if (!read_) return;
  block_ = block;
  const CamNetworkBlock& n = block_.network;
  // The positions are fixed: 0 address, 1 mask, 2 gateway, 3 DNS. Invalid and Apply rely on the
  // same order.
  addresses_[1].SetAddress(AddressOfText(n.mask, sizeof n.mask));
  addresses_[2].SetAddress(AddressOfText(n.gateway, sizeof n.gateway));
  addresses_[3].SetAddress(AddressOfText(n.dns, sizeof n.dns));
  const u32 ip = AddressOfText(n.ip, sizeof n.ip);
  addresses_[0].SetAddress(ip);
  SetDlgItemText(kWebPort, Number(n.port));
  // The account is shown as the camera holds it: an Apply for another change sends it back
  // unchanged instead of empty.
  const int cp = vx::NarrowCodePage();
  SetDlgItemText(kUser, ReadField(block_.pppoe.user, sizeof block_.pppoe.user, cp).text);
  SetDlgItemText(kPassword, ReadField(block_.pppoe.password, sizeof block_.pppoe.password, cp).text);
  // An address of 0 is the camera's DHCP.
  ShowMode(block_.pppoe.enable != 0, ip == 0);
  // The current tab loads through its own show, which the page's show brings.
}

int CLumoSetNetworkDlg::Invalid() const {
  // Returns the id of the first control with bad input, or 0 when all is well. Addresses count
  // only in static mode without PPPoE, because otherwise the user does not set them.
  if (IsDlgButtonChecked(kStatic) == BST_CHECKED && !PppoeChecked()) {
    // The loop stops before index 3, so the DNS server may be left at 0.
    for (int i = 0; i < 3; ++i) {
      u32 a = 0;
      addresses_[std::size_t(i)].GetAddress(&a);
      if (a == 0 || a == 0xFFFFFFFFu) return kAddressIds[i];
    }
  }
  const std::u16string port = GetDlgItemText(kWebPort);
  // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
  // range check lets 65535 pass and refuses 65536.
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
    RefuseInput(bad, u"");
    return;
  }
  std::string texts[4];
  for (int i = 0; i < 4; ++i) {
    u32 a = 0;
    addresses_[std::size_t(i)].GetAddress(&a);
    texts[i] = Dotted(a);
  }
  // Invalid has let through only one to five digits, so stoul has a number to read and does not
  // throw.
  const u32 port = u32(std::stoul(vx::WideToUtf8(GetDlgItemText(kWebPort))));
  const std::u16string user = GetDlgItemText(kUser), password = GetDlgItemText(kPassword);
  const bool pppoe = PppoeChecked();
  const bool dhcp = DhcpChecked();
  CamNetworkBlock& n = block_.network;
  CamPppoeBlock& p = block_.pppoe;
  const int cp = vx::NarrowCodePage();
  // Two flags decide what is sent: network for the address block, account for the PPPoE block. A
  // changed port alone sets network, even with PPPoE on.
  bool network = port != n.port, account = false;
  if (pppoe) {
    account = p.enable == 0 || user != ReadField(p.user, sizeof p.user, cp).text ||
              password != ReadField(p.password, sizeof p.password, cp).text;
  } else {
    // With PPPoE off only switching it off counts as an account change; edits to the name or
    // password alone send nothing.
    account = p.enable != 0;
    const bool was_dhcp = AddressOfText(n.ip, sizeof n.ip) == 0;
    if (dhcp) {
      // In DHCP mode the address fields are not compared; only the step from a static address to
      // DHCP counts.
      network = network || !was_dhcp;
    } else {
      // The comparison is by text, so the same address stored in another spelling counts as a
      // change.
      network = network || was_dhcp || !SameText(n.ip, sizeof n.ip, texts[0]) ||
                !SameText(n.mask, sizeof n.mask, texts[1]) || !SameText(n.gateway, sizeof n.gateway, texts[2]) ||
                !SameText(n.dns, sizeof n.dns, texts[3]);
    }
  }
  // With nothing changed there is no write and no question about a reboot.
  if (!network && !account) return;
  p.enable = pppoe ? 1 : 0;
  bool sent = true;
  if (account) {
    WriteField(p.user, sizeof p.user, user, cp);
    WriteField(p.password, sizeof p.password, password, cp);
    sent = WriteBlock(*device, kCamPppoe, &p, sizeof p);
  }
  // The addresses go out only if the account was accepted or did not need sending.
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
  // Asked once, after the last write, so a change to both blocks needs only one reboot.
  if (AskReboot()) Command(*device, kCamReboot);
}

}  // namespace devparams
