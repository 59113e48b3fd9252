// Multicast relay channels, inside the test network namespace: the service sends from
// 198.18.0.1 to its group at the session's base port + channel, where the relayed client (logged
// in from 198.18.0.2) has joined.
#include <gtest/gtest.h>

#include "net_testing.h"
#include "service_test_support.h"
#include "sim_process.h"
#include "stream_test_support.h"

namespace {

TEST(ServiceMulticast, AChannelGoesToTheGroupAtTheSessionsPort) {
  ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: multicast runs only in its namespace";
  vx::testing::ScaledWaits scale(0.1);
  vx::sim::PySimulator device("devsim.py");
  vx::sim::PySimulator client("relayclient.py");
  ASSERT_TRUE(device.running() && client.running());
  const std::string clip = ClipDir() + "/stream.h264";
  const auto expected = FrameMd5(clip, "h264");
  // The clip is sent once, so a missed frame is lost for good; the 1.5 s delay gives the client
  // time to log in and join the group before the first one.
  ASSERT_TRUE(device.Steer("{\"cmd\":\"stream\",\"clip\":" + Q(clip) +
                           ",\"start_delay_ms\":1500,\"repeat\":1}"));
  Host host;
  uint16_t port = 0;
  VEXANET_HANDLE service = StartOnFreePort(host, &port, "198.18.0.1");
  ASSERT_NE(nullptr, service);
  VEXANET_HANDLE server = nullptr;
  // A client can log in only to a device this library is connected to, so this connection is
  // opened before the login.
  ASSERT_EQ(0, VEXANET_OpenServer("devsim", "127.0.0.1", uint16_t(device.Port()), "admin",
                                  "secret", &server, 0, 0));
  ASSERT_TRUE(client.Steer("{\"cmd\":\"login\",\"host\":\"198.18.0.1\",\"port\":" +
                           std::to_string(port) + ",\"bind\":\"198.18.0.2\"}"));
  auto login = client.WaitForLog({"\"event\":\"login_reply\""}, 1, 5000);
  ASSERT_EQ(1u, login.size());
  // 7000 is the first session's base port; each further session takes the next run of four.
  EXPECT_EQ(7000, vx::sim::JsonInt(login[0], "base_port"));
  VEXANET_CHANNELREQUEST request{};
  request.size = 28;
  VEXANET_HANDLE channel = nullptr;
  // The service relays a channel only while the library has it open, so this comes before the
  // client's stream request, whose transport 2 asks for multicast.
  ASSERT_EQ(0, VEXANET_OpenChannel(server, 2, &request, &channel));
  const std::string out = Temp("relay_multicast.h264");
  ASSERT_TRUE(client.Steer("{\"cmd\":\"stream\",\"transport\":2,\"channel\":2,\"channel_id\":31,"
                           "\"group\":\"234.9.9.9\",\"iface\":\"198.18.0.1\",\"out\":" + Q(out) +
                           "}"));
  ASSERT_TRUE(host.WaitFor(0x8004, 1, 5000));
  EXPECT_EQ(2u, host.Of(0x8004)[0].trans_mode);
  // The frame whose number equals the clip's frame count is the last one; once the client has
  // logged it, the output can be compared with the whole clip.
  const std::string n = "\"n\":" + std::to_string(expected.size());
  EXPECT_FALSE(client.WaitForLog({"\"event\":\"frame\"", "\"id\":31,", n}, 1, 10000).empty());
  EXPECT_EQ(expected, FrameMd5(out, "h264"));
  EXPECT_EQ(0, VEXANET_CloseChannel(channel));
  EXPECT_EQ(0, VEXANET_CloseServer(server));
  EXPECT_EQ(0, VEXANET_StopService(service));
  unlink(out.c_str());
}

}  // namespace
