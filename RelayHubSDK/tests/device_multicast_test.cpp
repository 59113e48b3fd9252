// Multicast stream links of the library's device client, inside the test network namespace:
// the device on 198.18.0.1 sends to its group; heads are checked by their length only.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "RelayHubSDK.h"
#include "device_test_support.h"
#include "net_testing.h"
#include "sim_process.h"

namespace {

using relay_test::ClipDir;
using relay_test::FrameMd5;
using relay_test::OpenRebuilt;
using relay_test::Q;
using relay_test::Rebuilt;
using relay_test::Request;
using relay_test::Temp;

TEST(RelayMulticast, TheGroupsStreamIsTheClipAndALongHeadEndsTheLink) {
  ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: multicast runs only in its namespace";
  vx::testing::ScaledWaits scale{0.25};
  vx::sim::PySimulator device{"devsim.py", {"--host", "198.18.0.1"}};
  ASSERT_TRUE(device.running());
  ASSERT_TRUE(device.Steer(R"({"cmd":"set","multicast":"234.5.6.7","data_port":6100})"));
  RELAYHUB_HANDLE server = nullptr;
  ASSERT_EQ(0, RELAYHUB_OpenServer("devsim", "198.18.0.1", uint16_t(device.Port()), "admin",
                                   "secret", &server, 0, 0));
  const std::string clip = ClipDir() + "/stream.h264";
  const auto expected = FrameMd5(clip, "h264");
  struct Case {
    const char* fault;
    int at;
  } cases[] = {{"wrong_magic", 25}, {"length_1325", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The group is joined once the stream flows: the clip comes three times.
    ASSERT_TRUE(
        device.Steer("{\"cmd\":\"stream\",\"start_delay_ms\":0,\"repeat\":3,\"clip\":" + Q(clip) +
                     ",\"fault\":" + Q(c.fault) + ",\"fault_at\":" + std::to_string(c.at) + "}"));
    const std::size_t done = device.LogWith({"\"event\":\"stream_done\""}).size();
    Rebuilt rebuilt;
    RELAYHUB_HANDLE channel = nullptr;
    ASSERT_EQ(0, OpenRebuilt(server, 1, Request(2), &rebuilt, &channel));
    ASSERT_EQ(done + 1, device.WaitForLog({"\"event\":\"stream_done\""}, done + 1, 15000).size());
    if (std::string(c.fault) == "wrong_magic") {
      // Datagrams tell no end the library counts: a later pass's last frame is waited for.
      EXPECT_TRUE(rebuilt.WaitSecondPassEnd(vx::testing::DevSimStamp(expected.size() - 1), 10000));
      auto got = FrameMd5(rebuilt.Write(Temp("multicast.h264")), "h264");
      ASSERT_GE(got.size(), expected.size());
      EXPECT_EQ(expected, std::vector<std::string>(got.end() - expected.size(), got.end()));
      std::remove(Temp("multicast.h264").c_str());
    } else {
      // Nothing after the first long head: a bound on an absence.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_LE(rebuilt.count(), 3u);
    }
    EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
  }
  EXPECT_EQ(0, RELAYHUB_CloseServer(server));
}

}  // namespace
