/*
 * Edits the camera's wireless settings and can scan for networks to copy into them. Load reads the
 * block into block_ and fills the controls; ShowEncryptionGroups and ShowKey then set the parts
 * that depend on the chosen encryption, key and format, and run again when one of these changes.
 * Apply lays the controls over a copy of block_ and writes it. A scan takes two steps: StartScan
 * sends the command and sets a timer, then OnTimer fetches the result and AddScanRow fills rows_
 * and the list. Picking a row changes just the controls; the camera gets nothing until Apply.
 */
#include "lumo_wifi_tab.h"

#include <algorithm>
#include <cstring>

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "devices/lumo_device.h"
#include "devparams/fields.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using W = CLumoSetNetWifiDlg;

namespace {

// The encryption list's values: off, WEP, WPA-PSK, WPA2-PSK.
constexpr u32 kEncryptionValues = 4;
// Id of the language text shown for a scanned network with security 0.
constexpr u32 kSecurityNone = 277;
// Per key-format entry: the block's key format, the default key's bits, the key's length.
struct KeyFormat {
  u32 format, bits;
  int length;
};
// Entries 0 and 1 are keys typed as text, 2 and 3 as hex digits; 5 characters or 10 digits make a
// 40-bit key, 13 or 26 a 104-bit one. Keep the order: Apply takes index 2 and up as hex, and Load
// maps back to these indexes.
constexpr KeyFormat kKeyFormats[4] = {{1, 0, 5}, {1, 1, 13}, {0, 0, 10}, {0, 1, 26}};

// The encryption list's value of a camera's encryption (or a scanned row's security); -1 for a
// value the list has no entry for.
int ListValueOf(u32 encrypt) {
  if (encrypt <= 1) return int(encrypt);
  // The list has one entry for each WPA kind, with TKIP or AES left to the radios. So 2 and 3
  // share entry 2, and 4 and 5 share entry 3.
  if (encrypt <= 3) return 2;
  if (encrypt <= 5) return 3;
  return -1;
}

bool IsHex(const std::u16string& text) {
  // Empty text also passes, since all_of holds for no characters.
  return std::all_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

std::string Cut(const char* text, std::size_t most) {
  // strnlen looks at no more than most bytes, so text with no terminator in that span is cut there
  // instead of being read past it.
  return std::string(text, strnlen(text, most));
}

}  // namespace

void RegisterLumoWifiTemplate(int template_id, const char* name) {
  DialogTemplate t;
  t.id = template_id;
  t.name = name;
  t.style = WS_CHILD;
  t.cx = 224, t.cy = 175;
  const u32 list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;
  // Rows are 11 units apart, starting at 1: row 4 is at 45, row 13 at 144.
  auto row = [](int n) { return 1 + 11 * n; };
  t.items = {
      AUTOCHECKBOX(u"Enable WIFI", W::kEnable, 4, row(0), 70, 9),
      LTEXT(u"SSID", 1395, 4, row(1) + 1, 78, 9),
      EDITTEXT(W::kSsid, 84, row(1), 88, 10, ES_AUTOHSCROLL),
      LTEXT(u"Wirless Mode", 413, 4, row(2) + 1, 78, 9),
      CONTROL(u"", W::kMode, u"ComboBox", list, 84, row(2), 88, 60),
      LTEXT(u"Encryption Mode", 429, 4, row(3) + 1, 78, 9),
      CONTROL(u"", W::kEncryption, u"ComboBox", list, 84, row(3), 88, 60),
      LTEXT(u"Authentication Mode", W::kAuthLabel, 4, row(4) + 1, 78, 9),
      AUTORADIOBUTTON(u"Open System", W::kOpen, 84, row(4), 56, 9, WS_GROUP),
      AUTORADIOBUTTON(u"Shared Key", W::kShared, 140, row(4), 50, 9),
      AUTORADIOBUTTON(u"TKIP", W::kTkip, 84, row(4), 40, 9, WS_GROUP),
      AUTORADIOBUTTON(u"AES", W::kAes, 128, row(4), 40, 9)};
  // These rows start at 5, just below the authentication row. There the Open/Shared and TKIP/AES
  // radios overlap on purpose, as one pair belongs to WEP and the other to the PSK modes.
  for (DialogItem& item : WifiSecurityRows(5, 148, false)) t.items.push_back(std::move(item));
  t.items.insert(t.items.end(), {
      PUSHBUTTON(u"Apply", W::kApply, 136, row(8), 36, 11),
      CONTROL(u"", W::kScanList, u"ListBox",
              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 4, row(9) + 2, 142, 40),
      LTEXT(u"Scanning...", W::kScanning, 4, row(13) + 3, 60, 9),
      PUSHBUTTON(u"Scan", W::kScan, 136, row(13) + 2, 36, 11),
      LTEXT(u"", kStatusLine, 2, 165, 146, 10)});
  RegisterDialogTemplate(t);
}

CLumoSetNetWifiDlg::CLumoSetNetWifiDlg(int template_id, int title_string, CLumoSetDlg& sheet)
    : CLumoPage(template_id, title_string, sheet) {}

void CLumoSetNetWifiDlg::FillLists() {
  if (CComboBox* box = ComboBox(*this, kEncryption)) {
    // This also runs on a language change, so an encryption chosen but not applied has to be
    // carried past ResetContent.
    const int sel = box->GetCurSel();
    box->ResetContent();
    for (u32 i = 0; i < kEncryptionValues; ++i)
      box->SetItemData(box->AddString(GetLangText(kWifiEncryptionText[i])), LPARAM(i));
    box->SetCurSel(sel);
  }
  FillKeyFormats(*this);
}

BOOL CLumoSetNetWifiDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  // These two names are not translated, so they are added once here and not in FillLists, which
  // would add them again on each language change.
  if (CComboBox* box = ComboBox(*this, kMode)) {
    box->AddString(u"Infrastructure");
    box->AddString(u"Ad-hoc");
  }
  FillPskFormats(*this);
  FillLists();
  ShowItem(kScanning, false);
  if (auto* e = static_cast<CEdit*>(GetDlgItem(kSsid))) e->SetLimitText(39);
  // A WPA passphrase has at most 63 characters.
  if (auto* e = static_cast<CEdit*>(GetDlgItem(kPsk))) e->SetLimitText(63);
  EnableIds({kApply}, false);
  return TRUE;
}

void CLumoSetNetWifiDlg::ApplyLanguage() {
  CLumoPage::ApplyLanguage();
  if (IsCreated()) FillLists();
}

std::shared_ptr<devices::CLumoDevice> CLumoSetNetWifiDlg::Scanner() const {
  // Null without a device and also for a device of another type, so callers need one test for
  // both.
  return std::dynamic_pointer_cast<devices::CLumoDevice>(Device());
}

int CLumoSetNetWifiDlg::CheckedKey() const {
  for (int k = 0; k < 4; ++k)
    if (IsDlgButtonChecked(kWifiKeyRadios[k]) == BST_CHECKED) return k;
  return -1;
}

int CLumoSetNetWifiDlg::KeyFormatIndex() const {
  const CComboBox* box = ComboBox(*this, kKeyFormat);
  return box ? box->GetCurSel() : -1;
}

void CLumoSetNetWifiDlg::SelectEncryption(u32 encrypt) {
  // A value the list has no entry for shows none, and Apply sends the camera's back.
  if (CComboBox* box = ComboBox(*this, kEncryption)) box->SetCurSel(ListValueOf(encrypt));
}

void CLumoSetNetWifiDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  // Only a camera reached directly scans.
  const bool scans = Scanner() != nullptr;
  ShowItem(kScan, scans);
  ShowItem(kScanList, scans);
  CamWifiBlock block{};
  read_ = ReadBlock(*device, kCamWifi, &block, sizeof block, "CamWifiBlock");
  EnableIds({kApply}, read_);
  // The copy is taken even when the read failed; read_ keeps Apply from sending it.
  block_ = block;
  // Brought into range before it indexes the four radios, key lengths and keys below: a value of 7
  // becomes 0.
  if (block_.defkey >= 4) block_.defkey = 0;
  CheckDlgButton(kEnable, block_.enable ? BST_CHECKED : BST_UNCHECKED);
  if (CComboBox* box = ComboBox(*this, kMode)) box->SetCurSel(block_.mode >= 2 ? 0 : int(block_.mode));
  const int cp = vx::NarrowCodePage();
  SetDlgItemText(kSsid, ReadField(block_.ssid, sizeof block_.ssid, cp).text);
  // CheckDlgButton does not clear the other radios of a group, so the key checked by an earlier
  // Load is cleared first.
  for (int k = 0; k < 4; ++k) CheckDlgButton(kWifiKeyRadios[k], BST_UNCHECKED);
  CheckDlgButton(kWifiKeyRadios[block_.defkey], BST_CHECKED);
  const u32 bits = block_.key_bits[block_.defkey];
  // The reverse of kKeyFormats: keyformat 1 with bits 1 gives entry 1, keyformat 0 with bits 0
  // gives entry 2. A pair that matches none of the tests below stays at entry 3, 26 hex digits.
  int format = 3;
  if (block_.keyformat == 1 && bits <= 1)
    format = int(bits);
  else if (block_.keyformat == 0 && bits == 0)
    format = 2;
  if (CComboBox* box = ComboBox(*this, kKeyFormat)) box->SetCurSel(format);
  if (CComboBox* box = ComboBox(*this, kPskFormat)) box->SetCurSel(block_.keyformat == 1 ? 0 : 1);
  SetDlgItemText(kPsk, ReadField(block_.wpa_psk, sizeof block_.wpa_psk, cp).text);
  // The order matters: ShowEncryptionGroups reads the selection made here, and ShowKey reads the
  // key radio and format set above.
  SelectEncryption(block_.encrypt);
  ShowEncryptionGroups();
  ShowKey();
}

void CLumoSetNetWifiDlg::ShowEncryptionGroups() {
  ClearAuthentication(*this);
  const CComboBox* box = ComboBox(*this, kEncryption);
  const int sel = box ? box->GetCurSel() : -1;
  // With no encryption selected there is no radio to check, and Apply leaves encrypt and authtype
  // as the camera had them.
  if (sel < 0) return;
  const int value = int(box->GetItemData(sel));
  // The PSK format stays hidden: the camera keeps one key format for both.
  ShowSecurityRows(*this, value == 1, value >= 2, false);
  if (value == 1) {
    CheckDlgButton(block_.authtype != 0 ? kShared : kOpen, BST_CHECKED);
  } else if (value >= 2) {
    // The cipher comes from the camera's block, and a value that is not AES checks TKIP. A camera
    // set to WEP thus starts with TKIP when the operator picks WPA-PSK.
    const bool aes = block_.encrypt == kCamWpaAes || block_.encrypt == kCamWpa2Aes;
    CheckDlgButton(aes ? kAes : kTkip, BST_CHECKED);
  }
}

void CLumoSetNetWifiDlg::ShowKey() {
  const int format = KeyFormatIndex();
  if (format >= 0) {
    key_limit_ = kKeyFormats[format].length;
    if (auto* e = static_cast<CEdit*>(GetDlgItem(kKey))) e->SetLimitText(key_limit_);
  }
  const int key = CheckedKey();
  if (key < 0) return;
  // The text comes from block_, so choosing another key or format replaces what was typed but not
  // applied.
  std::u16string text =
      ReadField(block_.keys[key], sizeof block_.keys[key], vx::NarrowCodePage()).text;
  // The edit box's limit binds typing, not text set from code. A stored key of 26 digits shown
  // under the 10-digit format is cut to its first 10.
  if (format >= 0 && int(text.size()) > key_limit_) text.resize(std::size_t(key_limit_));
  SetDlgItemText(kKey, text);
}

void CLumoSetNetWifiDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  const std::u16string key = GetDlgItemText(kKey);
  const int format = KeyFormatIndex();
  const CWnd* key_edit = GetDlgItem(kKey);
  // The test applies while the key box is visible, so a leftover key does not block applying a
  // mode that has no use for it.
  if (key_edit && key_edit->IsWindowVisible() && format >= 2 && !IsHex(key)) {
    CDialog::ShowMessageBox(this, GetLangText(kWifiNotHex), u"", MB_OK);
    if (CWnd* w = GetDlgItem(kKey)) w->SetFocus();
    return;
  }
  // Works on a copy, so the keys not shown and settings without a selection go back as read, and
  // block_ stays right if the write fails.
  CamWifiBlock out = block_;
  out.enable = IsDlgButtonChecked(kEnable) == BST_CHECKED ? 1 : 0;
  if (const CComboBox* box = ComboBox(*this, kMode); box && box->GetCurSel() >= 0)
    out.mode = u32(box->GetCurSel());
  if (const CComboBox* box = ComboBox(*this, kEncryption); box && box->GetCurSel() >= 0) {
    // The list entry and this radio together make the camera's value: entry 2 with TKIP checked
    // gives kCamWpaTkip, without it kCamWpaAes. The PSK cases leave authtype alone.
    const bool tkip = IsDlgButtonChecked(kTkip) == BST_CHECKED;
    switch (box->GetItemData(box->GetCurSel())) {
      case 0:
        out.encrypt = kCamEncryptNone, out.authtype = 0;
        break;
      case 1:
        out.encrypt = kCamEncryptWep,
        out.authtype = IsDlgButtonChecked(kOpen) == BST_CHECKED ? 0 : 1;
        break;
      case 2:
        out.encrypt = tkip ? kCamWpaTkip : kCamWpaAes;
        break;
      default:
        out.encrypt = tkip ? kCamWpa2Tkip : kCamWpa2Aes;
        break;
    }
  }
  const int cp = vx::NarrowCodePage();
  WriteField(out.ssid, sizeof out.ssid, GetDlgItemText(kSsid), cp);
  // Must come before the lines below, which index by out.defkey. With the third radio checked,
  // key_bits[2] and keys[2] are written and the other three keys stay.
  if (const int k = CheckedKey(); k >= 0) out.defkey = u32(k);
  if (format >= 0) {
    out.keyformat = kKeyFormats[format].format;
    out.key_bits[out.defkey] = kKeyFormats[format].bits;
  }
  WriteField(out.keys[out.defkey], sizeof out.keys[out.defkey], key, cp);
  WriteField(out.wpa_psk, sizeof out.wpa_psk, GetDlgItemText(kPsk), cp);
  if (WriteBlock(*device, kCamWifi, &out, sizeof out)) block_ = out;
}

void CLumoSetNetWifiDlg::StartScan() {
  auto scanner = Scanner();
  if (!scanner) return;
  // Stays off until EndScan, so a second scan cannot be started from the button while one is
  // pending.
  EnableItem(kScan, false);
  ShowItem(kScanning, true);
  // Emptied together with the list, whose items carry indexes into rows_.
  rows_.clear();
  if (auto* list = static_cast<CListBox*>(GetDlgItem(kScanList))) list->ResetContent();
  // Held weakly, so a pending scan does not keep a removed device alive, and OnTimer can tell
  // whether it is still the one shown.
  scanned_ = scanner;
  Command(*scanner, kCamWifiScan);
  SetTimer(kScanTimer, kScanWaitMs);
}

void CLumoSetNetWifiDlg::OnTimer(uintptr_t id) {
  if (id != kScanTimer) {
    CLumoPage::OnTimer(id);
    return;
  }
  // A window timer repeats until killed; stopping it first makes it fire once for each scan.
  KillTimer(kScanTimer);
  // The device asked may be gone, or the sheet may show another one by now: no read then.
  auto scanner = Scanner();
  if (scanner && scanner == scanned_.lock()) {
    const int result = scanner->GetWifiScanResult(
        [this](const char* bssid, const char* ssid, u32 mode, u32 security) {
          AddScanRow(bssid, ssid, mode, security);
        });
    sheet_.CountRoundTrips(1);
    if (result != 0) NoteRead(ReadOutcome{result, 0, 1}, 0, "get_wifi_scan_result.cgi");
  }
  // Reached after a result, a failure or a change of device alike, so the Scan button comes back
  // in each case.
  EndScan();
}

void CLumoSetNetWifiDlg::EndScan() {
  scanned_.reset();
  ShowItem(kScanning, false);
  EnableItem(kScan, true);
}

void CLumoSetNetWifiDlg::AddScanRow(const char* bssid, const char* ssid, u32 mode, u32 security) {
  ScanRow row{Cut(bssid, 63), Cut(ssid, 31), mode, security};
  const int cp = vx::NarrowCodePage();
  // Text that cannot be decoded shows as a question mark, while the row keeps the bytes
  // themselves.
  std::u16string text = vx::DecodeText(row.ssid, cp).value_or(u"?") + u"(" +
                        vx::DecodeText(row.bssid, cp).value_or(u"?") + u") " +
                        (mode != 0 ? u"adhoc " : u"infra ");
  if (security == 0)
    text += GetLangText(kSecurityNone);
  else if (security == 1)
    text += u"WEP";
  else if (security <= 5)
    text += u"WPA/WPA2-PSK";
  else if (security == 6)
    text += u"WPA/WPA2";
  auto* list = static_cast<CListBox*>(GetDlgItem(kScanList));
  if (!list) return;
  // The size before the push is the index the row is about to get: the first item carries 0.
  // Pushing first would make each item point one row too far.
  list->SetItemData(list->AddString(text), LPARAM(rows_.size()));
  rows_.push_back(std::move(row));
}

void CLumoSetNetWifiDlg::OnScanRowSelected() {
  const auto* list = static_cast<const CListBox*>(GetDlgItem(kScanList));
  const int sel = list ? list->GetCurSel() : LB_ERR;
  if (sel < 0) return;
  const auto index = std::size_t(list->GetItemData(sel));
  if (index >= rows_.size()) return;
  const ScanRow& row = rows_[index];
  // A network with an authentication server (6) or of a kind the list lacks is not taken over.
  const int value = ListValueOf(row.security);
  if (value < 0) return;
  CheckDlgButton(kEnable, BST_CHECKED);
  SetDlgItemText(kSsid, vx::DecodeText(row.ssid, vx::NarrowCodePage()).value_or(u""));
  if (CComboBox* box = ComboBox(*this, kMode)) box->SetCurSel(row.mode != 0 ? 1 : 0);
  if (CComboBox* box = ComboBox(*this, kEncryption)) box->SetCurSel(value);
  // SetCurSel raises no CBN_SELCHANGE, so the dependent controls are updated by hand, after the
  // selection they read. The cipher and key they show come from block_, not from the scanned row.
  ShowEncryptionGroups();
  ShowKey();
}

BOOL CLumoSetNetWifiDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam), code = HIWORD(wparam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kApply:
        Apply();
        return TRUE;
      case kScan:
        StartScan();
        return TRUE;
      case kKey1:
      case kKey2:
      case kKey3:
      case kKey4:
        // ShowKey finds the clicked key through the checked radio, so the four ids can share this
        // case.
        ShowKey();
        return TRUE;
      default:
        break;
    }
  }
  if (code == CBN_SELCHANGE && id == kEncryption) {
    ShowEncryptionGroups();
    return TRUE;
  }
  if (code == CBN_SELCHANGE && id == kKeyFormat) {
    ShowKey();
    return TRUE;
  }
  if (code == LBN_SELCHANGE && id == kScanList) {
    OnScanRowSelected();
    return TRUE;
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
