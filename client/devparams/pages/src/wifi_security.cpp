/*
 * Builds the security part of a Wi-Fi tab and switches it between its WEP and WPA faces.
 * WifiSecurityRows returns template items for both sets, which occupy the same rows, so
 * ShowSecurityRows has to hide one set whenever it shows the other. The functions keep no state:
 * they work on the controls of the page they are given, found by the ids in WifiIds.
 */
#include "wifi_security.h"

#include "combo_boxes.h"

namespace devparams {

using namespace vx::ui;
using S = WifiIds;
using vx::u32;

namespace {

constexpr u32 kKeyFormatText[4] = {367, 368, 379, 380};
constexpr int kWepIds[] = {S::kWepGroup, S::kKeyFormatLabel, S::kKeyFormat, S::kKeyLabel, S::kKey,
                           S::kDefaultKeyLabel, S::kKey1, S::kKey2, S::kKey3, S::kKey4, S::kShowKey};
// The PSK format label and list are left out because ShowSecurityRows puts a further condition on
// them.
constexpr int kWpaIds[] = {S::kWpaGroup, S::kPskLabel, S::kPsk, S::kShowPsk};

void Show(CDialog& page, int id, bool on) {
  if (CWnd* w = page.GetDlgItem(id)) w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

}  // namespace

std::vector<DialogItem> WifiSecurityRows(int first_row, int group_width, bool show_boxes) {
  const u32 list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;
  // With first_row 10, row(0) is 1 + 11 * 10 = 111 and row(2) is 133.
  auto row = [first_row](int n) { return 1 + 11 * (first_row + n); };
  // An edit starts at x 84, so 58 units end at 142 and leave room for the check box at 144.
  const int key_width = show_boxes ? 58 : 88;
  std::vector<DialogItem> items = {
      GROUPBOX(u"WEP Settings", S::kWepGroup, 1, row(0) - 1, group_width, 1),
      LTEXT(u"Key Format", S::kKeyFormatLabel, 4, row(0) + 1, 78, 9),
      CONTROL(u"", S::kKeyFormat, u"ComboBox", list, 84, row(0), 88, 60),
      LTEXT(u"Default Key", S::kDefaultKeyLabel, 4, row(1) + 1, 78, 9),
      AUTORADIOBUTTON(u"1", S::kKey1, 84, row(1), 18, 9, WS_GROUP), AUTORADIOBUTTON(u"2", S::kKey2, 102, row(1), 18, 9),
      AUTORADIOBUTTON(u"3", S::kKey3, 120, row(1), 18, 9), AUTORADIOBUTTON(u"4", S::kKey4, 138, row(1), 18, 9),
      LTEXT(u"Encryption Key Content", S::kKeyLabel, 4, row(2) + 1, 78, 9),
      EDITTEXT(S::kKey, 84, row(2), key_width, 10, ES_AUTOHSCROLL | ES_PASSWORD)};
  if (show_boxes) items.push_back(AUTOCHECKBOX(u"Show", S::kShowKey, 144, row(2), 30, 9));
  // These reuse row(0) and row(1), on top of the WEP rows.
  items.insert(items.end(),
               {GROUPBOX(u"WPA Settings", S::kWpaGroup, 1, row(0) - 1, group_width, 1),
                LTEXT(u"PSK Format", S::kPskFormatLabel, 4, row(0) + 1, 78, 9),
                CONTROL(u"", S::kPskFormat, u"ComboBox", list, 84, row(0), 88, 60),
                LTEXT(u"PSK Encryption Key", S::kPskLabel, 4, row(1) + 1, 78, 9),
                EDITTEXT(S::kPsk, 84, row(1), key_width, 10, ES_AUTOHSCROLL | ES_PASSWORD)});
  if (show_boxes) items.push_back(AUTOCHECKBOX(u"Show", S::kShowPsk, 144, row(1), 30, 9));
  return items;
}

void FillKeyFormats(CDialog& page) { RefillTexts(ComboBox(page, S::kKeyFormat), kKeyFormatText); }

// The list index is what callers use as the format: 0 for a passphrase, 1 for hex. AddString
// appends, so call this once per created page.
void FillPskFormats(CDialog& page) {
  if (CComboBox* box = ComboBox(page, S::kPskFormat)) {
    box->AddString(u"Passphrase");
    box->AddString(u"Hex");
  }
}

void ShowSecurityRows(CDialog& page, bool wep, bool wpa, bool psk_format) {
  Show(page, S::kAuthLabel, wep || wpa);
  for (int id : {int(S::kOpen), int(S::kShared), int(S::kAuto)}) Show(page, id, wep);
  for (int id : {int(S::kTkip), int(S::kAes)}) Show(page, id, wpa);
  for (int id : kWepIds) Show(page, id, wep);
  for (int id : kWpaIds) Show(page, id, wpa);
  for (int id : {int(S::kPskFormatLabel), int(S::kPskFormat)}) Show(page, id, wpa && psk_format);
}

void ClearAuthentication(CDialog& page) {
  for (int id : {int(S::kOpen), int(S::kShared), int(S::kAuto), int(S::kTkip), int(S::kAes)})
    page.CheckDlgButton(id, BST_UNCHECKED);
}

}  // namespace devparams
