/*
 * Translates between the camera's "name=value;" replies, its CGI queries and the fixed parameter
 * blocks. A single set of field tables, built on first use and constant afterwards, serves both
 * directions. For a GET, GetPage and GetBlock choose the page and the table, ReplyPairs indexes
 * the reply body, and FillBlock looks up each field's name and has StoreValue convert the text in
 * place. For a SET, BuildSetQuery walks the same tables in query order and encodes the block's
 * values. ReplyPairs keeps views into the reply text, so that text must outlive it and the values
 * it returns.
 */
#include "camparams/params.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "camtext/camtext.h"

namespace lumo {
namespace {

using vx::i32;
using vx::u32;

// Names longer than this are not indexed, and longer values are cut.
constexpr std::size_t kMaxPairText = 1023;  // longest name or value the camera's pairs use

// One row of a block's table. pos: place in the SET query (1-based), 0: not sent.
struct Row {
  // Relative to one entry when the block is an array; AddRows adds the entry's own position.
  u32 offset;
  u32 width;
  FieldKind kind;
  // get and set are printf patterns or null. Null means the field takes no part in that direction.
  const char* get;
  const char* set;
  int pos;
};

constexpr FieldKind I = FieldKind::kInt;
constexpr FieldKind T = FieldKind::kText;

// The pattern may hold at most one %d; without one the number is ignored, so plain names pass
// through unchanged. Results are cut at 127 characters.
std::string Printf(const char* pattern, int number) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, number);
  return buf;
}

// Rows to fields in SET order (fields not sent last), numbered with %d when count > 1, shifted
// by base bytes.
void AddRows(BlockSpec& spec, std::initializer_list<Row> rows, u32 base = 0, int count = 1,
             u32 stride = 0, int first_number = 0) {
  // Position 0 sorts as INT_MAX and so goes last, and the stable sort leaves such rows in the
  // order written. In the mail table inet_ip is the last row but has position 5, so it is sent
  // between pwd and sender.
  std::vector<Row> sorted(rows);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
    return (a.pos ? a.pos : INT_MAX) < (b.pos ? b.pos : INT_MAX);
  });
  for (int k = 0; k < count; ++k) {
    for (const Row& r : sorted) {
      // For users, k = 2 gives number 3 and shifts the offsets by 2 x 68 = 136, so "user%d_pwd"
      // becomes user3_pwd at byte 168.
      const int number = first_number + k;
      spec.fields.push_back({base + k * stride + r.offset, r.width, r.kind,
                             r.get ? Printf(r.get, number) : std::string(),
                             r.set && r.pos ? Printf(r.set, number) : std::string()});
    }
  }
}

// Appends another block's fields at an offset (the record of all parameters).
void AddBlock(BlockSpec& spec, const BlockSpec& part, u32 base) {
  // Copies each field so that the shift leaves the source table alone; that table still serves its
  // own code. The password of user 1 is at 32 in the users block and at 76 + 32 = 108 in the full
  // record.
  for (ParamField f : part.fields) {
    f.offset += base;
    spec.fields.push_back(std::move(f));
  }
}

// The tables are filled in the constructor, and "all" has to come last because it copies the
// finished tables of the others.
struct Specs {
  BlockSpec status, alias, datetime, users, devices, network, wifi, pppoe, upnp, ddns, mail, ftp,
      alarm, misc, decoder, control, image, ptz, all;

  Specs() {
    status.size = sizeof(CamStatusBlock);
    AddRows(status, {{0, 32, T, "id", nullptr, 0},
                     {32, 16, T, "sys_ver", nullptr, 0},
                     {48, 16, T, "app_ver", nullptr, 0},
                     {64, 32, FieldKind::kAlias, "alias", nullptr, 0},
                     {96, 4, I, "now", nullptr, 0},
                     {100, 4, I, "tz", nullptr, 0},
                     {104, 4, I, "alarm_status", nullptr, 0},
                     {108, 4, I, "ddns_status", nullptr, 0},
                     {112, 256, T, "ddns_host", nullptr, 0},
                     {368, 4, I, "oray_type", nullptr, 0},
                     {372, 4, I, "upnp_status", nullptr, 0}});

    alias.size = sizeof(CamAliasBlock);
    // No reply name here: the alias is read through the status table.
    AddRows(alias, {{0, 32, FieldKind::kAlias, nullptr, "alias", 1}});

    datetime.size = sizeof(CamDateTimeBlock);
    // The query order differs from the block's: ntp_svr, tz, ntp_enable, now.
    AddRows(datetime, {{0, 4, I, "now", "now", 4},
                       {4, 4, I, "tz", "tz", 2},
                       {8, 4, I, "ntp_enable", "ntp_enable", 3},
                       {12, 64, T, "ntp_svr", "ntp_svr", 1}});

    users.size = 8 * sizeof(CamUserEntry);
    AddRows(users,
            {{0, 32, T, "user%d_name", "user%d", 1},
             {32, 32, T, "user%d_pwd", "pwd%d", 2},
             {64, 4, I, "user%d_pri", "pri%d", 3}},
            0, 8, sizeof(CamUserEntry), 1);

    devices.size = 8 * sizeof(CamDeviceEntry);
    // Numbering starts at 2, so the eight entries are dev2 to dev9.
    AddRows(devices,
            {{0, 32, T, "dev%d_alias", "dev%d_alias", 1},
             {32, 64, T, "dev%d_host", "dev%d_host", 2},
             {96, 4, I, "dev%d_port", "dev%d_port", 3},
             {100, 128, T, "dev%d_user", "dev%d_user", 4},
             {228, 128, T, "dev%d_pwd", "dev%d_pwd", 5}},
            0, 8, sizeof(CamDeviceEntry), 2);

    network.size = sizeof(CamNetworkBlock);
    AddRows(network, {{0, 16, T, "ip", "ip", 1},
                      {16, 16, T, "mask", "mask", 2},
                      {32, 16, T, "gateway", "gateway", 3},
                      {48, 16, T, "dns", "dns", 4},
                      {64, 4, I, "port", "port", 5}});

    wifi.size = sizeof(CamWifiBlock);
    // Offsets follow the block, while the last column sets the query order: encrypt, defkey and
    // the four keys follow ssid, and channel and mode come just before wpa_psk.
    AddRows(wifi, {{0, 4, I, "wifi_enable", "enable", 1},
                   {4, 40, T, "wifi_ssid", "ssid", 2},
                   {44, 4, I, "wifi_channel", "channel", 15},
                   {48, 4, I, "wifi_mode", "mode", 16},
                   {52, 4, I, "wifi_encrypt", "encrypt", 3},
                   {56, 4, I, "wifi_authtype", "authtype", 9},
                   {60, 4, I, "wifi_keyformat", "keyformat", 10},
                   {64, 4, I, "wifi_defkey", "defkey", 4},
                   {68, 32, T, "wifi_key1", "key1", 5},
                   {100, 32, T, "wifi_key2", "key2", 6},
                   {132, 32, T, "wifi_key3", "key3", 7},
                   {164, 32, T, "wifi_key4", "key4", 8},
                   {196, 4, I, "wifi_key1_bits", "key1_bits", 11},
                   {200, 4, I, "wifi_key2_bits", "key2_bits", 12},
                   {204, 4, I, "wifi_key3_bits", "key3_bits", 13},
                   {208, 4, I, "wifi_key4_bits", "key4_bits", 14},
                   {212, 64, T, "wifi_wpa_psk", "wpa_psk", 17}});

    pppoe.size = sizeof(CamPppoeBlock);
    AddRows(pppoe, {{0, 4, I, "pppoe_enable", "enable", 1},
                    {4, 64, T, "pppoe_user", "user", 2},
                    {68, 64, T, "pppoe_pwd", "pwd", 3},
                    {132, 4, I, nullptr, "mail_ip", 4}});

    upnp.size = sizeof(CamUpnpBlock);
    AddRows(upnp, {{0, 4, I, "upnp_enable", "enable", 1}});

    ddns.size = sizeof(CamDdnsBlock);
    AddRows(ddns, {{0, 4, I, "ddns_service", "service", 1},
                   {4, 64, T, "ddns_user", "user", 2},
                   {68, 64, T, "ddns_pwd", "pwd", 3},
                   {132, 64, T, "ddns_host", "host", 4},
                   {196, 64, T, "ddns_proxy_svr", "proxy_svr", 5},
                   {260, 4, I, "ddns_proxy_port", "proxy_port", 6},
                   {264, 4, I, nullptr, "restart_dyndns", 7}});

    mail.size = sizeof(CamMailBlock);
    AddRows(mail, {{0, 64, T, "mail_svr", "svr", 1},
                   {64, 4, I, "mail_port", "port", 2},
                   {68, 64, T, "mail_user", "user", 3},
                   {132, 64, T, "mail_pwd", "pwd", 4},
                   {196, 64, T, "mail_sender", "sender", 6},
                   {260, 64, T, "mail_receiver1", "receiver1", 7},
                   {324, 64, T, "mail_receiver2", "receiver2", 8},
                   {388, 64, T, "mail_receiver3", "receiver3", 9},
                   {452, 64, T, "mail_receiver4", "receiver4", 10},
                   {516, 4, I, "mail_inet_ip", "mail_inet_ip", 5}});

    ftp.size = sizeof(CamFtpBlock);
    // mode is sent before dir, the reverse of their order in the block.
    AddRows(ftp, {{0, 64, T, "ftp_svr", "svr", 1},
                  {64, 4, I, "ftp_port", "port", 2},
                  {68, 64, T, "ftp_user", "user", 3},
                  {132, 64, T, "ftp_pwd", "pwd", 4},
                  {196, 64, T, "ftp_dir", "dir", 6},
                  {260, 4, I, "ftp_mode", "mode", 5},
                  {264, 4, I, "ftp_upload_interval", "upload_interval", 7}});

    alarm.size = sizeof(CamAlarmBlock);
    AddRows(alarm, {{0, 4, I, "alarm_motion_armed", "motion_armed", 1},
                    {4, 4, I, "alarm_motion_sensitivity", "motion_sensitivity", 2},
                    {8, 4, I, "alarm_input_armed", "input_armed", 3},
                    {12, 4, I, "alarm_ioin_level", "ioin_level", 4},
                    {16, 4, I, "alarm_iolinkage", "iolinkage", 6},
                    {20, 4, I, "alarm_ioout_level", "ioout_level", 5},
                    {24, 4, I, "alarm_mail", "mail", 7},
                    {28, 4, I, "alarm_upload_interval", "upload_interval", 8},
                    {32, 4, I, "alarm_schedule_enable", "schedule_enable", 9}});
    static constexpr const char* kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    // The 21 schedule words are appended after the nine sorted rows, so they close the query,
    // running from sun_0 to sat_2. The last is at 36 + (3 x 6 + 2) x 4 = 116 and ends exactly at
    // the block's 120 bytes.
    for (int day = 0; day < 7; ++day) {
      for (int i = 0; i < 3; ++i) {
        const std::string suffix = std::string(kDays[day]) + "_" + std::to_string(i);
        alarm.fields.push_back({static_cast<u32>(36 + (3 * day + i) * 4), 4, I,
                                "alarm_schedule_" + suffix, "schedule_" + suffix});
      }
    }

    misc.size = sizeof(CamPtzMiscBlock);
    AddRows(misc, {{0, 4, I, "ptz_center_onstart", "ptz_center_onstart", 1},
                   {4, 4, I, "ptz_patrol_rate", "ptz_patrol_rate", 2},
                   {8, 4, I, "ptz_patrol_up_rate", "ptz_patrol_up_rate", 3},
                   {12, 4, I, "ptz_patrol_down_rate", "ptz_patrol_down_rate", 4},
                   {16, 4, I, "ptz_patrol_left_rate", "ptz_patrol_left_rate", 5},
                   {20, 4, I, "ptz_patrol_right_rate", "ptz_patrol_right_rate", 6}});

    decoder.size = sizeof(CamDecoderBlock);
    AddRows(decoder, {{0, 4, I, "decoder_baud", "baud", 1}});

    control.size = sizeof(CamControlBlock);
    AddRows(control, {{0, 4, I, nullptr, "param", 1}, {4, 4, I, nullptr, "value", 2}});

    image.size = sizeof(CamImageBlock);
    // Offset 16 has no row, so a fill leaves that word as the caller had it.
    AddRows(image, {{0, 4, I, "resolution", nullptr, 0},
                    {4, 4, I, "brightness", nullptr, 0},
                    {8, 4, I, "contrast", nullptr, 0},
                    {12, 4, I, "mode", nullptr, 0},
                    {20, 4, I, "flip", nullptr, 0}});

    ptz.size = sizeof(CamPtzCommand);
    // The block's second word has no row and is never sent; it has to be merged into the command
    // beforehand by RewritePtzCommand.
    AddRows(ptz, {{0, 4, I, nullptr, "command", 1}});

    // These offsets come from offsetof, so the record follows its struct when members move.
    all.size = sizeof(CamAllParams);
    AddBlock(all, datetime, offsetof(CamAllParams, datetime));
    AddBlock(all, users, offsetof(CamAllParams, users));
    AddBlock(all, devices, offsetof(CamAllParams, devices));
    AddBlock(all, network, offsetof(CamAllParams, network));
    AddBlock(all, wifi, offsetof(CamAllParams, wifi));
    AddBlock(all, pppoe, offsetof(CamAllParams, pppoe));
    AddBlock(all, upnp, offsetof(CamAllParams, upnp));
    AddBlock(all, ddns, offsetof(CamAllParams, ddns));
    AddBlock(all, mail, offsetof(CamAllParams, mail));
    AddBlock(all, ftp, offsetof(CamAllParams, ftp));
    AddBlock(all, alarm, offsetof(CamAllParams, alarm));
    AddBlock(all, decoder, offsetof(CamAllParams, decoder));
  }
};

// A function-local static is built once, even when threads make the first call together. The
// pointers GetBlock returns lead into it and must not be freed.
const Specs& AllSpecs() {
  static const Specs specs;
  return specs;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed. Indexing and lookup both go through here, which
// makes names match in any case.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Characters that stop the backward walk from "=" to the start of a name. The blank is what
// separates "var" from the name itself.
bool IsNameEnd(char c) { return c == 0 || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// The cut comes first, so an overlong quoted value loses its closing quote with the tail. Each end
// is tested separately: a value with one quote loses just that one, and a lone quote becomes empty
// without reading past the end.
std::string_view Unquote(std::string_view v) {
  if (v.size() > kMaxPairText) v = v.substr(0, kMaxPairText);
  if (!v.empty() && v.front() == '\'') v.remove_prefix(1);
  if (!v.empty() && v.back() == '\'') v.remove_suffix(1);
  return v;
}

// Converts one value and writes it at dest, which must have room for width bytes, or four for an
// integer whatever width says.
void StoreValue(std::string_view value, void* dest, FieldKind kind, u32 width) {
  char* out = static_cast<char*>(dest);
  switch (kind) {
    case FieldKind::kInt: {
      const i32 v = ParseInt(value);
      // Copied bytewise because dest may be unaligned.
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case FieldKind::kText: {
      if (width == 0) return;
      // One byte is kept for the terminator: width 16 stores at most 15 characters.
      const std::size_t n = std::min<std::size_t>(value.size(), width - 1);
      std::memcpy(out, value.data(), n);
      out[n] = 0;
      return;
    }
    case FieldKind::kAlias: {
      if (width == 0) return;
      // A view has no terminator, and the converter is given a C string, hence the copy. The text
      // then goes through UTF-16 into the narrow code page, with the field's width as the output
      // bound.
      const std::string utf8(value.substr(0, std::min<std::size_t>(value.size(), kMaxPairText)));
      char16_t wide[32];
      Utf8ToUtf16(utf8.c_str(), wide, 32);
      Utf16ToAnsi(wide, out, static_cast<int>(width));
      return;
    }
  }
}

// A text field of a caller's block: at most its width, terminator or not.
std::string_view FieldText(const void* block, const ParamField& f) {
  // Bounding the scan by the width keeps a completely filled field from running on into the next
  // one.
  const char* p = static_cast<const char*>(block) + f.offset;
  return std::string_view(p, strnlen(p, f.width));
}

i32 FieldInt(const void* block, const ParamField& f) {
  i32 v;
  std::memcpy(&v, static_cast<const char*>(block) + f.offset, sizeof v);
  return v;
}

}  // namespace

// In "var id='AB';\nvar tz=-3600;" the first "=" leads back to the blank, giving the name id, and
// forward to ";", giving 'AB' with its quotes. The search goes on from that ";", which also stops
// the next name's backward walk, so pairs cannot overlap. A further "=" before the ";" belongs to
// the value: "a=b=c;" is a with "b=c".
ReplyPairs::ReplyPairs(std::string_view text) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) break;
    const std::size_t semi = text.find(';', eq + 1);
    if (semi == std::string_view::npos) break;  // a pair must end with ";"
    std::size_t start = eq;
    while (start > 0 && !IsNameEnd(text[start - 1])) --start;
    const std::string_view name = text.substr(start, eq - start);
    const std::string_view value = text.substr(eq + 1, semi - eq - 1);
    if (name.size() <= kMaxPairText) {
      pairs_.emplace_back(name, value);
      // try_emplace leaves an existing entry alone, which is how the first pair of a name wins.
      // Duplicates still stay in pairs_ and count in size().
      first_.try_emplace(Lower(name), pairs_.size() - 1);
    }
    pos = semi;
  }
}

// The result is a view into the reply text, and on a miss value is left untouched.
bool ReplyPairs::Find(std::string_view name, std::string_view* value) const {
  auto it = first_.find(Lower(name));
  if (it == first_.end()) return false;
  *value = Unquote(pairs_[it->second].second);
  return true;
}

// "  -12abc" gives -12. Only one sign is taken, so "--5" and "+ 5" both give 0.
i32 ParseInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Clamping at 2147483648 after each digit keeps v far from overflow however long the number
    // is. That bound is one above INT_MAX so that the negative case can reach INT_MIN exactly; the
    // positive result is brought down to INT_MAX at the end.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<i32>(-v);
  return static_cast<i32>(std::min<long long>(v, INT_MAX));
}

// Indexes the whole text on each call. For several names in one reply, build a ReplyPairs once and
// use Find or FillBlock.
int FindValue(std::string_view text, std::string_view name, void* dest, FieldKind kind,
              u32 width) {
  const ReplyPairs pairs(text);
  std::string_view value;
  if (!pairs.Find(name, &value)) return 0;
  StoreValue(value, dest, kind, width);
  return 1;
}

// Codes without a page of their own, known or not, get the common page, so the name returned says
// nothing about whether the code is valid.
const char* GetPage(u32 code) {
  switch (code) {
    case kCamStatus:
      return "get_status.cgi";
    case kCamPtzMisc:
      return "get_misc.cgi";
    case kCamImage:
      return "get_camera_params.cgi";
    case kCamWifiScanResult:
      return "get_wifi_scan_result.cgi";
    case kCamBackup:
      return "backup_params.cgi";
    default:
      return "get_params.cgi";
  }
}

// Null covers the codes that are only sent as well as kCamBackup and kCamWifiScanResult, which
// have a page but no record. Test for it before calling FillBlock.
const BlockSpec* GetBlock(u32 code) {
  const Specs& s = AllSpecs();
  switch (code) {
    case kCamStatus: return &s.status;
    case kCamAllParams: return &s.all;
    case kCamDateTime: return &s.datetime;
    case kCamUsers: return &s.users;
    case kCamDevices: return &s.devices;
    case kCamNetwork: return &s.network;
    case kCamWifi: return &s.wifi;
    case kCamPppoe: return &s.pppoe;
    case kCamUpnp: return &s.upnp;
    case kCamDdns: return &s.ddns;
    case kCamMail: return &s.mail;
    case kCamFtp: return &s.ftp;
    case kCamAlarm: return &s.alarm;
    case kCamPtzMisc: return &s.misc;
    case kCamDecoder: return &s.decoder;
    case kCamImage: return &s.image;
    default: return nullptr;
  }
}

// block must hold at least spec.size bytes; the size is not checked here. Clear the block first if
// fields missing from the reply should read as zero.
void FillBlock(const BlockSpec& spec, const ReplyPairs& reply, void* block) {
  for (const ParamField& f : spec.fields) {
    std::string_view value;
    if (f.get_name.empty() || !reply.Find(f.get_name, &value)) continue;
    StoreValue(value, static_cast<char*>(block) + f.offset, f.kind, f.width);
  }
}

// "a b&" becomes "a%20b%26". Text is handled byte by byte, so each byte of a multi-byte UTF-8
// character gets its own %XX. Three output bytes per input byte is the worst case, and that much
// is reserved up front.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Preset 5 turns 30 into 38 and 31 into 39, and preset 1 leaves both as they are. For 31 a value
// outside 1 to 32 means no rewrite. With presets 1 to 32 a second call changes nothing, since the
// result is either the same command or above 31.
void RewritePtzCommand(CamPtzCommand& c) {
  if (c.command == 30 || (c.command == 31 && c.value >= 1 && c.value <= 32))
    c.command = c.command + 2 * c.value - 2;
}

// On false, query keeps its old content. For codes with a table, block must point to a full block
// of that code, as each field with a query name is read from it.
bool BuildSetQuery(u32 code, const void* block, std::string* query) {
  const Specs& s = AllSpecs();
  const BlockSpec* spec = nullptr;
  const char* page = nullptr;
  switch (code) {
    case kCamAlias: spec = &s.alias, page = "set_alias.cgi?"; break;
    case kCamDateTime: spec = &s.datetime, page = "set_datetime.cgi?"; break;
    case kCamUsers: spec = &s.users, page = "set_users.cgi?"; break;
    case kCamDevices: spec = &s.devices, page = "set_devices.cgi?"; break;
    case kCamNetwork: spec = &s.network, page = "set_network.cgi?"; break;
    case kCamWifi: spec = &s.wifi, page = "set_wifi.cgi?"; break;
    case kCamPppoe: spec = &s.pppoe, page = "set_pppoe.cgi?"; break;
    case kCamUpnp: spec = &s.upnp, page = "set_upnp.cgi?"; break;
    case kCamDdns: spec = &s.ddns, page = "set_ddns.cgi?"; break;
    case kCamMail: spec = &s.mail, page = "set_mail.cgi?"; break;
    case kCamFtp: spec = &s.ftp, page = "set_ftp.cgi?"; break;
    case kCamAlarm: spec = &s.alarm, page = "set_alarm.cgi?"; break;
    case kCamPtzMisc: spec = &s.misc, page = "set_misc.cgi?"; break;
    case kCamDecoder: spec = &s.decoder, page = "set_decoder.cgi?"; break;
    case kCamControl: spec = &s.control, page = "camera_control.cgi?"; break;
    case kCamPtzCommand: spec = &s.ptz, page = "decoder_control.cgi?"; break;
    // From here on spec stays null, so the page alone is the result and no "?" is added.
    case kCamRoot: page = ""; break;
    case kCamRestoreFactory: page = "restore_factory.cgi"; break;
    case kCamReboot: page = "reboot.cgi"; break;
    case kCamWifiScan: page = "wifi_scan.cgi"; break;
    default: return false;
  }
  std::string q = page;
  if (spec) {
    bool first = true;
    for (const ParamField& f : spec->fields) {
      // Skipped before the separator is written, so a field that is not sent leaves no stray "&".
      if (f.set_name.empty()) continue;
      if (!first) q += '&';
      first = false;
      q += f.set_name;
      q += '=';
      switch (f.kind) {
        case FieldKind::kInt:
          // Integers are written as signed decimals, so a PTZ command above 2147483647 would
          // appear negative.
          q += std::to_string(FieldInt(block, f));
          break;
        case FieldKind::kText:
          q += PercentEncode(FieldText(block, f));
          break;
        case FieldKind::kAlias: {
          // The field may lack a terminator; the string copy supplies one for the conversion.
          const std::string narrow(FieldText(block, f));
          // Up to 32 narrow characters and a terminator fit.
          char16_t wide[33];
          AnsiToUtf16(narrow.c_str(), wide, 33);
          char utf8[32];
          const int n = Utf16ToUtf8(wide, utf8, sizeof utf8);
          q += PercentEncode(std::string_view(utf8, n));
          break;
        }
      }
    }
  }
  *query = std::move(q);
  return true;
}

// With ap_number=3 and no ap_ssid[1], only entry 0 is reported and the result is 1, even if entry
// 2 is complete. Without ap_number nothing is reported.
int ParseWifiScan(const ReplyPairs& reply, const std::function<void(const WifiAccessPoint&)>& fn) {
  std::string_view value;
  if (!reply.Find("ap_number", &value)) return 0;
  // A count of 300 is lowered to 256; a negative or unreadable one lets the loop run zero times.
  const int count = std::min(ParseInt(value), kMaxWifiAccessPoints);
  int reported = 0;
  for (int i = 0; i < count; ++i) {
    // Starting from zeros matters because StoreValue writes only the text and its terminator, and
    // fn is handed the whole record.
    WifiAccessPoint ap{};
    std::string_view bssid, ssid, mode, security;
    // All four values are looked up before one is stored, so fn never sees a partly filled entry.
    if (!reply.Find(Printf("ap_bssid[%d]", i), &bssid) ||
        !reply.Find(Printf("ap_ssid[%d]", i), &ssid) ||
        !reply.Find(Printf("ap_mode[%d]", i), &mode) ||
        !reply.Find(Printf("ap_security[%d]", i), &security))
      break;
    // A width of 33 leaves room for 32 characters, the longest SSID Wi-Fi allows, plus the
    // terminator.
    StoreValue(bssid, ap.bssid, FieldKind::kText, sizeof ap.bssid);
    StoreValue(ssid, ap.ssid, FieldKind::kText, sizeof ap.ssid);
    ap.mode = ParseInt(mode);
    ap.security = ParseInt(security);
    // ap lives for one turn of the loop, so fn must copy what it wants to keep.
    fn(ap);
    ++reported;
  }
  return reported;
}

}  // namespace lumo
