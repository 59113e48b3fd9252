// The CGI client against the camera simulator, which knows the blocks from the parameter tables.
#include "camcgi/cam_cgi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim_process.h"
#include "net_testing.h"
#include "vx/socket.h"

namespace lumo {
namespace {

using vx::sim::PySimulator;

using vx::testing::Loopback;

// One simulator for the suite (starting Python is the slow part); each test resets its options.
class CamCgiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new PySimulator("camera_sim.py"); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sim_->running());
    Http("");
    sim_->ClearEvents();
    cgi_ = std::make_unique<CCamCgi>(nullptr, Loopback(), sim_->Port());
    cgi_->MakeBasicAuth("admin", "secret");
  }
  // The block's bytes as the camera's tables give them: what a GET must read (served only), or
  // what a SET must have sent.
  std::string Pack(vx::u32 code, bool served_only = false) {
    EXPECT_TRUE(sim_->Steer("{\"cmd\": \"pack\", \"code\": " + std::to_string(code) +
                            ", \"served_only\": " + (served_only ? "true" : "false") + "}"));
    return vx::sim::FromHex(vx::sim::JsonText(sim_->NextEvent("pack"), "hex"));
  }
  void Fill(vx::u32 code, int seed) {
    sim_->Steer("{\"cmd\": \"fill\", \"code\": " + std::to_string(code) +
                 ", \"seed\": " + std::to_string(seed) + "}");
  }
  void Http(const std::string& options) { sim_->Steer("{\"cmd\": \"http\"" + options + "}"); }

  static PySimulator* sim_;
  std::unique_ptr<CCamCgi> cgi_;
};

PySimulator* CamCgiTest::sim_ = nullptr;

TEST_F(CamCgiTest, RequestTextByteForByte) {
  CamNetworkBlock net{};
  ASSERT_EQ(0, cgi_->Get(kCamNetwork, &net));
  const std::string event = sim_->NextEvent("http");
  EXPECT_EQ("GET /get_params.cgi \r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n",
            vx::sim::JsonText(event, "request"));
  CamDateTimeBlock dt{};
  std::strcpy(dt.ntp_svr, "a b");
  ASSERT_EQ(0, cgi_->Set(kCamDateTime, &dt));
  EXPECT_EQ("GET /set_datetime.cgi?ntp_svr=a%20b&tz=0&ntp_enable=0&now=0 \r\nAuthorization: Basic "
            "YWRtaW46c2VjcmV0\r\n\r\n",
            vx::sim::JsonText(sim_->NextEvent("http"), "request"));
}

// Every block read from the camera holds the bytes the camera's tables give, and every block
// written arrives as the same values.
TEST_F(CamCgiTest, BlocksBothWays) {
  struct Row {
    vx::u32 code;
    std::size_t size;
    bool settable;
  };
  const Row rows[] = {
      {kCamStatus, sizeof(CamStatusBlock), false},   {kCamAllParams, sizeof(CamAllParams), false},
      {kCamDateTime, sizeof(CamDateTimeBlock), true}, {kCamUsers, 8 * sizeof(CamUserEntry), true},
      {kCamDevices, 8 * sizeof(CamDeviceEntry), true}, {kCamNetwork, sizeof(CamNetworkBlock), true},
      {kCamWifi, sizeof(CamWifiBlock), true},          {kCamPppoe, sizeof(CamPppoeBlock), true},
      {kCamUpnp, sizeof(CamUpnpBlock), true},          {kCamDdns, sizeof(CamDdnsBlock), true},
      {kCamMail, sizeof(CamMailBlock), true},          {kCamFtp, sizeof(CamFtpBlock), true},
      {kCamAlarm, sizeof(CamAlarmBlock), true},        {kCamPtzMisc, sizeof(CamPtzMiscBlock), true},
      {kCamDecoder, sizeof(CamDecoderBlock), true},    {kCamImage, sizeof(CamImageBlock), false},
  };
  int seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.code));
    Fill(r.code, seed++);
    const std::string expected = Pack(r.code, true);
    ASSERT_EQ(r.size, expected.size());
    std::vector<char> block(r.size, 0);
    ASSERT_EQ(0, cgi_->Get(r.code, block.data()));
    EXPECT_EQ(expected, std::string(block.data(), block.size()));
    if (!r.settable) continue;
    // The camera holds other values now; the SET brings back the block's.
    Fill(r.code, seed++);
    sim_->ClearEvents();
    ASSERT_EQ(0, cgi_->Set(r.code, block.data()));
    EXPECT_EQ("true", vx::sim::JsonText(sim_->NextEvent("http"), "template_ok"));
    EXPECT_EQ(std::string(block.data(), block.size()), Pack(r.code));
  }
}

TEST_F(CamCgiTest, RepliesOfEveryShape) {
  vx::testing::ScaledWaits fast(0.3);
  struct Row {
    const char* options;
    int result;
    bool filled;
  };
  const Row rows[] = {
      {"", 0, true},
      {", \"split\": true", 0, true},
      {", \"upper\": true", 0, true},
      {", \"pad_kib\": 12", 0, true},
      {", \"no_length\": true", 0, true},
      {", \"no_length\": true, \"pad_kib\": 12", 0, true},
      {", \"no_semicolon\": true", 0, false},
      {", \"status\": 401", kCgiRefused, false},
      {", \"status\": 500", kCgiNoReply, false},
      {", \"silence\": true", kCgiNoReply, false},
  };
  Fill(kCamPtzMisc, 7);
  const std::string expected = Pack(kCamPtzMisc, true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    Http(r.options);
    CamPtzMiscBlock misc;
    std::memset(&misc, 0x77, sizeof misc);
    const CamPtzMiscBlock before = misc;
    EXPECT_EQ(r.result, cgi_->Get(kCamPtzMisc, &misc));
    if (r.filled) {
      EXPECT_EQ(expected, std::string(reinterpret_cast<char*>(&misc), sizeof misc));
    } else {
      EXPECT_EQ(0, std::memcmp(&before, &misc, sizeof misc));
    }
    CamDecoderBlock baud{2400};
    // A SET reads the status too; the shapes that carry no values are good replies to it.
    const int set_expected = r.result == 0 ? 0 : r.result;
    EXPECT_EQ(set_expected, cgi_->Set(kCamDecoder, &baud));
  }
  Http("");
  // A credential longer than the 63 characters of the 32-bit layout goes whole.
  const std::string user(40, 'u'), password(50, 'p');
  sim_->Steer("{\"cmd\": \"ctl\", \"user\": \"" + user + "\", \"password\": \"" + password + "\"}");
  cgi_->MakeBasicAuth(user.c_str(), password.c_str());
  CamDecoderBlock long_baud{};
  EXPECT_EQ(0, cgi_->Get(kCamDecoder, &long_baud));
  sim_->Steer("{\"cmd\": \"ctl\", \"user\": \"admin\", \"password\": \"secret\"}");
  cgi_->MakeBasicAuth("admin", "wrong");
  CamDecoderBlock baud{1};
  EXPECT_EQ(kCgiRefused, cgi_->Get(kCamDecoder, &baud));
  EXPECT_EQ(1, baud.baud);
}

TEST_F(CamCgiTest, ConnectFailuresAndCodesThatCannotBeSet) {
  // A port nobody listens on.
  int probe = vx::ListenTcp(Loopback(), 0, 1);
  const vx::u16 dead_port = vx::LocalPort(probe);
  vx::CloseSocket(probe);
  CCamCgi nowhere(nullptr, Loopback(), dead_port);
  CamImageBlock image{};
  EXPECT_EQ(kCgiConnectFailed, nowhere.Get(kCamImage, &image));
  EXPECT_EQ(kCgiConnectFailed, nowhere.Set(kCamReboot, nullptr));
  // Unknown codes connect first, as designed, then give -2.
  EXPECT_EQ(kCgiConnectFailed, nowhere.Set(kCamImage, &image));
  EXPECT_EQ(kCgiBadCode, cgi_->Set(kCamImage, &image));
  EXPECT_EQ(kCgiBadCode, cgi_->Set(0x1064, &image));
  EXPECT_EQ("", sim_->NextEvent("http", 300));
}

TEST_F(CamCgiTest, CommandsAliasAndPresets) {
  struct Row {
    vx::u32 code;
    const char* line;
  };
  for (Row r : {Row{kCamRoot, "GET / "}, Row{kCamReboot, "GET /reboot.cgi "},
                Row{kCamRestoreFactory, "GET /restore_factory.cgi "},
                Row{kCamWifiScan, "GET /wifi_scan.cgi "}}) {
    EXPECT_EQ(0, cgi_->Set(r.code, nullptr));
    EXPECT_EQ(r.line, vx::sim::JsonText(sim_->NextEvent("http"), "line"));
  }
  CamAliasBlock alias{};
  std::strcpy(alias.alias, "\xd6\xd0");
  ASSERT_EQ(0, cgi_->Set(kCamAlias, &alias));
  EXPECT_EQ("e4b8ad", vx::sim::JsonText(sim_->NextEvent("http"), "alias_bytes"));
  EXPECT_STREQ("\xd6\xd0", alias.alias);

  CamPtzCommand ptz{31, 5};
  ASSERT_EQ(0, cgi_->Set(kCamPtzCommand, &ptz));
  EXPECT_EQ("GET /decoder_control.cgi?command=39 ",
            vx::sim::JsonText(sim_->NextEvent("http"), "line"));
  EXPECT_EQ(39u, ptz.command);
  CamControlBlock control{5, -3};
  ASSERT_EQ(0, cgi_->Set(kCamControl, &control));
  EXPECT_EQ("GET /camera_control.cgi?param=5&value=-3 ",
            vx::sim::JsonText(sim_->NextEvent("http"), "line"));

  sim_->Steer("{\"cmd\": \"store\", \"values\": {\"alias\": \"Gate\"}}");
  CamStatusBlock status{};
  ASSERT_EQ(0, cgi_->Get(kCamStatus, &status));
  EXPECT_STREQ("Gate", status.alias);
}

TEST_F(CamCgiTest, WifiScanResult) {
  sim_->Steer(
      "{\"cmd\": \"wifi\", \"aps\": [{\"bssid\": \"00:11:22:33:44:55\", \"ssid\": \"home\", "
      "\"mode\": 0, \"security\": 4}, {\"bssid\": \"66:77:88:99:aa:bb\", \"ssid\": \"shop\", "
      "\"mode\": 1, \"security\": 0}, {\"bssid\": \"cc\", \"ssid\": \"gap\", \"mode\": 0}]}");
  struct Seen {
    std::vector<std::string> lines;
  } seen;
  auto callback = [](void* camera, const char* bssid, const char* ssid, vx::u32 mode,
                     vx::u32 security, void* user) {
    static_cast<Seen*>(user)->lines.push_back(std::string(bssid) + "|" + ssid + "|" +
                                              std::to_string(mode) + "|" +
                                              std::to_string(security));
  };
  ASSERT_EQ(0, cgi_->WifiScanResult(callback, &seen));
  EXPECT_EQ((std::vector<std::string>{"00:11:22:33:44:55|home|0|4", "66:77:88:99:aa:bb|shop|1|0"}),
            seen.lines);
  EXPECT_EQ("GET /get_wifi_scan_result.cgi ", vx::sim::JsonText(sim_->NextEvent("http"), "line"));
}

}  // namespace
}  // namespace lumo
