// What both families' Wi-Fi tabs share: the ids of the security controls (each tab takes them
// into its own scope), the WEP and WPA rows of the template, the list texts and which rows show
// for the chosen security.
#pragma once

#include <span>
#include <vector>

#include "vx/types.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/dialog.h"

namespace devparams {

struct WifiIds {
  enum Id : int {
    kAuthLabel = 416, kOpen = 398, kShared = 458, kAuto = 1575, kTkip = 459, kAes = 460,
    kWepGroup = 456, kKeyFormatLabel = 433, kKeyFormat = 434, kKeyLabel = 444, kKey = 445,
    kDefaultKeyLabel = 464, kKey1 = 399, kKey2 = 461, kKey3 = 462, kKey4 = 463,
    kWpaGroup = 457, kPskFormatLabel = 431, kPskFormat = 432, kPskLabel = 436, kPsk = 437,
    kShowKey = 1601, kShowPsk = 1602,
  };
};
inline constexpr int kWifiKeyRadios[4] = {WifiIds::kKey1, WifiIds::kKey2, WifiIds::kKey3, WifiIds::kKey4};

// The encryption list's texts by value (off, WEP, WPA-PSK, WPA2-PSK, WPA-None).
inline constexpr vx::u32 kWifiEncryptionText[5] = {402, 403, 404, 405, 406};
// The message of a key that should be hex and is not.
inline constexpr vx::u32 kWifiNotHex = 407;

// The WEP rows and, over them, the WPA rows, from row first_row (11 units a row) in groups
// width wide. show_boxes: a "Show" check box beside each key, which narrows the key edits.
std::vector<vx::ui::DialogItem> WifiSecurityRows(int first_row, int group_width, bool show_boxes);

// The key format and PSK format lists (the key formats in the chosen language).
void FillKeyFormats(vx::ui::CDialog& page);
void FillPskFormats(vx::ui::CDialog& page);

// Shows the rows of the chosen security, hides the other's: WEP's authentication and key rows,
// or WPA's cipher and pre-shared key rows (its format row only with psk_format).
void ShowSecurityRows(vx::ui::CDialog& page, bool wep, bool wpa, bool psk_format);
// Clears the authentication and cipher radios.
void ClearAuthentication(vx::ui::CDialog& page);

}  // namespace devparams
