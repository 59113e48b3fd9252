#include "network_page.h"

#include "client_base/lang_file.h"
#include "devparams/param_types.h"
#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;
using N = CVexaSetNetworkDlg;

namespace {

constexpr int kAddressIds[kNetAddresses] = {N::kIp, N::kMask, N::kGateway, N::kDns, N::kMulticast};
constexpr int kAddressGroup[] = {1010, N::kIp, 1011, N::kMask, 1012, N::kGateway, 1015, N::kDns};
constexpr int kPppoeGroup[] = {N::kUserLabel, N::kUser, N::kPasswordLabel, N::kPassword};
// The tabs' titles, in the tab order.
constexpr u32 kTabTitles[kNetworkTabs] = {262, 264, 265, 266, 428, 429, 369, 459};

}  // namespace

void RegisterNetworkTemplate(DialogTemplate t) {
  const std::u16string ip = u"SysIPAddress32";
  const u32 ipstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  std::vector<DialogItem> items = {
      GROUPBOX(u"Network Type", 532, 2, 0, 162, 22),
      AUTORADIOBUTTON(u"LAN", N::kLan, 8, 9, 40, 10, WS_GROUP), AUTORADIOBUTTON(u"PPPoE", N::kPppoe, 60, 9, 50, 10),
      LTEXT(u"General", 1009, 4, 25, 40, 9),
      AUTORADIOBUTTON(u"DHCP Connection", N::kDhcp, 8, 34, 86, 10, WS_GROUP),
      AUTORADIOBUTTON(u"Static IP Address", N::kStatic, 96, 34, 68, 10),
      LTEXT(u"IP Address:", 1010, 4, 48, 80, 9), CONTROL(u"", N::kIp, ip, ipstyle, 86, 46, 76, 11),
      LTEXT(u"Subnet Mask:", 1011, 4, 60, 80, 9), CONTROL(u"", N::kMask, ip, ipstyle, 86, 58, 76, 11),
      LTEXT(u"Default Gateway:", 1012, 4, 72, 80, 9), CONTROL(u"", N::kGateway, ip, ipstyle, 86, 70, 76, 11),
      LTEXT(u"Primary DNS:", 1015, 4, 84, 80, 9), CONTROL(u"", N::kDns, ip, ipstyle, 86, 82, 76, 11),
      LTEXT(u"Username:", N::kUserLabel, 4, 96, 80, 9), EDITTEXT(N::kUser, 86, 94, 76, 11, ES_AUTOHSCROLL),
      LTEXT(u"Password:", N::kPasswordLabel, 4, 108, 80, 9),
      EDITTEXT(N::kPassword, 86, 106, 76, 11, ES_AUTOHSCROLL | ES_PASSWORD),
      GROUPBOX(u"Port Settings", 533, 2, 118, 162, 30),
      LTEXT(u"RTSP Port:", -1, 6, 127, 78, 9), EDITTEXT(N::kDataPort, 86, 125, 40, 11, ES_AUTOHSCROLL),
      LTEXT(u"HTTP Port:", -1, 6, 139, 78, 9), EDITTEXT(N::kWebPort, 86, 137, 40, 11, ES_AUTOHSCROLL),
      GROUPBOX(u"Multicast", 535, 2, 149, 162, 30),
      LTEXT(u"Multicast IP Address:", -1, 6, 158, 78, 9), CONTROL(u"", N::kMulticast, ip, ipstyle, 86, 156, 76, 11),
      LTEXT(u"Multicast Port", -1, 6, 170, 78, 9), EDITTEXT(N::kMulticastPort, 86, 168, 40, 11, ES_AUTOHSCROLL),
      LTEXT(u"Mac Address", 534, 4, 182, 44, 9), EDITTEXT(N::kMac, 48, 180, 86, 11, ES_READONLY),
      PUSHBUTTON(u"Apply", N::kApply, 136, 179, 28, 13),
      LTEXT(u"other", 1020, 168, 0, 30, 9),
      CONTROL(u"", N::kTabs, u"Static", WS_CHILD, 168, 0, 228, 192)};
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
  RegisterNetworkTabTemplates();
}

CVexaSetNetworkDlg::CVexaSetNetworkDlg(CVexaSetDlg& sheet)
    : CDevParamPage(147, 103, sheet), pages_(MakeNetworkTabs(sheet)) {}

CVexaSetNetworkDlg::~CVexaSetNetworkDlg() {
  // The tabs are windows inside the tab sheet: they go first.
  for (auto& p : pages_) p.reset();
}

void CVexaSetNetworkDlg::BindControls() {
  for (int i = 0; i < kNetAddresses; ++i) Bind(kAddressIds[i], addresses_[std::size_t(i)]);
}

BOOL CVexaSetNetworkDlg::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  CRect area;
  if (CWnd* f = GetDlgItem(kTabs)) {
    f->GetWindowRect(&area);
    ScreenToClient(&area);
    f->ShowWindow(SW_HIDE);
    f->SetDlgCtrlID(0);
  }
  tabs_.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, area, this, kTabs);
  for (int i = 0; i < kNetworkTabs; ++i) tabs_.AddPageById(kTabTitles[i], pages_[std::size_t(i)].get());
  for (int id : {int(kDataPort), int(kMulticastPort), int(kWebPort)})
    if (auto* e = static_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(11);
  CheckDlgButton(kLan, BST_CHECKED);
  CheckDlgButton(kStatic, BST_CHECKED);
  OnLanMode();
  if (CWnd* b = GetDlgItem(kApply)) b->EnableWindow(FALSE);
  return TRUE;
}

void CVexaSetNetworkDlg::ApplyLanguage() {
  CDevParamPage::ApplyLanguage();
  if (!tabs_.IsCreated()) return;
  for (int i = 0; i < kNetworkTabs; ++i) tabs_.SetPageTitle(pages_[std::size_t(i)].get(), GetLangText(kTabTitles[i]));
}

void CVexaSetNetworkDlg::ShowTab(int index, bool show) {
  if (!tabs_.IsCreated()) return;
  tabs_.ShowPage(pages_[std::size_t(index)].get(), GetLangText(kTabTitles[index]), show ? TRUE : FALSE);
}

void CVexaSetNetworkDlg::SetDevice(std::weak_ptr<devices::CDevice> weak) {
  model_.Load(NetworkBlock{}, 0, PppoeRecord{}, 0);
  if (CWnd* b = GetDlgItem(kApply)) b->EnableWindow(FALSE);
  auto device = weak.lock();
  auto answers = [&device](vx::u32 code, int size) {
    std::vector<vx::u8> scratch(static_cast<std::size_t>(size));
    return device && device->GetServerParam(code, 0, scratch.data(), size) == 0;
  };
  const bool p2p = answers(0x1006E, 144), wifi = answers(0x1006A, 292), mobile = answers(0x101FD, 252);
  ShowTab(kTab3g, mobile);
  ShowTab(kTabTftp, !sheet_.KindIs4To6());
  ShowTab(kTabP2p, p2p);
  ShowTab(kTabWifi, wifi);
  for (auto& p : pages_) p->SetDevice(weak);
  CDevParamPage::SetDevice(std::move(weak));
}

void CVexaSetNetworkDlg::EnableAddresses(bool enable) {
  for (int id : kAddressGroup)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable ? TRUE : FALSE);
}

void CVexaSetNetworkDlg::OnLanMode() {
  for (int id : {int(kDhcp), int(kStatic)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(TRUE);
  for (int id : kPppoeGroup)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
  EnableAddresses(IsDlgButtonChecked(kDhcp) != BST_CHECKED);
}

void CVexaSetNetworkDlg::OnPppoeMode() {
  for (int id : {int(kDhcp), int(kStatic)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
  EnableAddresses(false);
  for (int id : kPppoeGroup)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(TRUE);
}

void CVexaSetNetworkDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  PppoeRecord pppoe{};
  NetworkBlock block{};
  const ReadOutcome rp = ReadRecord(*device, 0x100B6, 0, &pppoe, sizeof pppoe);
  NoteRead(rp, sizeof pppoe, "PppoeRecord");
  const ReadOutcome rb = ReadRecord(*device, 0x10066, 0, &block, sizeof block);
  NoteRead(rb, sizeof block, "NetworkBlock");
  model_.Load(block, rb.code == 0 ? rb.copied : 0, pppoe, rp.code == 0 ? rp.copied : 0);
  const NetworkForm f = model_.Shown();
  for (int i = 0; i < kNetAddresses; ++i) addresses_[std::size_t(i)].SetAddress(f.addresses[std::size_t(i)]);
  SetDlgItemText(kDataPort, f.data_port);
  SetDlgItemText(kMulticastPort, f.multicast_port);
  SetDlgItemText(kWebPort, f.web_port);
  SetDlgItemText(kMac, model_.MacText());
  SetDlgItemText(kUser, f.user);
  SetDlgItemText(kPassword, f.password);
  CheckDlgButton(kDhcp, f.dhcp ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kStatic, f.dhcp ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(kPppoe, f.pppoe ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kLan, f.pppoe ? BST_UNCHECKED : BST_CHECKED);
  if (f.pppoe) OnPppoeMode();
  else OnLanMode();
  if (CWnd* b = GetDlgItem(kApply)) b->EnableWindow(model_.Settable() ? TRUE : FALSE);
  // The current tab loads through its own show, which the page's show brings.
}

NetworkForm CVexaSetNetworkDlg::Edited() const {
  NetworkForm f;
  f.pppoe = IsDlgButtonChecked(kPppoe) == BST_CHECKED;
  f.dhcp = IsDlgButtonChecked(kDhcp) == BST_CHECKED;
  for (int i = 0; i < kNetAddresses; ++i) addresses_[std::size_t(i)].GetAddress(&f.addresses[std::size_t(i)]);
  f.data_port = GetDlgItemText(kDataPort);
  f.multicast_port = GetDlgItemText(kMulticastPort);
  f.web_port = GetDlgItemText(kWebPort);
  f.user = GetDlgItemText(kUser);
  f.password = GetDlgItemText(kPassword);
  return f;
}

int CVexaSetNetworkDlg::FocusOf(NetCheck check) const {
  switch (check) {
    case NetCheck::kIp: return kIp;
    case NetCheck::kMask: return kMask;
    case NetCheck::kGateway: return kGateway;
    case NetCheck::kMulticast: return kMulticast;
    case NetCheck::kMulticastPort: return kMulticastPort;
    case NetCheck::kWebPort: return kWebPort;
    default: return kDataPort;
  }
}

void CVexaSetNetworkDlg::Apply() {
  auto device = Device();
  if (!device || !model_.Settable()) return;
  const NetworkForm f = Edited();
  const NetCheck check = model_.Validate(f, true);
  if (check != NetCheck::kValid) {
    CDialog::ShowMessageBox(this, GetLangText(kStringInvalidInput), CVexaSetDlg::ProgramTitle(),
                            MB_OK | MB_ICONWARNING);
    if (CWnd* w = GetDlgItem(FocusOf(check))) w->SetFocus();
    return;
  }
  const NetworkPlan plan = model_.Plan(f);
  if (plan.Empty()) return;
  NetworkPlan sent;
  bool written = true;
  if (plan.pppoe) {
    written = WriteRecord(*device, 0x100B5, 0, &*plan.pppoe, sizeof *plan.pppoe);
    if (written) sent.pppoe = plan.pppoe;
  }
  if (written && plan.block) {
    written = WriteRecord(*device, 0x10065, 0, &*plan.block, sizeof *plan.block);
    if (written) sent.block = plan.block;
  }
  model_.Sent(sent);
  // A failed write was told and keeps the edits; there is nothing to reboot for.
  if (!written) return;
  if (CDialog::ShowMessageBox(this, GetLangText(kRebootText), GetLangText(kRebootCaption),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The reboot follows only a good save: rebooting unsaved would undo what was just written.
  if (!sheet_.OnSaveParams()) return;
  WriteRecord(*device, kReboot, 0, nullptr, 0, false);
}

BOOL CVexaSetNetworkDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kApply: Apply(); return TRUE;
      case kLan: OnLanMode(); return TRUE;
      case kPppoe: OnPppoeMode(); return TRUE;
      case kDhcp: EnableAddresses(false); return TRUE;
      case kStatic: EnableAddresses(true); return TRUE;
      default: break;
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
