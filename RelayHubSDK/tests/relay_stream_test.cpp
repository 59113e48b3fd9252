// The stream relay on loopback: a TCP client that stops reading costs the host's thread nothing
// and loses only whole frames; closed links and vanished clients end their streams at the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay_stream_support.h"
#include "sim_process.h"

namespace {

using relay_test::Host;
using relay_test::Q;
using vx::sim::JsonInt;

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_.running());
    service_ = relay_test::StartOnFreePort(host_, &port_);
    ASSERT_NE(nullptr, service_);
    ASSERT_TRUE(client_.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(port_) +
                              ",\"name\":\"hostcam\"}"));
    ASSERT_FALSE(client_.WaitForLog({"\"event\":\"login_reply\""}, 1, 5000).empty());
  }
  void TearDown() override {
    vx::SetRelaySettings(vx::RelaySettings{});
    EXPECT_EQ(0, RELAYHUB_StopService(service_));
  }
  // A TCP link of channel with that id, answered; the session's handle.
  RELAYHUB_HANDLE Link(uint32_t channel, uint32_t id, const std::string& extra = "") {
    const std::size_t before = host_.Of(RELAYHUB_CMD_OPEN_STREAM).size();
    EXPECT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":" +
                              std::to_string(channel) + ",\"channel_id\":" + std::to_string(id) +
                              extra + "}"));
    EXPECT_FALSE(
        client_.WaitForLog({"\"event\":\"stream_answer\"", "\"id\":" + std::to_string(id) + ","},
                           1, 5000).empty());
    const auto asked = host_.Of(RELAYHUB_CMD_OPEN_STREAM);
    return asked.size() > before ? asked.back().info.trans_instance : nullptr;
  }
  std::string Stats(uint32_t id) {
    const std::string needle = "\"id\":" + std::to_string(id) + ",";
    const std::size_t before = client_.LogWith({"\"event\":\"stream_stats\"", needle}).size();
    EXPECT_TRUE(client_.Steer("{\"cmd\":\"stream_stats\",\"channel_id\":" + std::to_string(id) +
                              "}"));
    const auto lines = client_.WaitForLog({"\"event\":\"stream_stats\"", needle}, before + 1, 5000);
    return lines.size() > before ? lines[before] : "";
  }
  std::vector<Host::Closed> Closes() {
    std::vector<Host::Closed> out;
    for (const auto& c : host_.Of(RELAYHUB_CMD_CLOSE_STREAM))
      out.push_back({c.info.channel, c.info.channel_id, c.info.trans_mode});
    return out;
  }

  vx::sim::PySimulator client_{"relayclient.py"};
  Host host_;
  uint16_t port_ = 0;
  RELAYHUB_HANDLE service_ = nullptr;
};

TEST_F(Streams, AStalledClientCostsTheHostNothingAndLosesOnlyWholeFramesCountedAtItsChannel) {
  const auto clip = relay_test::ClipFrames();
  ASSERT_EQ(50u, clip.size());
  const std::string out = relay_test::Temp("reading.h264");
  RELAYHUB_HANDLE session = Link(0, 1, ",\"out\":" + Q(out));
  ASSERT_NE(nullptr, session);
  // The stalled link's queue is a small one (a setting, read when a link is made), so it fills
  // with a clip of a few hundred kilobytes; the reading link keeps the designed 1 MiB.
  vx::RelaySettings small;
  small.tcp_queue_bytes = 48 * 1024;
  small.tcp_send_buffer = 8 * 1024;
  vx::SetRelaySettings(small);
  ASSERT_EQ(session, Link(0, 2, ",\"stall\":true"));
  vx::SetRelaySettings(vx::RelaySettings{});
  // Half the feed while the stalled link reads nothing, half after it reads again.
  constexpr int kTimes = 30;  // 1500 frames, about 570 kB
  const auto half = relay_test::Feed(session, 0, clip, kTimes / 2, 300);
  const vx::RelayDrops stalled = relay_test::Drops(session, 0, 2);
  EXPECT_GT(stalled.frames, 0u);
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"resume\",\"channel_id\":2}"));
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"resumed\"", "\"id\":2"}, 1, 5000).empty());
  const auto fed = relay_test::Feed(session, 0, clip, kTimes / 2, 1000, half);
  // A send that waited for the stalled client would take seconds.
  EXPECT_LT(std::max(half.slowest_ms, fed.slowest_ms), 500.0);
  const vx::RelayDrops drops = relay_test::Drops(session, 0, 2);
  EXPECT_GT(drops.packets, drops.frames);
  EXPECT_EQ(0u, relay_test::Drops(session, 0, 1).packets);
  // The reader has every frame, byte for byte.
  const std::string all = "\"n\":" + std::to_string(fed.frames) + ",";
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"frame\"", "\"id\":1,", all}, 1, 15000).empty());
  EXPECT_EQ(relay_test::Repeated(relay_test::FrameMd5(relay_test::ClipDir() + "/stream.h264", "h264"),
                                 kTimes),
            relay_test::FrameMd5(out, "h264"));
  // The stalled one has whole frames, resumed at a key frame; what it lacks is what its
  // counters say.
  const std::string got = "\"n\":" + std::to_string(fed.frames - drops.frames) + ",";
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"frame\"", "\"id\":2,", got}, 1, 15000).empty());
  const std::string stats = Stats(2);
  EXPECT_EQ(int(fed.frames - drops.frames), JsonInt(stats, "frames"));
  EXPECT_EQ(int(fed.packets - drops.packets), JsonInt(stats, "packets"));
  EXPECT_EQ(0, JsonInt(stats, "cut"));
  EXPECT_GT(JsonInt(stats, "gaps"), 0) << stats;
  EXPECT_EQ(JsonInt(stats, "gaps"), JsonInt(stats, "gaps_at_key"));
  unlink(out.c_str());
}

TEST_F(Streams, ClosesOfTheClientAndEndedLinksAndSessionsReachTheHost) {
  RELAYHUB_HANDLE session = Link(3, 11);
  ASSERT_NE(nullptr, session);
  ASSERT_EQ(session, Link(3, 12));
  ASSERT_EQ(session, Link(5, 13));
  ASSERT_EQ(session, Link(6, 14));
  struct Case {
    const char* what;
    std::string order;
    Host::Closed expected;
    uint32_t left_on_3;  // TCP links still listed on channel 3
  } cases[] = {
      {"0x8005 of a known id", "{\"cmd\":\"stream_close\",\"channel\":3,\"channel_id\":11}",
       {3, 11, 0}, 1},
      {"0x8005 of an unknown id", "{\"cmd\":\"stream_close\",\"channel\":3,\"channel_id\":99}",
       {3, 99, 0}, 1},
      {"0x8007 of an unknown id",
       "{\"cmd\":\"session_raw\",\"data\":\"5156455807800000000000001400000000000000"
       "00000000020000000000000003000000aa000000\"}",
       {3, 0xAA, 2}, 1},
      // Its transport field naming TCP: still a multicast close, as the host is told.
      {"0x8007 naming TCP",
       "{\"cmd\":\"session_raw\",\"data\":\"5156455807800000000000001400000000000000"
       "00000000000000000000000003000000ab000000\"}",
       {3, 0xAB, 2}, 1},
      {"a dropped TCP link", "{\"cmd\":\"link_close\",\"channel_id\":12}", {3, 12, 0}, 0},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(client_.Steer(c.order));
    ASSERT_TRUE(host_.WaitFor(RELAYHUB_CMD_CLOSE_STREAM, seen + 1, 8000));
    ++seen;
    const auto closes = Closes();
    ASSERT_EQ(seen, closes.size());
    EXPECT_EQ(c.expected, closes.back());
    int error = 0;
    EXPECT_EQ(c.left_on_3, vx::relay::FindSession(session, &error)->channel_count(3));
  }
  // One event for the dropped link, even after more clean-ups.
  usleep(300 * 1000);
  EXPECT_EQ(seen, Closes().size());
  // A session that ends without a logout: one event for each stream it still had.
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"session_drop\"}"));
  ASSERT_TRUE(host_.WaitFor(RELAYHUB_CMD_CLOSE_STREAM, seen + 2, 8000));
  auto closes = Closes();
  ASSERT_EQ(seen + 2, closes.size());
  std::vector<Host::Closed> last(closes.begin() + long(seen), closes.end());
  std::sort(last.begin(), last.end());
  EXPECT_EQ((std::vector<Host::Closed>{{5, 13, 0}, {6, 14, 0}}), last);
  usleep(300 * 1000);
  EXPECT_EQ(seen + 2, Closes().size());
}

TEST_F(Streams, ALogoutEndsTheStreamsWithoutEvents) {
  ASSERT_NE(nullptr, Link(1, 21));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"logout\"}"));
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"session_closed\""}, 1, 5000).empty());
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"stream_closed\""}, 1, 5000).empty());
  usleep(200 * 1000);
  EXPECT_TRUE(Closes().empty());
}

TEST(StreamsWithoutPorts, ASessionWithoutAPortRunGetsNoMulticastSender) {
  // 8 channels from 65530 on do not fit below 65535: the session announces base port 0.
  Host host;
  host.channels = 8;
  uint16_t port = 0;
  RELAYHUB_HANDLE service = relay_test::StartOnFreePort(host, &port, "", 65530);
  ASSERT_NE(nullptr, service);
  vx::sim::PySimulator client("relayclient.py");
  ASSERT_TRUE(client.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(port) +
                           ",\"name\":\"hostcam\"}"));
  const auto login = client.WaitForLog({"\"event\":\"login_reply\""}, 1, 5000);
  ASSERT_EQ(1u, login.size());
  EXPECT_EQ(0, JsonInt(login[0], "base_port"));
  // 0x8006 for channel 1 (and a TCP link, which is served, to see the session go on).
  ASSERT_TRUE(client.Steer("{\"cmd\":\"session_raw\",\"data\":\"5156455806800000000000001400000000000000"
                           "0000000002000000000000000100000005000000\"}"));
  ASSERT_TRUE(client.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":1,\"channel_id\":6}"));
  ASSERT_FALSE(client.WaitForLog({"\"event\":\"stream_answer\""}, 1, 5000).empty());
  const auto asked = host.Of(RELAYHUB_CMD_OPEN_STREAM);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(0u, asked[0].info.trans_mode);
  EXPECT_EQ(0, RELAYHUB_StopService(service));
}

}  // namespace
