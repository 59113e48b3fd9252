// The Wi-Fi tab's record as values, without the window toolkit: what the tab shows of each
// field (stored values out of range shown as the tab maps them, with a note), the checks before
// Apply and the record Apply sends.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devparams/fields.h"
#include "devparams/records.h"
#include "devparams/system_model.h"

namespace devparams {

enum WifiEncryption : u32 { kWifiOff = 0, kWifiWep = 1, kWifiWpaPsk = 2, kWifiWpa2Psk = 3, kWifiWpaNone = 4 };

struct WifiView {
  bool on = false, dhcp = false;
  std::array<u32, 4> addresses{};  // IP, mask, gateway, DNS in host order
  std::u16string mac;
  int mode = 0;          // 0 infrastructure, 1 ad-hoc
  int key_format = 0;    // 0 .. 3
  int default_key = 0;   // 0 .. 3
  int psk_format = 0;    // 0 passphrase, 1 hex
  FieldText ssid, psk;
  std::vector<Note> notes;
};
WifiView LoadWifi(const WifiRecord& record);

// The characters a key of the format holds: 5, 13, 10, 26.
int WepKeyLimit(int format);
// The stored key of the number (0 .. 3) in the table of the format, bounded by its slot (a full
// slot has no terminator) and cut to the format's limit.
std::u16string WepKey(const WifiRecord& record, int format, int key);
// Every character is 0-9, A-F or a-f (an empty text too).
bool IsHexText(std::u16string_view text);

// The entries of the encryption list of a mode; empty for another mode.
std::vector<u32> EncryptionList(int mode);

struct WifiEdit {
  bool on = false, dhcp = false;
  std::array<u32, 4> addresses{};
  int mode = 0;
  u32 encryption = 0;
  std::optional<u32> authentication;  // the first checked radio's value; none keeps the field
  std::u16string ssid;
  int key_format = 0;
  std::optional<int> default_key;  // the first checked key radio; none keeps the field
  std::u16string key;              // the key edit's text
  bool key_shown = false;          // the key edit is visible
  int psk_format = 0;
  std::u16string psk;
  bool psk_shown = false;
};

enum class WifiCheck { kValid, kIp, kMask, kGateway, kPskNotHex, kKeyNotHex };
WifiCheck ValidateWifi(const WifiEdit& edit);

// The record to send: the loaded record with the edits; texts and the key left as shown keep
// their bytes; the other seven key slots go back as loaded.
WifiRecord StoreWifi(const WifiRecord& loaded, const WifiView& shown, const WifiEdit& edit);

}  // namespace devparams
