/*
 * Pins down both directions of the camera's parameter exchange: reply text is split into name and
 * value pairs and written into fixed-size blocks, and blocks are turned into CGI request lines. On
 * the reply side, FillBlock works from the field table that GetBlock returns and leaves fields the
 * reply does not name alone, which the tests detect by filling blocks with a marker byte first. On
 * the request side, BuildSetQuery is compared with whole expected lines, so parameter names, order
 * and escaping are fixed together. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camparams/params.h"

namespace lumo {
namespace {

// memset overwrites the whole object representation, padding included, so T must be a trivially
// copyable block.
template <class T>
T Filled(unsigned char byte) {
  T block;
  std::memset(&block, byte, sizeof block);
  return block;
}

TEST(CamReply, FindValueRules) {
  struct Row {
    const char* what;
    const char* text;
    const char* name;
    int found;
    const char* value;
  };
  // A value ends only at a semicolon. In "a=1\nb=2;" the value of a is therefore "1\nb=2" and b is
  // not found, while in "a=b=c;b=2;" everything up to the first semicolon belongs to a, so b is 2
  // and not c.
  const Row rows[] = {
      {"var line", "var alias='Gate';\r\n", "alias", 1, "Gate"},
      {"case ignored", "var WIFI_SSID='net';", "wifi_ssid", 1, "net"},
      {"bare pairs", "a=1;b=2;", "b", 1, "2"},
      {"first pair wins", "a=1;a=2;", "a", 1, "1"},
      {"one quote each side only", "a=''x'';", "a", 1, "'x'"},
      {"an unbalanced quote", "a='x;", "a", 1, "x"},
      {"a value holding =", "a=b=c;b=2;", "b", 1, "2"},
      {"a name is not a suffix", "var xalias=1;", "alias", 0, ""},
      {"no ; ends the search", "a=1;b=2", "b", 0, ""},
      {"a value runs to the next ;", "a=1\nb=2;", "b", 0, ""},
      {"name after a line end", "junk\nb=2;", "b", 1, "2"},
      {"empty value", "a=;", "a", 1, ""},
      {"missing", "a=1;", "b", 0, ""},
      {"empty text", "", "a", 0, ""},
  };
  for (const Row& r : rows) {
    char out[16];
    // The marker makes a write visible: after a failed lookup the first byte must still be '#'.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(r.found, FindValue(r.text, r.name, out, FieldKind::kText, sizeof out)) << r.what;
    if (r.found) {
      EXPECT_STREQ(r.value, out) << r.what;
    } else {
      EXPECT_EQ('#', out[0]) << r.what;
    }
  }
}

TEST(CamReply, IntegersAsTheCameraReadsThem) {
  struct Row {
    const char* text;
    vx::i32 value;
  };
  // Parsing skips leading blanks, takes one sign and stops at the first non-digit; no digits give
  // 0. Values beyond 32 bits stick at the nearest limit instead of wrapping. The minimum is
  // written as a subtraction because 2147483648 does not fit a 32-bit int.
  for (Row r : {Row{"12", 12}, Row{"  -5", -5}, Row{"+7", 7}, Row{"12abc", 12}, Row{"abc", 0},
                Row{"", 0}, Row{"-", 0}, Row{"99999999999", 2147483647},
                Row{"-99999999999", -2147483647 - 1}, Row{"-2147483648", -2147483647 - 1}}) {
    EXPECT_EQ(r.value, ParseInt(r.text)) << r.text;
  }
}

TEST(CamReply, TextsCutToTheirFieldAndAbsentNamesKeepTheCallersBytes) {
  const std::string svr(70, 'm');
  const std::string body = "var mail_svr='" + svr + "';\nvar mail_port=25;\n";
  CamMailBlock mail = Filled<CamMailBlock>(0xAB);
  FillBlock(*GetBlock(kCamMail), ReplyPairs(body), &mail);
  // The 70 characters are cut to 63, which leaves the last byte of the 64-byte field for the
  // terminator.
  EXPECT_EQ(std::string(63, 'm'), std::string(mail.svr));
  EXPECT_EQ(0, mail.svr[63]);
  EXPECT_EQ(25, mail.port);
  // Every field the reply lacks keeps 0xAB.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&mail);
  // The scan starts at user and runs to the end of the block, so svr and port, the two fields the
  // reply does set, must stay ahead of user in the layout.
  for (std::size_t i = offsetof(CamMailBlock, user); i < sizeof mail; ++i)
    ASSERT_EQ(0xAB, bytes[i]) << i;

  CamStatusBlock status = Filled<CamStatusBlock>(0x5A);
  FillBlock(*GetBlock(kCamStatus), ReplyPairs("var id='X1';var alias='\xe4\xb8\xad';"), &status);
  EXPECT_STREQ("X1", status.id);
  EXPECT_STREQ("\xd6\xd0", status.alias);  // UTF-8 to the narrow code page
  for (unsigned char b : status.ddns_host) ASSERT_EQ(0x5A, b);
}

// The record of all parameters holds exactly what the single blocks get from the same reply.
TEST(CamReply, AllParamsEqualTheSingleBlocks) {
  std::string body;
  int n = 0;
  // GetBlock's result is used unchecked here, so each code in this range except the skipped one
  // needs a table entry. kCamPtzMisc is left out because the combined record has no part for it.
  for (vx::u32 code = kCamDateTime; code <= kCamDecoder; ++code) {
    if (code == kCamPtzMisc) continue;
    for (const ParamField& f : GetBlock(code)->fields) {
      // A field without a reply name cannot be given a value through the body, so it keeps the
      // fill byte in both results.
      if (f.get_name.empty()) continue;
      ++n;
      // The running number gives neighbouring fields different values, so a field read from the
      // wrong name shows up. Integers take both signs: field 13 gets -19 and field 14 gets 18.
      body += "var " + f.get_name + "=" +
              (f.kind == FieldKind::kInt ? std::to_string(n * 37 - 500) : "'t" + std::to_string(n) + "'") +
              ";\n";
    }
  }
  const ReplyPairs reply(body);
  CamAllParams all = Filled<CamAllParams>(0x11);
  FillBlock(*GetBlock(kCamAllParams), reply, &all);
  struct Part {
    vx::u32 code;
    std::size_t offset, size;
  };
  const Part parts[] = {
      {kCamDateTime, offsetof(CamAllParams, datetime), sizeof(CamDateTimeBlock)},
      {kCamUsers, offsetof(CamAllParams, users), sizeof(all.users)},
      {kCamDevices, offsetof(CamAllParams, devices), sizeof(all.devices)},
      {kCamNetwork, offsetof(CamAllParams, network), sizeof(CamNetworkBlock)},
      {kCamWifi, offsetof(CamAllParams, wifi), sizeof(CamWifiBlock)},
      {kCamPppoe, offsetof(CamAllParams, pppoe), sizeof(CamPppoeBlock)},
      {kCamUpnp, offsetof(CamAllParams, upnp), sizeof(CamUpnpBlock)},
      {kCamDdns, offsetof(CamAllParams, ddns), sizeof(CamDdnsBlock)},
      {kCamMail, offsetof(CamAllParams, mail), sizeof(CamMailBlock)},
      {kCamFtp, offsetof(CamAllParams, ftp), sizeof(CamFtpBlock)},
      {kCamAlarm, offsetof(CamAllParams, alarm), sizeof(CamAlarmBlock)},
      {kCamDecoder, offsetof(CamAllParams, decoder), sizeof(CamDecoderBlock)},
  };
  std::size_t covered = 0;
  for (const Part& p : parts) {
    // The fill must be the same 0x11 as in the combined record, or bytes that no field writes
    // would differ in the comparison.
    std::vector<unsigned char> single(p.size, 0x11);
    FillBlock(*GetBlock(p.code), reply, single.data());
    EXPECT_EQ(0, std::memcmp(single.data(), reinterpret_cast<char*>(&all) + p.offset, p.size))
        << std::hex << p.code;
    covered += p.size;
  }
  // The part sizes must add up to the whole record. A member added to CamAllParams without a row
  // in parts, or padding between parts, breaks this sum.
  EXPECT_EQ(sizeof all, covered);
}

TEST(CamQuery, PercentEncoding) {
  struct Row {
    std::string in, out;
  };
  // Letters, digits and the four marks - . _ ~ pass unchanged; other bytes become a percent sign
  // and two uppercase hex digits. Encoding goes byte by byte, so one three-byte UTF-8 character
  // grows to nine characters.
  for (const Row& r : {Row{"", ""}, Row{"AZaz09-._~", "AZaz09-._~"}, Row{"a b", "a%20b"},
                       Row{"&=?;+%/#'\"", "%26%3D%3F%3B%2B%25%2F%23%27%22"},
                       Row{"\xe4\xb8\xad", "%E4%B8%AD"}, Row{std::string("\x01\x7f\xff", 3), "%01%7F%FF"}}) {
    EXPECT_EQ(r.out, PercentEncode(r.in)) << r.in;
  }
}

TEST(CamQuery, PtzPresetRewrite) {
  struct Row {
    vx::u32 command, value, sent;
  };
  // Command 31 with a value from 1 to 32 becomes 31 + 2 * (value - 1): 5 gives 39 and 32 gives 93.
  // Values 0 and 33 fall outside and leave 31 as it is, and 94 is not rewritten at all.
  for (Row r : {Row{31, 5, 39}, Row{31, 33, 31}, Row{30, 0, 28}, Row{30, 1, 30}, Row{31, 1, 31},
                Row{31, 32, 93}, Row{31, 0, 31}, Row{94, 7, 94}}) {
    CamPtzCommand c{r.command, r.value};
    // The rewrite changes c in place and must come before the query is built: the line carries
    // only the command, so the value reaches the camera only as folded into it.
    RewritePtzCommand(c);
    EXPECT_EQ(r.sent, c.command) << r.command << "," << r.value;
    std::string q;
    ASSERT_TRUE(BuildSetQuery(kCamPtzCommand, &c, &q));
    EXPECT_EQ("decoder_control.cgi?command=" + std::to_string(r.sent), q);
  }
}

// The attribute lets the compiler check the arguments against the pattern. It sits on a separate
// declaration because GCC does not accept it in this position on a definition.
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...) {
  char buf[4096];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buf, sizeof buf, pattern, args);
  va_end(args);
  return buf;
}

TEST(CamQuery, RecordedLines) {
  CamDateTimeBlock dt{};
  dt.now = 1700000000;
  dt.tz = -28800;
  dt.ntp_enable = 1;
  std::strcpy(dt.ntp_svr, "time.example.net");
  CamNetworkBlock net{};
  std::strcpy(net.ip, "198.18.0.10");
  std::strcpy(net.mask, "255.255.255.0");
  std::strcpy(net.gateway, "198.18.0.1");
  std::memset(net.dns, '9', 16);  // full field, no terminator
  net.port = 81;
  CamControlBlock control{3, -1};
  CamUpnpBlock upnp{1};
  CamDecoderBlock baud{9600};
  CamPtzMiscBlock misc{1, 2, 3, 4, 5, 6};
  CamPppoeBlock pppoe{};
  pppoe.enable = 1;
  std::strcpy(pppoe.user, "u&1");
  std::strcpy(pppoe.pwd, "p w");
  pppoe.mail_ip = 7;
  struct Row {
    vx::u32 code;
    const void* block;
    std::string line;
  };
  const Row rows[] = {
      {kCamDateTime, &dt,
       "set_datetime.cgi?ntp_svr=time.example.net&tz=-28800&ntp_enable=1&now=1700000000"},
      {kCamNetwork, &net,
       "set_network.cgi?ip=198.18.0.10&mask=255.255.255.0&gateway=198.18.0.1&dns=9999999999999999"
       "&port=81"},
      {kCamPppoe, &pppoe, "set_pppoe.cgi?enable=1&user=u%261&pwd=p%20w&mail_ip=7"},
      {kCamUpnp, &upnp, "set_upnp.cgi?enable=1"},
      {kCamDecoder, &baud, "set_decoder.cgi?baud=9600"},
      {kCamControl, &control, "camera_control.cgi?param=3&value=-1"},
      {kCamPtzMisc, &misc,
       "set_misc.cgi?ptz_center_onstart=1&ptz_patrol_rate=2&ptz_patrol_up_rate=3"
       "&ptz_patrol_down_rate=4&ptz_patrol_left_rate=5&ptz_patrol_right_rate=6"},
      {kCamRoot, nullptr, ""},
      {kCamRestoreFactory, nullptr, "restore_factory.cgi"},
      {kCamReboot, nullptr, "reboot.cgi"},
      {kCamWifiScan, nullptr, "wifi_scan.cgi"},
  };
  for (const Row& r : rows) {
    // The old text proves that the line replaces the string instead of being appended, even for
    // kCamRoot, which succeeds with an empty line.
    std::string q = "unchanged";
    ASSERT_TRUE(BuildSetQuery(r.code, r.block, &q)) << std::hex << r.code;
    EXPECT_EQ(r.line, q) << std::hex << r.code;
  }
  std::string q = "unchanged";
  // A refused code must leave the output alone. One string passes through all the calls, so a
  // write by any of them shows in the final comparison.
  for (vx::u32 code : {0u, 0x1001u, 0x1002u, 0x1015u, 0x1017u, 0x1032u, 0x1066u}) {
    EXPECT_FALSE(BuildSetQuery(code, &dt, &q)) << std::hex << code;
  }
  EXPECT_EQ("unchanged", q);
}

TEST(CamQuery, RepeatedPieces) {
  CamUserEntry users[8] = {};
  std::string expected = "set_users.cgi?";
  for (int k = 0; k < 8; ++k) {
    std::snprintf(users[k].name, sizeof users[k].name, "user_%d", k);
    std::snprintf(users[k].pwd, sizeof users[k].pwd, "pw%d", k * 11);
    users[k].pri = k % 3;
    expected += Format("user%d=%s&pwd%d=%s&pri%d=%d", k + 1, users[k].name, k + 1, users[k].pwd,
                       k + 1, users[k].pri);
    if (k < 7) expected += "&";
  }
  std::string q;
  ASSERT_TRUE(BuildSetQuery(kCamUsers, users, &q));
  EXPECT_EQ(expected, q);

  CamDeviceEntry devices[8] = {};
  expected = "set_devices.cgi?";
  for (int k = 0; k < 8; ++k) {
    // Device numbers start at 2, because the array holds only the additional devices: devices[0]
    // is sent as dev2 and devices[7] as dev9.
    const int n = k + 2;
    std::snprintf(devices[k].alias, sizeof devices[k].alias, "d%d", n);
    std::snprintf(devices[k].host, sizeof devices[k].host, "h%d.example", n);
    devices[k].port = 8000 + n;
    std::memset(devices[k].user, 'u', 128);  // a full 128-byte field is sent whole
    std::snprintf(devices[k].pwd, sizeof devices[k].pwd, "p%d", n);
    // The user text is rebuilt as a std::string because the field itself has no terminator, and %s
    // would read on past it.
    expected += Format("dev%d_alias=%s&dev%d_host=%s&dev%d_port=%d&dev%d_user=%s&dev%d_pwd=%s", n,
                       devices[k].alias, n, devices[k].host, n, devices[k].port, n,
                       std::string(128, 'u').c_str(), n, devices[k].pwd);
    if (k < 7) expected += "&";
  }
  ASSERT_TRUE(BuildSetQuery(kCamDevices, devices, &q));
  EXPECT_EQ(expected, q);
  // The eight user fields alone come to 1024 characters, so this line shows that the query is not
  // held to a 1 KB buffer.
  EXPECT_GT(q.size(), 1024u);

  CamAlarmBlock alarm{};
  vx::i32* words = &alarm.motion_armed;
  // Each word holds 100 plus its position, so a number in the query tells which word it was read
  // from.
  for (int i = 0; i < 30; ++i) words[i] = 100 + i;
  // Query order is not memory order: ioout_level is sent before iolinkage but lies after it, hence
  // 105 ahead of 104.
  expected = Format(
      "set_alarm.cgi?motion_armed=%d&motion_sensitivity=%d&input_armed=%d&ioin_level=%d"
      "&ioout_level=%d&iolinkage=%d&mail=%d&upload_interval=%d&schedule_enable=%d",
      100, 101, 102, 103, 105, 104, 106, 107, 108);
  const char* days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // Nine words precede the schedule, so it starts at 109 and ends with sat_2 at 109 + 18 + 2 =
  // 129, the last of the 30.
  for (int d = 0; d < 7; ++d)
    for (int i = 0; i < 3; ++i) expected += Format("&schedule_%s_%d=%d", days[d], i, 109 + d * 3 + i);
  ASSERT_TRUE(BuildSetQuery(kCamAlarm, &alarm, &q));
  EXPECT_EQ(expected, q);
}

TEST(CamQuery, AliasSentAsUtf8FromACopy) {
  CamAliasBlock alias{};
  std::strcpy(alias.alias, "\xd6\xd0 1");  // U+4E2D " 1" in the narrow code page
  const CamAliasBlock before = alias;
  std::string q;
  ASSERT_TRUE(BuildSetQuery(kCamAlias, &alias, &q));
  EXPECT_EQ("set_alias.cgi?alias=%E4%B8%AD%201", q);
  // The conversion to UTF-8 must not touch the caller's block, or a second save would convert text
  // that is already converted.
  EXPECT_EQ(0, std::memcmp(&before, &alias, sizeof alias));
  // A second save sends the same text.
  ASSERT_TRUE(BuildSetQuery(kCamAlias, &alias, &q));
  EXPECT_EQ("set_alias.cgi?alias=%E4%B8%AD%201", q);
  // A full field of 32 bytes without a terminator.
  std::memset(alias.alias, 'a', 32);
  ASSERT_TRUE(BuildSetQuery(kCamAlias, &alias, &q));
  // Unlike the plain text fields, which are sent at full width, a full alias loses its last byte:
  // 31 of the 32 characters go out.
  EXPECT_EQ("set_alias.cgi?alias=" + std::string(31, 'a'), q);
}

TEST(CamReply, WifiScanStopsAtAGapAndAtTheCap) {
  std::vector<WifiAccessPoint> seen;
  auto collect = [&](const WifiAccessPoint& ap) { seen.push_back(ap); };
  const std::string two =
      "var ap_number=3;\nvar ap_bssid[0]='00:11:22:33:44:55';\nvar ap_ssid[0]='home';\n"
      "var ap_mode[0]=0;\nvar ap_security[0]=4;\nvar ap_bssid[1]='66:77:88:99:aa:bb';\n"
      "var ap_ssid[1]='" + std::string(40, 's') + "';\nvar ap_mode[1]=1;\nvar ap_security[1]=0;\n"
      "var ap_bssid[2]='cc';\nvar ap_ssid[2]='x';\nvar ap_mode[2]=0;\n";
  // The reply announces three entries, but the third has no ap_security, so the scan ends there
  // and reports two.
  EXPECT_EQ(2, ParseWifiScan(ReplyPairs(two), collect));
  ASSERT_EQ(2u, seen.size());
  EXPECT_STREQ("00:11:22:33:44:55", seen[0].bssid);
  EXPECT_STREQ("home", seen[0].ssid);
  EXPECT_EQ(4, seen[0].security);
  EXPECT_EQ(std::string(32, 's'), seen[1].ssid);
  EXPECT_EQ(1, seen[1].mode);

  std::string many = "var ap_number=100000;\n";
  for (int i = 0; i < 300; ++i)
    many += Format("ap_bssid[%d]='b';ap_ssid[%d]='s';ap_mode[%d]=0;ap_security[%d]=%d;\n", i, i,
                   i, i, i);
  seen.clear();
  EXPECT_EQ(kMaxWifiAccessPoints, ParseWifiScan(ReplyPairs(many), collect));
  // Security repeats the index, so 255 in the last entry means that entries 0 to 255 were
  // delivered and the other 44 were dropped.
  EXPECT_EQ(255, seen.back().security);
  EXPECT_EQ(0, ParseWifiScan(ReplyPairs("var ap_number=-4;"), collect));
  EXPECT_EQ(0, ParseWifiScan(ReplyPairs(""), collect));
}

}  // namespace
}  // namespace lumo
