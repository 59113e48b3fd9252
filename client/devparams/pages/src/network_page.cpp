/*
 * Runs a device's wired network page with its ports, multicast address and service tabs. SetDevice
 * empties the model and probes the device for optional records to decide which tabs show. Load
 * reads two records into model_ and fills the controls from the form the model returns. Apply goes
 * the other way: Edited gathers a form, the model checks it and plans the records to write, and
 * what was written is reported back to the model before a reboot is offered.
 */
#include "network_page.h"

#include "devparams/param_types.h"
#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;
using N = CVexaSetNetworkDlg;

namespace {

// The tabs' titles, in the tab order.
constexpr u32 kTabTitles[kNetworkTabs] = {262, 264, 265, 266, 428, 429, 369, 459};

}  // namespace

void RegisterNetworkTemplate(DialogTemplate t) {
  const std::u16string ip = u"SysIPAddress32";
  const u32 ipstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  std::vector<DialogItem> items = wired::Items({34, 48, 12, 96, true});
  // The rows are stacked by hand: the port group ends at 118 + 30 = 148, the multicast group runs
  // from 149 to 179, and the Apply button starts at 179. A taller group has to push down what
  // follows.
  const std::vector<DialogItem> rest = {
      GROUPBOX(u"Port Settings", 533, 2, 118, 162, 30),
      LTEXT(u"RTSP Port:", -1, 6, 127, 78, 9), EDITTEXT(N::kDataPort, 86, 125, 40, 11, ES_AUTOHSCROLL),
      LTEXT(u"HTTP Port:", -1, 6, 139, 78, 9), EDITTEXT(N::kWebPort, 86, 137, 40, 11, ES_AUTOHSCROLL),
      GROUPBOX(u"Multicast", 535, 2, 149, 162, 30),
      LTEXT(u"Multicast IP Address:", -1, 6, 158, 78, 9), CONTROL(u"", N::kMulticast, ip, ipstyle, 86, 156, 76, 11),
      LTEXT(u"Multicast Port", -1, 6, 170, 78, 9), EDITTEXT(N::kMulticastPort, 86, 168, 40, 11, ES_AUTOHSCROLL),
      LTEXT(u"Mac Address", 534, 4, 182, 44, 9), EDITTEXT(N::kMac, 48, 180, 86, 11, ES_READONLY),
      PUSHBUTTON(u"Apply", N::kApply, 136, 179, 28, 13),
      LTEXT(u"other", 1020, 168, 0, 30, 9),
      wired::TabsPlaceholder(10)};  // the tab row below its "other" label
  items.insert(items.end(), rest.begin(), rest.end());
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
  RegisterNetworkTabTemplates();
}

CVexaSetNetworkDlg::CVexaSetNetworkDlg(CVexaSetDlg& sheet)
    : CWiredNetworkPage(147, sheet, TCS_MULTILINE, false) {
  auto tabs = MakeNetworkTabs(sheet);
  // Title i goes with page i, so MakeNetworkTabs must return its pages in the order of kTabTitles.
  for (int i = 0; i < kNetworkTabs; ++i) AddTab(kTabTitles[i], std::move(tabs[std::size_t(i)]));
}

void CVexaSetNetworkDlg::BindControls() {
  CWiredNetworkPage::BindControls();
  Bind(kMulticast, multicast_);
}

BOOL CVexaSetNetworkDlg::OnInitDialog() {
  CWiredNetworkPage::OnInitDialog();
  // The limit counts characters and does not check the value: 65536 still fits.
  for (int id : {int(kDataPort), int(kMulticastPort), int(kWebPort)})
    if (auto* e = static_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(11);
  return TRUE;
}

void CVexaSetNetworkDlg::SetDevice(std::weak_ptr<devices::CDevice> weak) {
  // The former device's values are cleared first, and the Apply button stays disabled until Load
  // finds the model settable.
  model_.Load(NetworkBlock{}, 0, PppoeRecord{}, 0);
  EnableItem(kApply, false);
  auto device = weak.lock();
  // Only the return code counts; the record read is thrown away. Without a device the test stops
  // before the call, so the mobile, P2P and WIFI tabs are hidden.
  auto answers = [&device](vx::u32 code, int size) {
    std::vector<vx::u8> scratch(static_cast<std::size_t>(size));
    return device && device->GetServerParam(code, 0, scratch.data(), size) == 0;
  };
  const bool p2p = answers(0x1006E, 144), wifi = answers(0x1006A, 292), mobile = answers(0x101FD, 252);
  ShowTab(kTab3g, mobile);
  ShowTab(kTabTftp, !sheet_.KindIs4To6());
  ShowTab(kTabP2p, p2p);
  ShowTab(kTabWifi, wifi);
  // Comes last because weak is moved from here.
  CWiredNetworkPage::SetDevice(std::move(weak));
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
  // A failed read is passed on as 0 bytes, whatever its copied count says, so the model is not
  // told that the record holds data.
  model_.Load(block, rb.code == 0 ? rb.copied : 0, pppoe, rp.code == 0 ? rp.copied : 0);
  const NetworkForm f = model_.Shown();
  for (int i = 0; i < 4; ++i) addresses_[std::size_t(i)].SetAddress(f.addresses[std::size_t(i)]);
  multicast_.SetAddress(f.addresses[kNetMulticast]);
  SetDlgItemText(kDataPort, f.data_port);
  SetDlgItemText(kMulticastPort, f.multicast_port);
  SetDlgItemText(kWebPort, f.web_port);
  SetDlgItemText(kMac, model_.MacText());
  SetDlgItemText(kUser, f.user);
  SetDlgItemText(kPassword, f.password);
  ShowMode(f.pppoe, f.dhcp);
  EnableItem(kApply, model_.Settable());
  // The current tab loads through its own show, which the page's show brings.
}

// The MAC is not gathered, as its edit is read-only. The fifth address comes from multicast_, the
// other four from the base page's array.
NetworkForm CVexaSetNetworkDlg::Edited() const {
  NetworkForm f;
  f.pppoe = PppoeChecked();
  f.dhcp = DhcpChecked();
  for (int i = 0; i < 4; ++i) addresses_[std::size_t(i)].GetAddress(&f.addresses[std::size_t(i)]);
  multicast_.GetAddress(&f.addresses[kNetMulticast]);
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
    RefuseInput(FocusOf(check), CVexaSetDlg::ProgramTitle());
    return;
  }
  const NetworkPlan plan = model_.Plan(f);
  // An empty plan ends here, so unchanged settings cause no write and no reboot question.
  if (plan.Empty()) return;
  NetworkPlan sent;
  bool written = true;
  // The block is not tried after a failed PPPoE write. If PPPoE is written and the block then
  // fails, sent holds PPPoE alone.
  if (plan.pppoe) {
    written = WriteRecord(*device, 0x100B5, 0, &*plan.pppoe, sizeof *plan.pppoe);
    if (written) sent.pppoe = plan.pppoe;
  }
  if (written && plan.block) {
    written = WriteRecord(*device, 0x10065, 0, &*plan.block, sizeof *plan.block);
    if (written) sent.block = plan.block;
  }
  // Runs after a failed write too, so the model still learns of a record that did get through.
  model_.Sent(sent);
  // A failed write was told and keeps the edits; there is nothing to reboot for.
  if (!written) return;
  if (!AskReboot()) return;
  // The reboot follows only a good save: rebooting unsaved would undo what was just written.
  if (!sheet_.OnSaveParams()) return;
  WriteRecord(*device, kReboot, 0, nullptr, 0, false);
}

}  // namespace devparams
