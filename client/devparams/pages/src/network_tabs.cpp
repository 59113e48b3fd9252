/*
 * Ties the controls of the network service tabs to fields in device records, and creates the tab
 * pages. Each TabSpec lists a dialog, its record size and, row by row, a control id with a byte
 * offset. CFormTabPage takes such a table, so FTP, TFTP, e-mail, P2P and 3G need no class of their
 * own. The DDNS and central mode pages derive from it and add steps after loading and on commands,
 * and DDNS also takes part before sending. The same tables feed template registration and page
 * creation, while the Wi-Fi page and template come from wifi_tab.h.
 */
#include "network_tabs.h"

#include <cstring>

#include "client_base/lang_file.h"
#include "devparams/network_model.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"
#include "wifi_tab.h"

namespace devparams {

using namespace vx::ui;
using F = FormField;

namespace {

constexpr u32 kCustomProvider = 427;

// Folds only ASCII A to Z, so the result does not depend on the locale: "DYN.Example.net/x" starts
// with "dyn.example.net". An empty prefix counts as no match; otherwise an empty list entry would
// claim every server name.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

// Rows follow the dialog, not the record: the server at 196 comes before the user name at 132. The
// provider index at 236 fills the last 4 of the 240 bytes, the place AfterLoad and BeforeSend
// address by number. The table is a function-local static, so the reference stays valid for the
// pages and the registration.
const TabSpec& CVexaSetNetDdnsDlg::Spec() {
  static const TabSpec spec{
      148, 262, "IDD_VEXASET_NET_DDNS_DLG", "DdnsRecord", 0x100B8, 0x100B7, 240, kApply, u"Apply",
      {{{1138, F::kFlag, 0}, -1, u"Enable"},
       {{kProvider, F::kIndex, 236}, 276, u"Provider"},
       {{1274, F::kText, 4, 128, 0, 0, 31}, 1021, u"Domain Name"},
       {{kServer, F::kText, 196, 32}, 1022, u"Server URL"},
       {{kPort, F::kUnsigned, 228}, kPortLabel, u"Server Port"},
       {{1277, F::kText, 132, 32}, 1024, u"Username"},
       {{1278, F::kText, 164, 32, 0, 0, 0, true}, 1005, u"Password"},
       {{kAuth, F::kIndex, 232}, kAuthLabel, u"Authentication Type"}}};
  return spec;
}

CVexaSetNetDdnsDlg::CVexaSetNetDdnsDlg(CVexaSetDlg& sheet) : CFormTabPage(Spec(), sheet) {}

// Item data, not text, tells the entries apart: 0 and 1 for the built-in hosts, -1 for the custom
// one. The other methods test for -1 because the custom entry's text changes with the language.
BOOL CVexaSetNetDdnsDlg::OnInitDialog() {
  CFormTabPage::OnInitDialog();
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kProvider))) {
    // Drops whatever the list already holds, so the custom entry ends up last, where AfterLoad and
    // ApplyLanguage look for it.
    box->ResetContent();
    for (int i = 0; i < 2; ++i) box->SetItemData(box->AddString(kHosts[i]), i);
    box->SetItemData(box->AddString(GetLangText(kCustomProvider)), -1);
  }
  ShowRows(false);
  return TRUE;
}

// Only the custom entry has translated text, so it alone is removed and added again with its -1.
// The host names stay as they are.
void CVexaSetNetDdnsDlg::ApplyLanguage() {
  CFormTabPage::ApplyLanguage();
  auto* box = IsCreated() ? static_cast<CComboBox*>(GetDlgItem(kProvider)) : nullptr;
  // Stops when the window does not exist yet or the list does not end in the custom entry, so a
  // language change before OnInitDialog cannot delete a host name.
  if (!box || box->GetCount() == 0 || box->GetItemData(box->GetCount() - 1) != -1) return;
  // Saved first because deleting the selected entry would lose the selection; the new entry takes
  // the same last index, so the old number still fits.
  const int selected = box->GetCurSel();
  box->DeleteString(box->GetCount() - 1);
  box->SetItemData(box->AddString(GetLangText(kCustomProvider)), -1);
  box->SetCurSel(selected);
}

void CVexaSetNetDdnsDlg::ShowRows(bool custom) {
  for (int id : {int(kPortLabel), int(kPort), int(kIntervalLabel), int(kInterval)})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(custom ? SW_SHOW : SW_HIDE);
  if (!custom)
    for (int id : {int(kAuthLabel), int(kAuth)})
      if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
}

// The server text decides first: if it starts with a built-in host, that entry is selected
// whatever the record's last field holds. The raw field counts only when no host matches.
void CVexaSetNetDdnsDlg::AfterLoad() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kProvider));
  if (!box) return;
  const std::u16string server = GetDlgItemText(kServer);
  for (int i = 0; i < box->GetCount(); ++i) {
    if (box->GetItemData(i) != -1 && StartsWithNoCase(server, box->GetLBText(i))) {
      box->SetCurSel(i);
      ShowRows(false);
      return;
    }
  }
  // No built-in host: the last field is read as a list index, -1 the custom entry.
  vx::u32 last;
  // Copied out of the byte buffer instead of read through a cast pointer, which would break
  // alignment and aliasing rules.
  std::memcpy(&last, model_.Bytes().data() + 236, 4);
  if (last == 0xFFFFFFFFu) {
    box->SetCurSel(box->GetCount() - 1);
    SetDlgItemText(kInterval, Number(last));
    ShowRows(true);
  } else {
    ShowRows(false);
  }
}

// Choosing a host writes its name into the server edit, the text AfterLoad matches on the next
// load. The custom entry empties the edit for typing. With no selection nothing is touched.
void CVexaSetNetDdnsDlg::OnProviderChange() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kProvider));
  const int sel = box ? box->GetCurSel() : -1;
  if (sel < 0) return;
  if (box->GetItemData(sel) == -1) {
    SetDlgItemText(kServer, u"");
    ShowRows(true);
  } else {
    SetDlgItemText(kServer, box->GetLBText(sel));
    ShowRows(false);
  }
}

// The result says whether there is anything to send. An interval that cannot be stored also gives
// false, after a message and with the focus put back on its edit.
bool CVexaSetNetDdnsDlg::BeforeSend(const FormValues& edited, std::vector<vx::u8>& record) {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kProvider));
  const int sel = box ? box->GetCurSel() : -1;
  const bool custom = sel >= 0 && box->GetItemData(sel) == -1;
  vx::u32 loaded_last;
  std::memcpy(&loaded_last, model_.Bytes().data() + 236, 4);
  bool changed = model_.Changed(edited, {kAuth, kProvider});
  if (custom) {
    const auto interval = PortNumber(GetDlgItemText(kInterval));
    // The range is tested on the wide number, before narrowing: 4294967296 would otherwise wrap to
    // 0 in the 32-bit field.
    if (!interval || *interval < 0 || *interval > 0xFFFFFFFFLL) {
      CDialog::ShowMessageBox(this, GetLangText(kStringInvalidInput), CVexaSetDlg::ProgramTitle(),
                              MB_OK | MB_ICONWARNING);
      if (CWnd* w = GetDlgItem(kInterval)) w->SetFocus();
      return false;
    }
    const vx::u32 value = vx::u32(*interval);
    changed = changed || value != loaded_last;
    // The interval takes bytes 236 to 239, the provider's own place, so with the custom entry an
    // interval of 60 is stored there as 60 and not as a list index.
    std::memcpy(record.data() + 236, &value, 4);
  }
  return changed;
}

BOOL CVexaSetNetDdnsDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == kProvider && HIWORD(wparam) == CBN_SELCHANGE) {
    OnProviderChange();
    return TRUE;
  }
  return CFormTabPage::OnCommand(wparam, lparam);
}

// The rows cover bytes 0 to 139 of the 144; the last four have no control on this tab.
const TabSpec& CVexaSetNetBackConDlg::Spec() {
  static const TabSpec spec{
      424, 428, "IDD_VEXASET_NET_BACKCON_DLG", "CenterModeRecord", 0x10068, 0x10067, 144, kApply, u"Set",
      {{{kEnable, F::kFlag, 0}, -1, u"enable center mode"},
       {{kHost, F::kText, 4, 128}, 1018, u"center IP address"},
       {{kPort, F::kSigned, 132}, 1019, u"server port"},
       {{1267, F::kUnsigned, 136}, 1262, u"interval (second)"}}};
  return spec;
}

// Runs after each load and on each click of the check box. The edits need both the check and a
// whole record, so ticking the box after an incomplete read does not open them. The interval is
// left out and does not follow the box.
void CVexaSetNetBackConDlg::OnEnableClicked() {
  const bool on = IsDlgButtonChecked(kEnable) == BST_CHECKED && model_.Whole();
  for (int id : {int(kHost), int(kPort)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}

BOOL CVexaSetNetBackConDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == kEnable && HIWORD(wparam) == BN_CLICKED) {
    OnEnableClicked();
    return TRUE;
  }
  return CFormTabPage::OnCommand(wparam, lparam);
}

// User name and password are stored in code page 936, where a Chinese character takes two bytes,
// so a 16-byte field has room for eight at most.
const TabSpec& FtpSpec() {
  static const TabSpec spec{
      150, 264, "IDD_VEXASET_NET_FTP_DLG", "FtpRecord", 0x100A2, 0x100A1, 84, 1247, u"Apply",
      {{{1275, F::kText, 0, 48, 0, 16}, -1, u"Server URL"},
       {{1276, F::kUnsigned, 80}, -1, u"Port"},
       {{1277, F::kText, 48, 16, kCp936}, -1, u"Username"},
       {{1278, F::kText, 64, 16, kCp936, 0, 0, true}, -1, u"Password"}}};
  return spec;
}

// The 16 bytes for the server have room for the longest dotted IPv4 address, 15 characters.
const TabSpec& TftpSpec() {
  static const TabSpec spec{
      151, 265, "IDD_VEXASET_NET_TFTP_DLG", "TftpRecord", 0x100A4, 0x100A3, 20, 1160, u"Apply",
      {{{1275, F::kText, 0, 16}, -1, u"Server URL"}, {{1276, F::kUnsigned, 16}, -1, u"Port"}}};
  return spec;
}

const TabSpec& EmailSpec() {
  static const TabSpec spec{
      152, 266, "IDD_VEXASET_NET_EMAIL_DLG", "EmailRecord", 0x100A6, 0x100A5, 452, 1251, u"Apply",
      {{{1275, F::kText, 0, 64}, -1, u"SMTP Server"},
       {{1277, F::kText, 64, 32}, -1, u"Username"},
       {{1278, F::kText, 96, 32, 0, 0, 0, true}, -1, u"Password"},
       {{1280, F::kText, 128, 64}, -1, u"Sender E-Mail"},
       {{1281, F::kText, 192, 128}, -1, u"Recipient E-Mail"},
       {{1282, F::kText, 320, 64}, -1, u"CC"},
       {{1283, F::kText, 384, 64}, -1, u"BCC"}}};
  return spec;
}

const TabSpec& P2pSpec() {
  static const TabSpec spec{
      423, 429, "IDD_VEXASET_NET_P2P_DLG", "P2pRecord", 0x1006E, 0x1006D, 144, 382, u"Apply",
      {{{380, F::kFlag, 0}, -1, u"Enable"},
       {{1275, F::kText, 4, 64}, -1, u"Server URL"},
       {{1277, F::kText, 68, 32}, -1, u"User name"},
       {{1278, F::kText, 100, 32, 0, 0, 0, true}, -1, u"Password"},
       {{381, F::kSigned, 132}, -1, u"Server Port"},
       {{1267, F::kSigned, 136}, -1, u"Interval (Second)"}}};
  return spec;
}

// The list position is what the field at offset 4 stands for, so the order of the names matters: 0
// is WCDMA, 1 EVDO and 2 TD. Reordering them would change the meaning of stored records.
const TabSpec& Mobile3gSpec() {
  static const TabSpec spec{
      436, 459, "IDD_VEXASET_NET_3G_DLG", "Mobile3gRecord", 0x101FD, 0x101FC, 252, 1122, u"Apply",
      {{{576, F::kFlag, 0}, -1, u"Enable 3G"},
       {{578, F::kIndex, 4}, -1, u"Network Type", {u"WCDMA", u"EVDO", u"TD"}},
       {{582, F::kText, 8, 128, 0, 0, 127}, -1, u"APN"},
       {{580, F::kText, 136, 32, 0, 0, 31}, -1, u"Dial Number"},
       {{1277, F::kText, 168, 32, 0, 0, 31}, -1, u"User Name"},
       {{1278, F::kText, 200, 32, 0, 0, 31, true}, -1, u"Password"},
       {{1284, F::kShownText, 232, 20}, -1, u"IP Address"}}};
  return spec;
}

void RegisterNetworkTabTemplates() {
  for (const TabSpec* s : {&CVexaSetNetDdnsDlg::Spec(), &FtpSpec(), &TftpSpec(), &EmailSpec(),
                           &CVexaSetNetBackConDlg::Spec(), &P2pSpec(), &Mobile3gSpec()})
    CFormTabPage::RegisterTemplate(*s);
  // The interval row of the custom DDNS provider shares the provider's field.
  DialogTemplate t = *FindDialogTemplate(148);
  // These two controls are not in the DDNS table; AfterLoad fills the edit and BeforeSend stores
  // it.
  t.items.push_back(LTEXT(u"Interval(Sec)", CVexaSetNetDdnsDlg::kIntervalLabel, 4, 126, 62, 10));
  t.items.push_back(EDITTEXT(CVexaSetNetDdnsDlg::kInterval, 68, 124, 100, 12, ES_AUTOHSCROLL));
  RegisterDialogTemplate(t);
  RegisterWifiTemplate();
}

// The positions must match NetworkTab. A missing entry would still compile and leave a null
// pointer at the end of the array.
std::array<std::unique_ptr<CDevParamPage>, kNetworkTabs> MakeNetworkTabs(CVexaSetDlg& sheet) {
  return {std::make_unique<CVexaSetNetDdnsDlg>(sheet), std::make_unique<CFormTabPage>(FtpSpec(), sheet),
          std::make_unique<CFormTabPage>(TftpSpec(), sheet), std::make_unique<CFormTabPage>(EmailSpec(), sheet),
          std::make_unique<CVexaSetNetBackConDlg>(sheet), std::make_unique<CFormTabPage>(P2pSpec(), sheet),
          std::make_unique<CVexaSetNetWifiDlg>(sheet), std::make_unique<CFormTabPage>(Mobile3gSpec(), sheet)};
}

}  // namespace devparams
