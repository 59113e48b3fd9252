/*
 * Shows a device's Wi-Fi record in a form and writes the edited form back. Load reads the record
 * into record_, derives view_ from it and fills the controls; Apply gathers them with Edited,
 * validates, merges the result into the record and sends it. The lists depend on each other in one
 * direction: the mode decides the encryption list, and the encryption decides which security rows
 * show. record_ also serves as working memory for the chosen encryption between those steps.
 * whole_ guards sending: without a complete read of the current device, Apply does nothing.
 */
#include "wifi_tab.h"

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "form_tab_page.h"
#include "vexa_set_dlg.h"
#include "wifi_security.h"

namespace devparams {

using namespace vx::ui;
using W = CVexaSetNetWifiDlg;

namespace {

// Indexed by the record's authentication value: 0 to 2 are the WEP radios, 3 and 4 the WPA
// ciphers.
constexpr int kAuthRadios[5] = {W::kOpen, W::kShared, W::kAuto, W::kTkip, W::kAes};
// Each label is listed with its control so that OnDhcpClicked greys both.
constexpr int kAddressIds[] = {1010, W::kIp, 1011, W::kMask, 1012, W::kGateway, 1015, W::kDns};

}  // namespace

void RegisterWifiTemplate() {
  DialogTemplate t;
  // The constructor passes the same 412 to its base class; the two have to agree.
  t.id = 412;
  t.name = "IDD_VEXASET_NET_WIFI_DLG";
  t.style = WS_CHILD;
  t.cx = kTabWidth, t.cy = kTabHeight;
  const std::u16string ip = u"SysIPAddress32";
  const u32 list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;
  // Rows 11 units apart: the tab leaves about 150 units under two rows of tabs.
  auto row = [](int n) { return 1 + 11 * n; };
  auto ipc = [&](int id, int n) { return CONTROL(u"", id, ip, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 84, row(n), 88, 10); };
  // In row 9 the TKIP and AES radios lie over the Open, Shared and Auto ones. Each set starts with
  // WS_GROUP, so the two are exclusive within themselves, and the encryption decides which set is
  // visible.
  t.items = {
      GROUPBOX(u"Network", 1448, 1, 0, 174, 1),
      AUTOCHECKBOX(u"Enable WIFI", W::kEnable, 4, row(0), 66, 9), AUTOCHECKBOX(u"Enable DHCP", W::kDhcp, 100, row(0), 66, 9),
      LTEXT(u"IP Address", 1010, 4, row(1) + 1, 78, 9), ipc(W::kIp, 1),
      LTEXT(u"Subnet Mask", 1011, 4, row(2) + 1, 78, 9), ipc(W::kMask, 2),
      LTEXT(u"Gateway", 1012, 4, row(3) + 1, 78, 9), ipc(W::kGateway, 3),
      LTEXT(u"DNS Address", 1015, 4, row(4) + 1, 78, 9), ipc(W::kDns, 4),
      GROUPBOX(u"General", 1009, 1, row(5) - 1, 174, 1),
      LTEXT(u"MAC Address", 1152, 4, row(5) + 1, 78, 9), EDITTEXT(W::kMac, 84, row(5), 88, 10, ES_READONLY),
      LTEXT(u"Wirless Mode", 413, 4, row(6) + 1, 78, 9), CONTROL(u"", W::kMode, u"ComboBox", list, 84, row(6), 88, 60),
      LTEXT(u"SSID", 1395, 4, row(7) + 1, 78, 9), EDITTEXT(W::kSsid, 84, row(7), 88, 10, ES_AUTOHSCROLL),
      LTEXT(u"Encryption Mode", 429, 4, row(8) + 1, 78, 9), CONTROL(u"", W::kEncryption, u"ComboBox", list, 84, row(8), 88, 60),
      LTEXT(u"Authentication Mode", 416, 4, row(9) + 1, 78, 9),
      AUTORADIOBUTTON(u"Open System", W::kOpen, 84, row(9), 56, 9, WS_GROUP),
      AUTORADIOBUTTON(u"Shared Key", W::kShared, 140, row(9), 50, 9), AUTORADIOBUTTON(u"Auto", W::kAuto, 190, row(9), 28, 9),
      AUTORADIOBUTTON(u"TKIP", W::kTkip, 84, row(9), 40, 9, WS_GROUP), AUTORADIOBUTTON(u"AES", W::kAes, 126, row(9), 40, 9)};
  // The security rows take rows 10 to 12, which puts the Apply button and status line on row 13,
  // at y 145 and 146.
  for (DialogItem& item : WifiSecurityRows(10, 174, true)) t.items.push_back(std::move(item));
  t.items.push_back(PUSHBUTTON(u"Apply", W::kApply, 138, row(13) + 1, 36, 11));
  t.items.push_back(LTEXT(u"", kStatusLine, 2, row(13) + 2, 134, 9));
  RegisterDialogTemplate(t);
}

CVexaSetNetWifiDlg::CVexaSetNetWifiDlg(CVexaSetDlg& sheet) : CDevParamPage(412, 369, sheet) {}

void CVexaSetNetWifiDlg::BindControls() {
  Bind(kIp, ip_);
  Bind(kMask, mask_);
  Bind(kGateway, gateway_);
  Bind(kDns, dns_);
}

BOOL CVexaSetNetWifiDlg::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  if (auto* mode = static_cast<CComboBox*>(GetDlgItem(kMode))) {
    mode->AddString(u"Infrastructure");
    mode->AddString(u"Ad-Hoc");
    mode->SetCurSel(0);
  }
  FillPskFormats(*this);
  for (int id : {int(kSsid), int(kPsk)})
    if (auto* e = static_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(20);
  // Nothing has been read yet, so this fills the encryption list from mode 0 and the zeroed
  // record.
  OnModeChange();
  FillKeyFormats(*this);
  return TRUE;
}

void CVexaSetNetWifiDlg::ApplyLanguage() {
  CDevParamPage::ApplyLanguage();
  // The language can be applied before the window exists; the lists are then filled by
  // OnInitDialog.
  if (!IsCreated()) return;
  // Rebuilding the list takes the texts in the new language, and record_.encryption restores the
  // selection.
  OnModeChange();
  FillKeyFormats(*this);
}

void CVexaSetNetWifiDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // The old device's record is dropped before the base class takes the new device, so settings
  // read from one device cannot be sent to another.
  record_ = {};
  view_ = LoadWifi(record_);
  whole_ = false;
  if (CWnd* b = GetDlgItem(kApply)) b->EnableWindow(FALSE);
  CDevParamPage::SetDevice(std::move(device));
}

void CVexaSetNetWifiDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  // Read into a local first, so that a failed read does not leave record_ half overwritten.
  WifiRecord r{};
  const ReadOutcome read = ReadRecord(*device, 0x1006A, 0, &r, sizeof r);
  NoteRead(read, sizeof r, "WifiRecord");
  if (read.code != 0) {
    // Nothing of an earlier read stays to be sent.
    whole_ = false;
    if (CWnd* b = GetDlgItem(kApply)) b->EnableWindow(FALSE);
    return;
  }
  record_ = r;
  // An incomplete record is still displayed, but whole_ keeps both the button and Apply from
  // sending it back.
  whole_ = read.Whole(sizeof r);
  view_ = LoadWifi(record_);
  CheckDlgButton(kEnable, view_.on ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kDhcp, view_.dhcp ? BST_CHECKED : BST_UNCHECKED);
  CIPAddressCtrl* rows[4] = {&ip_, &mask_, &gateway_, &dns_};
  for (int i = 0; i < 4; ++i) rows[i]->SetAddress(view_.addresses[std::size_t(i)]);
  SetDlgItemText(kMac, view_.mac);
  static_cast<CComboBox*>(GetDlgItem(kMode))->SetCurSel(view_.mode);
  SetDlgItemText(kSsid, view_.ssid.text);
  static_cast<CComboBox*>(GetDlgItem(kKeyFormat))->SetCurSel(view_.key_format);
  static_cast<CComboBox*>(GetDlgItem(kPskFormat))->SetCurSel(view_.psk_format);
  SetDlgItemText(kPsk, view_.psk.text);
  for (int i = 0; i < 4; ++i) CheckDlgButton(kWifiKeyRadios[i], i == view_.default_key ? BST_CHECKED : BST_UNCHECKED);
  AddNotes(view_.notes);
  // These three calls work from what was set above: OnModeChange reads the mode list and record_,
  // ShowWepKey the key format and key radios, OnDhcpClicked the DHCP box. Moved further up, they
  // would act on the previous contents.
  OnModeChange();
  ShowWepKey();
  OnDhcpClicked();
  if (CWnd* b = GetDlgItem(kApply)) b->EnableWindow(whole_ ? TRUE : FALSE);
}

// Rebuilds the encryption list for the selected mode and keeps the remembered encryption if that
// mode offers it. Otherwise the first row is selected, and OnEncryptionChange then stores that
// row's code in record_.
void CVexaSetNetWifiDlg::OnModeChange() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kEncryption));
  auto* mode = static_cast<CComboBox*>(GetDlgItem(kMode));
  if (!box || !mode) return;
  box->ResetContent();
  int selected = 0;
  for (u32 code : EncryptionList(mode->GetCurSel())) {
    const int at = box->AddString(GetLangText(kWifiEncryptionText[code]));
    // A mode may offer a subset of the codes, so the row index is not the code. If the list held
    // codes 0, 1 and 4, the row at index 2 would carry 4.
    box->SetItemData(at, LPARAM(code));
    if (code == record_.encryption) selected = at;
  }
  // With an empty list the selection is -1, and OnEncryptionChange leaves the remembered code
  // alone.
  box->SetCurSel(box->GetCount() ? selected : -1);
  OnEncryptionChange();
}

void CVexaSetNetWifiDlg::OnEncryptionChange() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kEncryption));
  // Remembered in record_ so that a rebuilt list can select it again.
  if (box && box->GetCurSel() >= 0) record_.encryption = u32(box->GetItemData(box->GetCurSel()));
  const u32 enc = record_.encryption;
  // Both radio sets are cleared first, since the check may have to move from one set to the other.
  ClearAuthentication(*this);
  const bool wep = enc == kWifiWep, wpa = enc >= kWifiWpaPsk && enc <= kWifiWpaNone;
  ShowSecurityRows(*this, wep, wpa, true);
  const u32 auth = record_.authentication;
  // An authentication value from the other set falls back to a default: 4 checks AES and anything
  // else TKIP under WPA, while without WPA a value of 3 or 4 checks Open. Going from AES to WEP
  // therefore starts at Open.
  if (wpa) CheckDlgButton(auth == 4 ? kAes : kTkip, BST_CHECKED);
  else CheckDlgButton(auth <= 2 ? kAuthRadios[auth] : kOpen, BST_CHECKED);
}

// Shows the stored key for the checked key number in the selected format. The text comes from
// record_, so changing the number or the format replaces whatever was typed in the edit.
void CVexaSetNetWifiDlg::ShowWepKey() {
  auto* box = static_cast<CComboBox*>(GetDlgItem(kKeyFormat));
  auto* edit = static_cast<CEdit*>(GetDlgItem(kKey));
  if (!box || !edit) return;
  // No selection gives -1, which is treated as format 0.
  const int format = std::max(0, box->GetCurSel());
  edit->SetLimitText(WepKeyLimit(format));
  for (int i = 0; i < 4; ++i)
    if (IsDlgButtonChecked(kWifiKeyRadios[i]) == BST_CHECKED) {
      SetDlgItemText(kKey, WepKey(record_, format, i));
      return;
    }
}

void CVexaSetNetWifiDlg::OnDhcpClicked() {
  const bool dhcp = IsDlgButtonChecked(kDhcp) == BST_CHECKED;
  for (int id : kAddressIds)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(dhcp ? FALSE : TRUE);
}

// Collects the form into a WifiEdit without changing the page. The dialog must already be created,
// because the lists are read directly.
WifiEdit CVexaSetNetWifiDlg::Edited() const {
  WifiEdit e;
  e.on = IsDlgButtonChecked(kEnable) == BST_CHECKED;
  e.dhcp = IsDlgButtonChecked(kDhcp) == BST_CHECKED;
  const CIPAddressCtrl* rows[4] = {&ip_, &mask_, &gateway_, &dns_};
  for (int i = 0; i < 4; ++i) rows[i]->GetAddress(&e.addresses[std::size_t(i)]);
  e.mode = std::max(0, static_cast<CComboBox*>(GetDlgItem(kMode))->GetCurSel());
  auto* enc = static_cast<CComboBox*>(GetDlgItem(kEncryption));
  // The code comes from the item data, as in OnModeChange; without a selection the remembered one
  // stands.
  e.encryption = enc->GetCurSel() >= 0 ? u32(enc->GetItemData(enc->GetCurSel())) : record_.encryption;
  static constexpr u32 kAuthValues[5] = {0, 1, 2, 3, 4};
  const bool wpa = e.encryption >= kWifiWpaPsk;
  // Looks only at the radios of the active set: 3 and 4 for WPA, otherwise 0 to 2. With WPA and
  // AES checked, the loop stops at i = 4 and stores 4.
  for (int i = wpa ? 3 : 0; i < (wpa ? 5 : 3); ++i)
    if (IsDlgButtonChecked(kAuthRadios[i]) == BST_CHECKED) {
      e.authentication = kAuthValues[i];
      break;
    }
  e.ssid = GetDlgItemText(kSsid);
  e.key_format = std::max(0, static_cast<CComboBox*>(GetDlgItem(kKeyFormat))->GetCurSel());
  for (int i = 0; i < 4; ++i)
    if (IsDlgButtonChecked(kWifiKeyRadios[i]) == BST_CHECKED) {
      e.default_key = i;
      break;
    }
  e.key = GetDlgItemText(kKey);
  // Hidden edits keep their text, so key_shown and psk_shown record which of the two belongs to
  // the chosen encryption.
  e.key_shown = e.encryption == kWifiWep;
  e.psk_format = std::max(0, static_cast<CComboBox*>(GetDlgItem(kPskFormat))->GetCurSel());
  e.psk = GetDlgItemText(kPsk);
  e.psk_shown = wpa;
  return e;
}

// Validates the form and sends it. A refused value gets a message and the focus, and nothing is
// written.
void CVexaSetNetWifiDlg::Apply() {
  auto device = Device();
  if (!device || !whole_) return;
  const WifiEdit e = Edited();
  const WifiCheck check = ValidateWifi(e);
  if (check != WifiCheck::kValid) {
    const bool hex = check == WifiCheck::kPskNotHex || check == WifiCheck::kKeyNotHex;
    CDialog::ShowMessageBox(this, GetLangText(hex ? kWifiNotHex : kStringInvalidInput),
                            CVexaSetDlg::ProgramTitle(), MB_OK | MB_ICONWARNING);
    // The PSK edit is the default, so any result not named below puts the focus there.
    int focus = kPsk;
    if (check == WifiCheck::kIp) focus = kIp;
    else if (check == WifiCheck::kMask) focus = kMask;
    else if (check == WifiCheck::kGateway) focus = kGateway;
    else if (check == WifiCheck::kKeyNotHex) focus = kKey;
    if (CWnd* w = GetDlgItem(focus)) w->SetFocus();
    return;
  }
  // The tab keeps the remembered encryption in its record; the send starts from the read one.
  WifiRecord loaded = record_;
  const WifiRecord out = StoreWifi(loaded, view_, e);
  // A successful write makes the sent record the new base for later edits. After a failed one
  // record_ and view_ stay as they were and the controls keep the input, so Apply can be pressed
  // again.
  if (WriteRecord(*device, 0x10069, 0, &out, sizeof out)) {
    record_ = out;
    view_ = LoadWifi(record_);
  }
}

BOOL CVexaSetNetWifiDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam), code = HIWORD(wparam);
  if (code == CBN_SELCHANGE && id == kMode) { OnModeChange(); return TRUE; }
  if (code == CBN_SELCHANGE && id == kEncryption) { OnEncryptionChange(); return TRUE; }
  if (code == CBN_SELCHANGE && id == kKeyFormat) { ShowWepKey(); return TRUE; }
  if (code == BN_CLICKED) {
    switch (id) {
      case kApply: Apply(); return TRUE;
      case kDhcp: OnDhcpClicked(); return TRUE;
      case kKey1: case kKey2: case kKey3: case kKey4: ShowWepKey(); return TRUE;
      case kShowKey: case kShowPsk: {
        // One case serves both boxes: the id of the clicked box picks the edit whose echo mode
        // changes.
        auto* e = static_cast<CEdit*>(GetDlgItem(id == kShowKey ? kKey : kPsk));
        e->setEchoMode(IsDlgButtonChecked(id) == BST_CHECKED ? QLineEdit::Normal : QLineEdit::Password);
        return TRUE;
      }
      default: break;
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
