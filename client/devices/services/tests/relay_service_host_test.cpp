// The client's relay service host: each request of the relay library decided against the device
// tree, the operator accounts, the relay selections and the rights of the user the request names.
#include "devices/relay_service_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "h264_feeder.h"
#include "net_testing.h"
#include "one_server_directory.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "vx/file.h"
#include "test_device.h"
#include "vx/clock.h"

namespace devices {
namespace {

using testing::RecordingHost;
using testing::TestDevice;

using testing::OneServerDirectory;
constexpr TreeItem kServerItem = OneServerDirectory::kServerItem;

class RelayServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stores_ = std::make_unique<ClientStores>(home_.Path() + "/",
                                             std::make_shared<SecretBox>(SecretKey{3}), clock_);
    stores_->SetLogSink([](const std::string&) {});
    service_ = std::make_unique<RelayServiceHost>(*stores_, directory_, main_.id());
    // viewer: connect video (8) and device settings (7); guest: neither.
    ASSERT_TRUE(stores_->WriteUsers({User(u"viewer", u"look", 0x80, 0x01), User(u"guest", u"in", 0, 0)}));
    std::memcpy(directory_.record.id, "srv-1", 5);
    SetFieldText(directory_.record.name, 18, u"Gate");
    SetFieldText(directory_.record.address, 32, u"10.0.0.5");
    SetFieldText(directory_.record.user, 18, u"admin");
    ASSERT_TRUE(stores_->SetPassword(directory_.record, u"stored"));
    TransSetRecord live_and_params{};
    std::memcpy(live_and_params.server_id, "srv-1", 5);
    live_and_params.channel = 0, live_and_params.allow_live = 1, live_and_params.allow_params = 1;
    TransSetRecord nothing = live_and_params;
    nothing.channel = 1, nothing.allow_live = 0, nothing.allow_params = 0;
    service_->SetTransSets({live_and_params, nothing});
  }
  UserRecord User(const char16_t* name, const char16_t* password, u8 byte0, u8 byte1) {
    UserRecord u{};
    SetFieldText(u.user, 18, name);
    EXPECT_TRUE(stores_->SetPassword(u, password));
    u.rights[0] = byte0, u.rights[1] = byte1, u.encoding = 1;
    return u;
  }
  RELAYHUB_TRANSREQUESTINFO Request(u32 command, const char* user = "viewer", int channel = 0,
                                    u32 login = 1, u32 stream = 1) {
    RELAYHUB_TRANSREQUESTINFO info{};
    info.command = command;
    std::strcpy(info.server_name, "Gate");
    std::strcpy(info.user_name, user);
    std::strcpy(info.client_ip, "127.0.0.1");
    info.channel = channel;
    info.login_id = login;
    info.channel_id = stream;
    return info;
  }
  int LogIn(const char* user, const char* password) {
    RELAYHUB_TRANSREQUESTINFO info = Request(RELAYHUB_CMD_LOGIN, user);
    std::strcpy(info.password, password);
    info.data = &device_info_;
    info.data_length = sizeof device_info_;
    return service_->OnRequest(info);
  }
  int Ask(RELAYHUB_TRANSREQUESTINFO info) { return service_->OnRequest(info); }
  // The service on a free loopback port: it listens on what it is given.
  void StartOnFreePort(RelayServiceSettings& settings) {
    settings.bind_ip = "127.0.0.1";
    vx::testing::OnReservedPort([&](u16 p) {
      settings.port = p;
      return service_->Start(settings) == 0;
    });
    ASSERT_TRUE(service_->Running());
  }
  void Feed(const std::vector<testing::FeederFrame>& frames) {
    for (const auto& frame : frames)
      for (const auto& p : frame.packets)
        directory_.device->InputChannelPacket(p.data(), 0, directory_.device->Channel(0));
  }
  bool Settles(std::size_t clients) {
    for (int i = 0; i < 2000 && service_->ClientCount() != clients; ++i) usleep(10000);  // a hang guard
    return service_->ClientCount() == clients;
  }
  std::vector<std::string> DeviceCalls() { return directory_.device->Calls(); }

  vx::testing::TempFolder home_;
  vx::VirtualClock clock_{1000};
  RecordingHost device_host_{clock_};
  vx::testing::RecordingWindow main_;
  std::unique_ptr<ClientStores> stores_;
  OneServerDirectory directory_{device_host_};
  std::unique_ptr<RelayServiceHost> service_;
  VEXANET_DEVICEINFO device_info_{};
};

TEST_F(RelayServiceHostTest, LoginsAreCheckedAndLogTheDeviceInWithItsStoredAccount) {
  RELAYHUB_TRANSREQUESTINFO unknown = Request(RELAYHUB_CMD_LOGIN);
  std::strcpy(unknown.server_name, "Nowhere");
  for (u32 code : {RELAYHUB_CMD_LOGIN, RELAYHUB_CMD_OPEN_STREAM, RELAYHUB_CMD_PARAM,
                   RELAYHUB_EVT_DEVICE_REGISTER, RELAYHUB_EVT_DEVICE_REGISTERED, 0x1234u}) {
    unknown.command = code;
    EXPECT_EQ(Ask(unknown), -1) << code;
  }
  EXPECT_EQ(LogIn("viewer", "wrong"), -1);
  EXPECT_EQ(directory_.device, nullptr);  // nothing is made for a refused login

  clock_.Advance(1000);
  directory_.login_results = {-12};
  EXPECT_EQ(LogIn("viewer", "look"), -12);  // the device refused the stored account
  ASSERT_NE(directory_.device, nullptr);
  EXPECT_EQ(DeviceCalls().back(), "OpenServer dev 10.0.0.5:5050 admin");
  EXPECT_EQ(LogIn("viewer", "look"), 0);
  EXPECT_EQ(device_info_.channel_count, 4u);
  auto posts = main_.poster().Messages();
  ASSERT_GE(posts.size(), 5u);
  const auto id = directory_.device->Id();
  const std::vector<std::tuple<u32, std::uintptr_t, std::intptr_t>> want = {
      {kMsgLoginState, id, -1}, {kMsgLoginState, id, 1}, {kMsgTreeState, kServerItem, 0},
      {kMsgLoginState, id, -1}, {kMsgLoginState, id, 0}, {kMsgTreeState, kServerItem, 1}};
  std::vector<std::tuple<u32, std::uintptr_t, std::intptr_t>> got;
  for (const auto& m : posts)
    if (m.message == kMsgLoginState || m.message == kMsgTreeState)
      got.emplace_back(m.message, m.wparam, m.lparam);
  EXPECT_EQ(got, want);
}

TEST_F(RelayServiceHostTest, StreamsNeedASelectionTheRightAndRoomInTheClientList) {
  ASSERT_EQ(LogIn("viewer", "look"), 0);
  RelayServiceSettings settings;
  settings.max_user_count = 1;
  settings.port = 0;  // refused by the library: the settings are kept, the service stays off
  service_->Start(settings);
  EXPECT_FALSE(service_->Running());

  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 1)), -1);  // live flag 0
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 2)), -1);  // no selection
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "guest", 0)), -1);   // no right 8
  EXPECT_EQ(service_->ClientCount(), 0u);
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0, 1, 1)), 0);
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0, 1, 1)), 0);  // the same one
  EXPECT_EQ(service_->ClientCount(), 1u);
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0, 2, 1)), -1);  // list full
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_CLOSE_STREAM, "viewer", 0, 1, 1)), 0);
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_CLOSE_STREAM, "viewer", 0, 1, 1)), -1);  // gone
  EXPECT_EQ(service_->ClientCount(), 0u);
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0, 2, 1)), 0);
  EXPECT_EQ(service_->ClientCount(), 1u);
  service_->Stop();  // ends every relayed stream
  EXPECT_EQ(service_->ClientCount(), 0u);
  EXPECT_EQ(directory_.device->IsChannelOpen(0), 0);
}

// The entry is its sink's user: one closed while its display is being added goes only after
// that display, so no sink call meets a freed entry.
TEST_F(RelayServiceHostTest, AStreamClosedWhileItOpensIsEndedByItsOpener) {
  ASSERT_EQ(LogIn("viewer", "look"), 0);
  const std::function<void()> closes[] = {
      [&] { EXPECT_EQ(Ask(Request(RELAYHUB_CMD_CLOSE_STREAM, "viewer", 0, 1, 1)), 0); },
      [&] { service_->EndStreamsOf(OneServerDirectory::kNode, *directory_.device); },
  };
  for (const auto& close : closes) {
    directory_.device->HoldNextOpen();
    int opened = 0;
    std::thread opener([&] { opened = Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0, 1, 1)); });
    ASSERT_TRUE(directory_.device->WaitHeld());
    close();
    EXPECT_EQ(service_->ClientCount(), 1u);  // the opener's until it ends it
    directory_.device->ReleaseHeld();
    opener.join();
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(service_->ClientCount(), 0u);
    EXPECT_TRUE(directory_.device->Channel(0).displays.empty());
    EXPECT_EQ(directory_.device->IsChannelOpen(0), 0);
    // The numbers are free again.
    EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0, 1, 1)), 0);
    EXPECT_EQ(Ask(Request(RELAYHUB_CMD_CLOSE_STREAM, "viewer", 0, 1, 1)), 0);
  }
}

TEST_F(RelayServiceHostTest, ParametersNeedTheirSelectionAndRightAndSetOnlyWithAWholeValue) {
  ASSERT_EQ(LogIn("viewer", "look"), 0);
  u8 buffer[64] = {};
  auto param = [&](const char* user, int channel, u32 received, u32 size) {
    RELAYHUB_TRANSREQUESTINFO info = Request(RELAYHUB_CMD_PARAM, user, channel);
    info.param_type = 0x10052;
    info.data = buffer;
    info.data_length = received;
    info.value = size;
    return Ask(info);
  };
  const std::size_t before = DeviceCalls().size();
  param("guest", 0, 8, 8);   // no right 7
  param("viewer", 1, 8, 8);  // parameters not allowed on channel 1
  EXPECT_EQ(DeviceCalls().size(), before);
  param("viewer", 0, 8, 8);
  param("viewer", 0, 0, 8);
  param("viewer", -1, 8, 8);  // channel -1: the server's first selection decides
  const auto calls = DeviceCalls();
  ASSERT_EQ(calls.size(), before + 3);
  EXPECT_EQ(calls[before], "SetServerParam 65618 0 8");
  EXPECT_EQ(calls[before + 1], "GetServerParam 65618 0 8");
  EXPECT_EQ(calls[before + 2], "SetServerParam 65618 -1 8");
}

TEST_F(RelayServiceHostTest, OnlyAConfiguredDeviceMayDialInFromItsAddress) {
  auto reg = [&](const char* peer) {
    RELAYHUB_TRANSREQUESTINFO info = Request(RELAYHUB_EVT_DEVICE_REGISTER, "");
    std::strcpy(info.client_ip, peer);
    const int r = service_->OnRequest(info);
    return std::make_pair(r, std::string(info.user_name) + "/" + info.password);
  };
  EXPECT_EQ(reg("10.0.0.5").first, -1);  // not configured to connect back
  directory_.record.reverse_connect = 1;
  EXPECT_EQ(reg("10.0.0.9").first, -1);  // another address
  auto ok = reg("10.0.0.5");
  EXPECT_EQ(ok.first, 0);
  EXPECT_EQ(ok.second, "admin/stored");  // the library logs in with the stored account
  EXPECT_TRUE(directory_.device->LoginInProgress());  // until the attach or its failure

  RELAYHUB_TRANSREQUESTINFO done = Request(RELAYHUB_EVT_DEVICE_REGISTERED, "");
  std::strcpy(done.client_ip, "10.0.0.5");
  done.client_port = 7000;
  EXPECT_EQ(Ask(done), 0);
  EXPECT_EQ(directory_.moved_to, "");  // the address moves only for a dial-in from anywhere
  directory_.record.dial_in_any = 1;
  EXPECT_EQ(reg("10.0.0.9").first, 0);
  std::strcpy(done.client_ip, "10.0.0.9");
  EXPECT_EQ(Ask(done), 0);
  EXPECT_EQ(directory_.moved_to, "10.0.0.9:7000");

  RelayServiceSettings no_back;
  no_back.accept_back_con = false;
  no_back.port = 0;
  service_->Start(no_back);
  EXPECT_EQ(reg("10.0.0.5").first, -1);
}

// The whole road: a relay client logs in to the running service, asks for channel 0 over TCP and
// rebuilds, frame for frame, what the device's channel delivers.
TEST_F(RelayServiceHostTest, ARelayClientReceivesTheDevicesChannelFrameForFrame) {
  const auto frames = testing::H264Frames();
  ASSERT_EQ(frames.size(), 50u);
  RelayServiceSettings settings;
  vx::sim::PySimulator client("relayclient.py");
  ASSERT_TRUE(client.running());
  StartOnFreePort(settings);
  const std::string out = home_.Path() + "/relayed.h264";
  ASSERT_TRUE(client.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(settings.port) +
                           ",\"name\":\"Gate\",\"user\":\"viewer\",\"password\":\"look\"}"));
  const std::string login = client.NextEvent("login_reply");
  ASSERT_EQ(vx::sim::JsonInt(login, "status"), 0) << login;
  ASSERT_TRUE(client.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":0,\"stream\":0,"
                           "\"channel_id\":5,\"out\":\"" + out + "\"}"));
  ASSERT_FALSE(client.NextEvent("stream_answer").empty());
  ASSERT_EQ(service_->ClientCount(), 1u);

  std::string want;
  for (const auto& frame : frames) {
    for (const auto& p : frame.packets)
      directory_.device->InputChannelPacket(p.data(), 0, directory_.device->Channel(0));
    want.append(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
  }
  EXPECT_EQ(client.WaitForLog({"\"frame\""}, 50, 10000).size(), 50u);
  std::string got;
  ASSERT_TRUE(vx::ReadWholeFile(out, got, 64u << 20));
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);

  ASSERT_TRUE(client.Steer("{\"cmd\":\"stream_close\",\"channel_id\":5,\"channel\":0,\"transport\":0}"));
  EXPECT_TRUE(Settles(0));
}

// The shell takes a device out of the tree and ends its relayed streams right after a stream
// request found it: that request must not leave an entry on the device that is going, and the
// going device's late end must not take the entries of the node's next device.
TEST_F(RelayServiceHostTest, TheStreamsOfADeviceThatLeavesTheTreeEndWithItAlone) {
  ASSERT_EQ(LogIn("viewer", "look"), 0);
  std::shared_ptr<TestDevice> going = directory_.device;
  directory_.after_next_lookup = [&] {
    directory_.device.reset();
    service_->EndStreamsOf(OneServerDirectory::kNode, *going);
  };
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0)), -1);
  EXPECT_EQ(service_->ClientCount(), 0u);
  EXPECT_EQ(going->IsChannelOpen(0), 0);
  // The node's next device streams; the old one, reporting its lost connection late, leaves
  // that stream alone (its sink still runs on the new device).
  directory_.device.reset();
  ASSERT_EQ(LogIn("viewer", "look"), 0);
  ASSERT_NE(directory_.device, going);
  EXPECT_EQ(Ask(Request(RELAYHUB_CMD_OPEN_STREAM, "viewer", 0)), 0);
  service_->EndStreamsOf(OneServerDirectory::kNode, *going);
  EXPECT_EQ(service_->ClientCount(), 1u);
  EXPECT_EQ(directory_.device->IsChannelOpen(0), 1);
  service_->EndStreamsOf(OneServerDirectory::kNode, *directory_.device);
  EXPECT_EQ(service_->ClientCount(), 0u);
  EXPECT_EQ(directory_.device->IsChannelOpen(0), 0);
}

// A client's close names its link by channel id, channel and transport: a late close of the
// TCP link it dropped does not end the UDP link of the same numbers it asked for next.
TEST_F(RelayServiceHostTest, ALateCloseOfATcpLinkLeavesTheUdpLinkOfTheSameNumbers) {
  const auto frames = testing::H264Frames();
  RelayServiceSettings settings;
  vx::sim::PySimulator client("relayclient.py");
  ASSERT_TRUE(client.running());
  StartOnFreePort(settings);
  ASSERT_TRUE(client.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(settings.port) +
                           ",\"name\":\"Gate\",\"user\":\"viewer\",\"password\":\"look\"}"));
  ASSERT_EQ(vx::sim::JsonInt(client.NextEvent("login_reply"), "status"), 0);
  ASSERT_TRUE(client.Steer(R"({"cmd":"stream","transport":0,"channel":0,"channel_id":5})"));
  ASSERT_FALSE(client.NextEvent("stream_answer").empty());
  ASSERT_TRUE(Settles(1));
  // The link dropped without a close: the listener ends it and the host hears of it.
  ASSERT_TRUE(client.Steer(R"({"cmd":"link_close","channel_id":5})"));
  ASSERT_TRUE(Settles(0));
  ASSERT_TRUE(client.Steer(R"({"cmd":"stream","transport":1,"channel":0,"channel_id":5})"));
  ASSERT_TRUE(Settles(1));
  // Now the close of the TCP link comes. The session takes its requests in order and answers
  // a parameter request whatever the host says: once the one sent after the close is answered,
  // the close has been taken.
  ASSERT_TRUE(client.Steer(R"({"cmd":"stream_close","transport":0,"channel":0,"channel_id":5})"));
  ASSERT_TRUE(client.Steer(R"({"cmd":"param","type":1,"channel":0,"data":"","value":0})"));
  ASSERT_FALSE(client.NextEvent("param_reply").empty());
  EXPECT_EQ(service_->ClientCount(), 1u);
  // The session links the UDP channel a little after the host counted its client (a clip fed
  // at once went out in part or not at all on a loaded machine): the clip is fed until a frame
  // comes through (a hang guard of 20 s), then 40 of the next clip's 50 frames must.
  const std::vector<std::string> frame = {"\"frame\""};
  for (int i = 0; i < 2000 && client.LogWith(frame).empty(); ++i) {
    if (i % 50 == 0) Feed(frames);
    usleep(10000);
  }
  ASSERT_FALSE(client.LogWith(frame).empty()) << "no frame came over the UDP link";
  const std::size_t before = client.LogWith(frame).size();
  Feed(frames);
  EXPECT_GE(client.WaitForLog(frame, before + 40, 10000).size(), before + 40);
  ASSERT_TRUE(client.Steer(R"({"cmd":"stream_close","transport":1,"channel":0,"channel_id":5})"));
  EXPECT_TRUE(Settles(0));
}

}  // namespace
}  // namespace devices
