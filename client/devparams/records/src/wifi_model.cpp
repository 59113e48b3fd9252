/*
 * Converts the Wi-Fi record to a view, checks an edit and writes it back over a copy of the loaded
 * record. StoreWifi compares the edit with the view shown earlier, so addresses and keys nobody
 * touched keep their exact bytes. The key format selects both the table a WEP key lives in and the
 * length it may have. ValidateWifi is a separate step that StoreWifi does not call.
 */
#include "devparams/wifi_model.h"

#include <cstdio>
#include <cstring>

#include "vx/code_page.h"

namespace devparams {

namespace {

// Rows are IP, mask, gateway and DNS, the same order as the address arrays of the view and the
// edit. The row must be 0 to 3.
char* AddressField(WifiRecord& r, int row) {
  char* rows[4] = {r.ip, r.mask, r.gateway, r.dns};
  return rows[row];
}

bool Unusable(u32 a) { return a == 0 || a == 0xFFFFFFFFu; }

// The slot of a key in the table of its format.
char* Slot(WifiRecord& r, int format, int key, std::size_t* width) {
  // Formats 1 and 3, with limits of 13 and 26 characters, use the wide table. Formats 0 and 2,
  // with 5 and 10, use the narrow one.
  const bool wide = format == 1 || format == 3;
  *width = wide ? sizeof r.wep128[0] : sizeof r.wep64[0];
  return wide ? r.wep128[key] : r.wep64[key];
}

}  // namespace

int WepKeyLimit(int format) {
  static constexpr int kLimits[4] = {5, 13, 10, 26};
  return format >= 0 && format < 4 ? kLimits[format] : 5;
}

std::u16string WepKey(const WifiRecord& record, int format, int key) {
  if (key < 0 || key > 3) return {};
  std::size_t width;
  // The cast only lets Slot serve reading as well. Nothing is written through the pointer.
  const char* slot = Slot(const_cast<WifiRecord&>(record), format, key, &width);
  FieldText t = ReadField(slot, width, vx::NarrowCodePage());
  const std::size_t limit = std::size_t(WepKeyLimit(format));
  // The slot can hold more than the format allows, so format 2 shows at most 10 characters.
  if (t.text.size() > limit) t.text.resize(limit);
  return t.text;
}

// Empty text passes, so an empty key is not reported as bad hex.
bool IsHexText(std::u16string_view text) {
  for (char16_t c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

std::vector<u32> EncryptionList(int mode) {
  if (mode == 0) return {kWifiOff, kWifiWep, kWifiWpaPsk, kWifiWpa2Psk};
  if (mode == 1) return {kWifiOff, kWifiWep, kWifiWpaNone};
  return {};
}

WifiView LoadWifi(const WifiRecord& r) {
  WifiView v;
  const int cp = vx::NarrowCodePage();
  v.on = r.on != 0;
  v.dhcp = r.dhcp != 0;
  // AddressField wants a record it may change, so the constant one is copied first.
  WifiRecord copy = r;
  for (int i = 0; i < 4; ++i) v.addresses[std::size_t(i)] = AddressOfText(AddressField(copy, i), 16);
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", r.mac[0], r.mac[1], r.mac[2],
                r.mac[3], r.mac[4], r.mac[5]);
  v.mac = vx::Utf8ToWide(mac);
  // Replaces a value outside the list by 0 and notes the original. A mode of 5 shows as 0 with the
  // note "Wi-Fi mode 5".
  auto bounded = [&v](u32 value, u32 count, const char16_t* what) {
    if (value < count) return int(value);
    v.notes.push_back({kNoteOutOfRange, std::u16string(what) + u" " + vx::Utf8ToWide(std::to_string(value))});
    return 0;
  };
  v.mode = bounded(r.mode, 2, u"Wi-Fi mode");
  v.key_format = bounded(r.wep_format, 4, u"key format");
  v.default_key = bounded(r.wep_default_key, 4, u"default key");
  v.psk_format = bounded(r.psk_format, 2, u"PSK format");
  if (r.encryption > kWifiWpaNone) v.notes.push_back({kNoteOutOfRange, u"encryption " + vx::Utf8ToWide(std::to_string(r.encryption))});
  v.ssid = ReadField(r.ssid, sizeof r.ssid, cp);
  v.psk = ReadField(r.psk, sizeof r.psk, cp);
  if (!v.ssid.terminated) v.notes.push_back({kNoteUnterminated, v.ssid.text});
  if (!v.ssid.clean) v.notes.push_back({kNoteBadText, v.ssid.text});
  return v;
}

// Addresses matter only without DHCP, and the DNS row is not checked. Keys are tested only while
// shown, so a hidden field cannot block the save.
WifiCheck ValidateWifi(const WifiEdit& e) {
  if (!e.dhcp) {
    if (Unusable(e.addresses[0])) return WifiCheck::kIp;
    if (Unusable(e.addresses[1])) return WifiCheck::kMask;
    if (Unusable(e.addresses[2])) return WifiCheck::kGateway;
  }
  if (e.psk_shown && e.psk_format == 1 && !IsHexText(e.psk)) return WifiCheck::kPskNotHex;
  if (e.key_shown && (e.key_format == 2 || e.key_format == 3) && !IsHexText(e.key)) return WifiCheck::kKeyNotHex;
  return WifiCheck::kValid;
}

WifiRecord StoreWifi(const WifiRecord& loaded, const WifiView& shown, const WifiEdit& e) {
  WifiRecord r = loaded;
  const int cp = vx::NarrowCodePage();
  r.on = e.on ? 1 : 0;
  r.dhcp = e.dhcp ? 1 : 0;
  if (!e.dhcp)
    for (int i = 0; i < 4; ++i)
      if (e.addresses[std::size_t(i)] != shown.addresses[std::size_t(i)])
        WriteAddress(AddressField(r, i), 16, e.addresses[std::size_t(i)]);
  r.mode = u32(e.mode);
  r.encryption = e.encryption;
  if (e.encryption == kWifiOff) r.authentication = 0;
  else if (e.authentication) r.authentication = *e.authentication;
  StoreField(r.ssid, sizeof r.ssid, shown.ssid, e.ssid, cp);
  r.wep_format = u32(e.key_format);
  if (e.default_key) r.wep_default_key = u32(*e.default_key);
  // Taken after the default key is updated, so the text goes to the newly chosen slot. An index
  // above 3 uses slot 0.
  const int key = int(r.wep_default_key <= 3 ? r.wep_default_key : 0);
  // Compares with the loaded key for the same format and slot, which leaves an unchanged key's
  // bytes alone.
  if (e.key != WepKey(loaded, e.key_format, key)) {
    std::size_t width;
    char* slot = Slot(r, e.key_format, key, &width);
    // A key of the slot's full length fills it without a terminator.
    if (auto bytes = vx::EncodeText(e.key, cp, width)) {
      // Reached only if the key could be encoded, otherwise the old key stays. Clearing first
      // removes the tail of a longer one.
      std::memset(slot, 0, width);
      std::memcpy(slot, bytes->data(), bytes->size());
    }
  }
  r.psk_format = u32(e.psk_format);
  if (e.psk != shown.psk.text) {
    // WriteField is given only 20 bytes, so the whole field is cleared beforehand.
    std::memset(r.psk, 0, sizeof r.psk);
    WriteField(r.psk, 20, e.psk, cp);
  }
  return r;
}

}  // namespace devparams
