/*
 * Maps a record code to the byte size of its camera block and to the named fields inside it, each
 * with an offset and a width. Records() pairs the field tables with codes and sizes, and All_()
 * turns them once, on first use, into the lists that CamFields and CamBlockSize look up.
 * TakeAbsentFields walks such a list over a block to find the fields a read left unfilled. The
 * first lookup must come after the namespace-scope tables here are constructed, because it copies
 * them for good.
 */
#include "devparams/cam_fields.h"

#include <cstring>
#include <map>

namespace devparams {

namespace {

struct Place {
  std::size_t offset, width;
};
using Table = std::map<std::string, Place>;

#define VX_FIELD(name, type, member) {name, {offsetof(type, member), sizeof(type::member)}}
#define VX_FIELD_AT(name, type, member, width) {name, {offsetof(type, member), width}}

// Rebases a block's table to where the block sits in a larger record: with base 100, a field at 8
// comes out at 108, its width unchanged.
Table Shift(const Table& t, std::size_t base) {
  Table out;
  for (const auto& [name, p] : t) out[name] = {p.offset + base, p.width};
  return out;
}
// map::insert keeps the entry already there, so for a name found in both tables the earlier place
// wins and the later one is dropped without notice.
void Merge(Table& into, const Table& more) { into.insert(more.begin(), more.end()); }

// Names count from 1 and entries from 0: user1_name lies in entry 0, user2_name one
// sizeof(CamUserEntry) further on. The widths are plain numbers and have to be kept in step with
// the struct by hand.
Table Users() {
  Table t;
  for (int i = 0; i < kCamUsers; ++i) {
    const std::size_t base = std::size_t(i) * sizeof(CamUserEntry);
    const std::string n = std::to_string(i + 1);
    t["user" + n + "_name"] = {base + offsetof(CamUserEntry, name), 32};
    t["user" + n + "_pwd"] = {base + offsetof(CamUserEntry, password), 32};
    t["user" + n + "_pri"] = {base + offsetof(CamUserEntry, group), 4};
  }
  return t;
}
// Numbering starts at 2, so entry 0 gives dev2_alias and entry 7 gives dev9_alias. The loop's 8
// has to match the 8 in the size of record 0x1006.
Table Devices() {
  Table t;
  for (int i = 0; i < 8; ++i) {
    const std::size_t base = std::size_t(i) * sizeof(CamOtherDevice);
    const std::string n = "dev" + std::to_string(i + 2) + "_";
    t[n + "alias"] = {base + offsetof(CamOtherDevice, alias), 32};
    t[n + "host"] = {base + offsetof(CamOtherDevice, host), 64};
    t[n + "port"] = {base + offsetof(CamOtherDevice, port), 4};
    t[n + "user"] = {base + offsetof(CamOtherDevice, user), 128};
    t[n + "pwd"] = {base + offsetof(CamOtherDevice, password), 128};
  }
  return t;
}
const Table kDateTime = {VX_FIELD("now", CamDateTimeBlock, now), VX_FIELD("tz", CamDateTimeBlock, tz),
                         VX_FIELD("ntp_enable", CamDateTimeBlock, ntp_enable),
                         VX_FIELD("ntp_svr", CamDateTimeBlock, ntp_svr)};
const Table kNetwork = {VX_FIELD("ip", CamNetworkBlock, ip), VX_FIELD("mask", CamNetworkBlock, mask),
                        VX_FIELD("gateway", CamNetworkBlock, gateway),
                        VX_FIELD("dns", CamNetworkBlock, dns), VX_FIELD("port", CamNetworkBlock, port)};
Table Wifi() {
  Table t = {VX_FIELD("wifi_enable", CamWifiBlock, enable), VX_FIELD("wifi_ssid", CamWifiBlock, ssid),
             VX_FIELD("wifi_channel", CamWifiBlock, channel), VX_FIELD("wifi_mode", CamWifiBlock, mode),
             VX_FIELD("wifi_encrypt", CamWifiBlock, encrypt),
             VX_FIELD("wifi_authtype", CamWifiBlock, authtype),
             VX_FIELD("wifi_keyformat", CamWifiBlock, keyformat),
             VX_FIELD("wifi_defkey", CamWifiBlock, defkey),
             VX_FIELD("wifi_wpa_psk", CamWifiBlock, wpa_psk)};
  // keys and key_bits are parallel arrays joined only by the index: for k = 1, wifi_key2 sits 32
  // bytes into keys and wifi_key2_bits 4 bytes into key_bits.
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string n = "wifi_key" + std::to_string(k + 1);
    t[n] = {offsetof(CamWifiBlock, keys) + 32 * k, 32};
    t[n + "_bits"] = {offsetof(CamWifiBlock, key_bits) + 4 * k, 4};
  }
  return t;
}
const Table kPppoe = {VX_FIELD("pppoe_enable", CamPppoeBlock, enable),
                      VX_FIELD("pppoe_user", CamPppoeBlock, user),
                      VX_FIELD("pppoe_pwd", CamPppoeBlock, password),
                      VX_FIELD("pppoe_mail_ip", CamPppoeBlock, mail_ip)};
const Table kDdns = {VX_FIELD("ddns_service", CamDdnsBlock, service), VX_FIELD("ddns_user", CamDdnsBlock, user),
                     VX_FIELD("ddns_pwd", CamDdnsBlock, password), VX_FIELD("ddns_host", CamDdnsBlock, host),
                     VX_FIELD("ddns_proxy_svr", CamDdnsBlock, proxy_svr),
                     VX_FIELD("ddns_proxy_port", CamDdnsBlock, proxy_port),
                     VX_FIELD("ddns_restart_dyndns", CamDdnsBlock, restart_dyndns)};
Table Mail() {
  Table t = {VX_FIELD("mail_svr", CamMailBlock, server), VX_FIELD("mail_port", CamMailBlock, port),
             VX_FIELD("mail_user", CamMailBlock, user), VX_FIELD("mail_pwd", CamMailBlock, password),
             VX_FIELD("mail_sender", CamMailBlock, sender), VX_FIELD("mail_inet_ip", CamMailBlock, inet_ip)};
  for (std::size_t k = 0; k < 4; ++k)
    t["mail_receiver" + std::to_string(k + 1)] = {offsetof(CamMailBlock, receivers) + 64 * k, 64};
  return t;
}
const Table kFtp = {VX_FIELD("ftp_svr", CamFtpBlock, server), VX_FIELD("ftp_port", CamFtpBlock, port),
                    VX_FIELD("ftp_user", CamFtpBlock, user), VX_FIELD("ftp_pwd", CamFtpBlock, password),
                    VX_FIELD("ftp_dir", CamFtpBlock, folder), VX_FIELD("ftp_mode", CamFtpBlock, mode),
                    VX_FIELD("ftp_upload_interval", CamFtpBlock, upload_interval)};
Table Alarm() {
  Table t = {VX_FIELD("alarm_motion_armed", CamAlarmBlock, motion_armed),
             VX_FIELD("alarm_motion_sensitivity", CamAlarmBlock, motion_sensitivity),
             VX_FIELD("alarm_input_armed", CamAlarmBlock, input_armed),
             VX_FIELD("alarm_ioin_level", CamAlarmBlock, input_level),
             VX_FIELD("alarm_iolinkage", CamAlarmBlock, output_linkage),
             VX_FIELD("alarm_ioout_level", CamAlarmBlock, output_level),
             VX_FIELD("alarm_mail", CamAlarmBlock, mail),
             VX_FIELD("alarm_upload_interval", CamAlarmBlock, upload_interval),
             VX_FIELD("alarm_schedule_enable", CamAlarmBlock, schedule_enable)};
  const char* days[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // The schedule is three 4-byte words a day, with the days in the order of the array above. For
  // alarm_schedule_tue_1, d = 2 and i = 1 give 4 * (3 * 2 + 1) = 28 bytes in. Reordering the array
  // would attach the names to other days' words.
  for (std::size_t d = 0; d < 7; ++d)
    for (std::size_t i = 0; i < 3; ++i)
      t[std::string("alarm_schedule_") + days[d] + "_" + std::to_string(i)] = {
          offsetof(CamAlarmBlock, schedule) + 4 * (3 * d + i), 4};
  return t;
}
const Table kMisc = {VX_FIELD("ptz_center_onstart", CamMiscBlock, center_onstart),
                     VX_FIELD("ptz_patrol_rate", CamMiscBlock, patrol_rate),
                     VX_FIELD("ptz_patrol_up_rate", CamMiscBlock, up_rate),
                     VX_FIELD("ptz_patrol_down_rate", CamMiscBlock, down_rate),
                     VX_FIELD("ptz_patrol_left_rate", CamMiscBlock, left_rate),
                     VX_FIELD("ptz_patrol_right_rate", CamMiscBlock, right_rate)};
const Table kStatus = {VX_FIELD("id", CamStatusBlock, id), VX_FIELD("sys_ver", CamStatusBlock, sys_ver),
                       VX_FIELD("app_ver", CamStatusBlock, app_ver), VX_FIELD("alias", CamStatusBlock, alias),
                       VX_FIELD("now", CamStatusBlock, now), VX_FIELD("tz", CamStatusBlock, tz),
                       VX_FIELD("alarm_status", CamStatusBlock, alarm_status),
                       VX_FIELD("ddns_status", CamStatusBlock, ddns_status),
                       VX_FIELD("ddns_host", CamStatusBlock, ddns_host),
                       VX_FIELD("oray_type", CamStatusBlock, oray_type),
                       VX_FIELD("upnp_status", CamStatusBlock, upnp_status)};
const Table kVideo = {VX_FIELD("resolution", CamVideoBlock, resolution),
                      VX_FIELD("brightness", CamVideoBlock, brightness),
                      VX_FIELD("contrast", CamVideoBlock, contrast), VX_FIELD("mode", CamVideoBlock, mode),
                      VX_FIELD("flip", CamVideoBlock, flip)};

Table All() {
  // kDateTime goes in unshifted, which holds only while CamParamsBlock starts with the date-time
  // fields. The other blocks are shifted to their own offsets, so their tables also serve the
  // stand-alone records.
  Table t = kDateTime;
  Merge(t, Shift(Users(), offsetof(CamParamsBlock, users)));
  Merge(t, Shift(Devices(), offsetof(CamParamsBlock, devices)));
  Merge(t, Shift(kNetwork, offsetof(CamParamsBlock, network)));
  Merge(t, Shift(Wifi(), offsetof(CamParamsBlock, wifi)));
  Merge(t, Shift(kPppoe, offsetof(CamParamsBlock, pppoe)));
  t["upnp_enable"] = {offsetof(CamParamsBlock, upnp_enable), 4};
  Merge(t, Shift(kDdns, offsetof(CamParamsBlock, ddns)));
  Merge(t, Shift(Mail(), offsetof(CamParamsBlock, mail)));
  Merge(t, Shift(kFtp, offsetof(CamParamsBlock, ftp)));
  Merge(t, Shift(Alarm(), offsetof(CamParamsBlock, alarm)));
  t["decoder_baud"] = {offsetof(CamParamsBlock, decoder_baud), 4};
  return t;
}

// code: (record size, field table).
std::map<int, std::pair<std::size_t, Table>> Records() {
  // Each size has to cover all fields of the table beside it. Records of a single value give size
  // and place as plain numbers, such as 4 bytes at offset 0 for upnp_enable. An entry here is all
  // the lookups need to know a new record.
  return {{kCamStatus, {sizeof(CamStatusBlock), kStatus}},
          {kCamAllParams, {sizeof(CamParamsBlock), All()}},
          {kCamAlias, {32, {{"alias", {0, 32}}}}},
          {kCamDateTime, {sizeof(CamDateTimeBlock), kDateTime}},
          {kCamUsersCode, {sizeof(CamUserTable), Users()}},
          {0x1006, {8 * sizeof(CamOtherDevice), Devices()}},
          {kCamNetwork, {sizeof(CamNetworkBlock), kNetwork}},
          {kCamWifi, {sizeof(CamWifiBlock), Wifi()}},
          {kCamPppoe, {sizeof(CamPppoeBlock), kPppoe}},
          {0x100A, {4, {{"upnp_enable", {0, 4}}}}},
          {kCamDdns, {sizeof(CamDdnsBlock), kDdns}},
          {kCamMail, {sizeof(CamMailBlock), Mail()}},
          {kCamFtp, {sizeof(CamFtpBlock), kFtp}},
          {kCamAlarm, {sizeof(CamAlarmBlock), Alarm()}},
          {kCamMisc, {sizeof(CamMiscBlock), kMisc}},
          {kCamBaud, {4, {{"decoder_baud", {0, 4}}}}},
          {kCamVideo, {sizeof(CamVideoBlock), kVideo}}};
}

// Flattens a table in map order, so the list runs by name and not by offset: dns, gateway, ip,
// mask, port for the network record.
std::vector<CamField> Listed(const Table& t) {
  std::vector<CamField> out;
  for (const auto& [name, p] : t) out.push_back({name, p.offset, p.width});
  return out;
}

const std::map<vx::u32, std::pair<std::size_t, std::vector<CamField>>>& All_() {
  // Runs once, at the first call, and concurrent first callers wait for it. Nothing changes the
  // map afterwards, so references into it hold until the program's statics are destroyed.
  static const auto all = [] {
    std::map<vx::u32, std::pair<std::size_t, std::vector<CamField>>> out;
    for (const auto& [code, r] : Records()) out[vx::u32(code)] = {r.first, Listed(r.second)};
    return out;
  }();
  return all;
}

}  // namespace

// An unknown code yields a reference to a static empty list, so callers can loop over the result
// without testing the code first.
const std::vector<CamField>& CamFields(vx::u32 code) {
  static const std::vector<CamField> none;
  auto it = All_().find(code);
  return it == All_().end() ? none : it->second.second;
}

std::size_t CamBlockSize(vx::u32 code) {
  auto it = All_().find(code);
  return it == All_().end() ? 0 : it->second.first;
}

// Zeroes each field that still consists wholly of the fill byte and returns the names, in name
// order. The caller has to fill the block with kCamUnfilled before reading into it, or absent
// fields cannot be told from sent ones. An unknown code leaves the block alone and gives an empty
// list.
std::vector<std::string> TakeAbsentFields(vx::u32 code, void* block, std::size_t size) {
  std::vector<std::string> absent;
  auto* bytes = static_cast<vx::u8*>(block);
  for (const CamField& f : CamFields(code)) {
    // A field that runs past size is neither examined nor cleared, even if it starts inside: with
    // size 30, a field at 28 of width 4 is passed over.
    if (f.offset + f.width > size) continue;
    bool unfilled = true;
    // One byte that differs from the fill is enough to count the field as sent, and the scan stops
    // there.
    for (std::size_t i = 0; i < f.width && unfilled; ++i) unfilled = bytes[f.offset + i] == kCamUnfilled;
    if (!unfilled) continue;
    // Clearing comes before the name test below, so the two fields named there lose the fill byte
    // as well.
    std::memset(bytes + f.offset, 0, f.width);
    // The camera takes these in a write and never tells them: their absence is no news.
    if (f.name == "pppoe_mail_ip" || f.name == "ddns_restart_dyndns") continue;
    absent.push_back(f.name);
  }
  return absent;
}

}  // namespace devparams
