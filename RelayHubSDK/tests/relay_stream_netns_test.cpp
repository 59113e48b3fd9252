// The stream relay inside the test network namespace: the service on 198.18.0.1, the client
// logged in from 198.18.0.2. Host-fed frames reach a TCP, a UDP and a multicast client
// frame-exact (tshark sees what goes on the wire); UDP and multicast requests as the service
// takes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "net_testing.h"
#include "oracle_tool.h"
#include "relay_stream_support.h"
#include "sim_process.h"

namespace {

using relay_test::Host;
using relay_test::Q;

// tshark on every interface of the namespace, printing destination, time to live and UDP
// length of each datagram the service sends; skipped (running false) without tshark.
class Capture {
 public:
  Capture() {
    if (!vx_oracle::HaveTool("tshark")) return;
    out_ = relay_test::Temp("capture.txt");
    err_ = relay_test::Temp("capture.err");
    pid_ = fork();
    if (pid_ == 0) {
      const std::string command =
          "exec tshark -i any -l -n -f 'udp and src host 198.18.0.1' -T fields -e ip.dst "
          "-e ip.ttl -e udp.length >" + out_ + " 2>" + err_;
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {  // until it captures
      std::ifstream err(err_);
      std::stringstream text;
      text << err.rdbuf();
      if (text.str().find("Capturing on") != std::string::npos) return;
      usleep(50 * 1000);
    }
  }
  ~Capture() {
    Stop();
    if (!out_.empty()) {
      unlink(out_.c_str());
      unlink(err_.c_str());
    }
  }
  bool running() const { return pid_ > 0; }
  struct Datagram {
    std::string destination;
    int ttl;
    int udp_length;
  };
  std::vector<Datagram> Stop() {
    if (pid_ > 0) {
      usleep(300 * 1000);  // the last datagrams are printed
      kill(pid_, SIGINT);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::vector<Datagram> out;
    std::ifstream in(out_);
    Datagram d;
    while (in >> d.destination >> d.ttl >> d.udp_length) out.push_back(d);
    return out;
  }

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

class NamespaceRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: multicast runs only in its namespace";
    ASSERT_TRUE(client_.running());
    // A device of 32 channels: a session may then hold the 32 UDP streams and more links than
    // the tests open (its links are capped at channels times streams).
    host_.channels = 32;
    service_ = relay_test::StartOnFreePort(host_, &port_, "198.18.0.1", 7000);
    ASSERT_NE(nullptr, service_);
    ASSERT_TRUE(client_.Steer("{\"cmd\":\"login\",\"host\":\"198.18.0.1\",\"port\":" +
                              std::to_string(port_) + ",\"bind\":\"198.18.0.2\"}"));
    const auto login = client_.WaitForLog({"\"event\":\"login_reply\""}, 1, 5000);
    ASSERT_EQ(1u, login.size());
    ASSERT_EQ(7000, vx::sim::JsonInt(login[0], "base_port"));
  }
  void TearDown() override {
    host_.Before(nullptr);
    EXPECT_EQ(0, RELAYHUB_StopService(service_));
  }
  void Stream(uint32_t transport, uint32_t channel, uint32_t id, const std::string& extra = "") {
    const std::string where = transport == 2 ? ",\"group\":\"234.9.9.9\",\"iface\":\"198.18.0.1\""
                                             : ",\"bind\":\"198.18.0.2\"";
    ASSERT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":" + std::to_string(transport) +
                              ",\"channel\":" + std::to_string(channel) + ",\"channel_id\":" +
                              std::to_string(id) + where + extra + "}"));
  }
  // Waits for the host to have been asked count streams, then a little for what follows.
  bool Asked(std::size_t count) {
    const bool seen = host_.WaitFor(RELAYHUB_CMD_OPEN_STREAM, count, 5000);
    usleep(100 * 1000);
    return seen;
  }
  std::size_t Frames(const std::string& tag) {
    return client_.LogWith({"\"event\":\"frame\"", "\"tag\":" + Q(tag)}).size();
  }
  RELAYHUB_HANDLE Session() { return host_.Of(RELAYHUB_CMD_OPEN_STREAM).back().info.trans_instance; }
  uint32_t Listed(uint32_t channel) {
    int error = 0;
    auto s = vx::relay::FindSession(Session(), &error);
    return s ? s->channel_count(channel) : 0;
  }
  void SendSmallFrame(uint32_t channel) {
    static uint32_t stamp = 5000;
    stamp += 40;
    const relay_test::FrameHead16 head(stamp, 100, true);
    const std::vector<uint8_t> data(100, 0x42);
    ASSERT_EQ(0, RELAYHUB_SendOneFrame(Session(), head.bytes, data.data(), 0, channel));
  }

  vx::sim::PySimulator client_{"relayclient.py"};
  Host host_;
  uint16_t port_ = 0;
  RELAYHUB_HANDLE service_ = nullptr;
};

TEST_F(NamespaceRelay, HostFedFramesReachTcpUdpAndMulticastClientsFrameExact) {
  const auto clip = relay_test::ClipFrames();
  ASSERT_EQ(50u, clip.size());
  const auto expected = relay_test::FrameMd5(relay_test::ClipDir() + "/stream.h264", "h264");
  ASSERT_EQ(50u, expected.size());
  const std::string out[3] = {relay_test::Temp("tcp.h264"), relay_test::Temp("udp.h264"),
                              relay_test::Temp("multicast.h264")};
  for (uint32_t transport = 0; transport < 3; ++transport)
    Stream(transport, 2, 31 + transport, ",\"out\":" + Q(out[transport]));
  ASSERT_TRUE(Asked(3));
  for (const auto& call : host_.Of(RELAYHUB_CMD_OPEN_STREAM)) {
    EXPECT_EQ(2, call.info.channel);
    EXPECT_EQ(31 + call.info.trans_mode, call.info.channel_id);
  }
  ASSERT_EQ(3u, Listed(2));
  Capture capture;
  if (!capture.running()) {
    // Under CI=true scripts/setup installs tshark: a missing one is a gap, not a pass.
    if (vx_oracle::InCi()) ADD_FAILURE() << "tshark is not installed: the wire is not checked (CI)";
    std::printf("tshark is not installed: the wire is not checked\n");
  }
  // Paced a little: the datagram clients read as they come.
  const auto fed = relay_test::Feed(Session(), 2, clip, 1, 4000);
  for (uint32_t id = 31; id <= 33; ++id) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(client_.WaitForLog({"\"event\":\"frame\"", "\"id\":" + std::to_string(id) + ",",
                                     "\"n\":50,"}, 1, 10000).empty());
    EXPECT_EQ(expected, relay_test::FrameMd5(out[id - 31], "h264"));
    unlink(out[id - 31].c_str());
  }
  if (capture.running()) {
    const auto datagrams = capture.Stop();
    std::size_t multicast = 0, unicast = 0;
    for (const auto& d : datagrams) {
      EXPECT_LE(d.udp_length, 8 + 1332);
      if (d.destination == "234.9.9.9") {
        ++multicast;
        EXPECT_EQ(1, d.ttl);
      } else if (d.destination == "198.18.0.2") {
        ++unicast;
      }
    }
    // The clients rebuilt every frame, so every datagram came; tshark need not have seen all.
    EXPECT_GT(unicast, 0u);
    EXPECT_GT(multicast, 0u);
    EXPECT_LE(unicast, fed.packets);
  }
}

TEST_F(NamespaceRelay, UdpAndMulticastRequestsAreTakenOncePerStreamAndFromTheSessionsClient) {
  // A first UDP stream, its repeat from the same port, then from another port: one channel,
  // asked once, and its packets follow the client to the new port.
  Stream(1, 1, 5, ",\"tag\":\"first\"");
  ASSERT_TRUE(Asked(1));
  SendSmallFrame(1);
  ASSERT_FALSE(client_.WaitForLog({"\"tag\":\"first\""}, 1, 3000).empty());
  Stream(1, 1, 5, ",\"again\":true");
  Stream(1, 1, 5, ",\"tag\":\"moved\"");
  // One thread reads the requests in turn: once a later one is asked, these were read.
  Stream(1, 2, 8);
  ASSERT_TRUE(Asked(2));
  EXPECT_EQ(8u, host_.Of(RELAYHUB_CMD_OPEN_STREAM).back().info.channel_id);
  EXPECT_EQ(1u, Listed(1));
  SendSmallFrame(1);
  EXPECT_FALSE(client_.WaitForLog({"\"tag\":\"moved\""}, 1, 3000).empty());
  EXPECT_EQ(1u, Frames("first"));
  // From another address than the session's, and for channel 32: never asked.
  Stream(1, 1, 6, ",\"bind\":\"127.0.0.2\"");
  Stream(1, 32, 7);
  Stream(1, 3, 9);
  ASSERT_TRUE(Asked(3));
  EXPECT_EQ(9u, host_.Of(RELAYHUB_CMD_OPEN_STREAM).back().info.channel_id);
  // 32 UDP streams a session (three are open); the 33rd is not asked for.
  for (uint32_t id = 100; id < 129; ++id) Stream(1, 0, id);
  ASSERT_TRUE(Asked(32));
  Stream(1, 9, 131);
  // No request is asked past the bound, but a stream's move still is read: once channel 2's
  // frames reach the moved stream, the 33rd request was read before it.
  Stream(1, 2, 8, ",\"tag\":\"after_bound\"");
  ASSERT_TRUE(vx::testing::WaitUntil([&] {
    SendSmallFrame(2);
    return !client_.WaitForLog({"\"tag\":\"after_bound\""}, 1, 100).empty();
  }, 10000));
  EXPECT_EQ(32u, host_.Of(RELAYHUB_CMD_OPEN_STREAM).size());

  // Two multicast senders of one channel: one datagram per packet.
  Stream(2, 4, 40, ",\"tag\":\"group\"");
  ASSERT_TRUE(Asked(33));
  const uint32_t request[5] = {0, 2, 0, 4, 41};
  std::string hex = "515645580680000000000000140000000000000000000000";
  char word[9];
  for (int i = 1; i < 5; ++i) {
    const uint32_t w = request[i];
    std::snprintf(word, sizeof word, "%02x%02x%02x%02x", w & 255, (w >> 8) & 255, (w >> 16) & 255,
                  w >> 24);
    hex += word;
  }
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"session_raw\",\"data\":" + Q(hex) + "}"));
  ASSERT_TRUE(Asked(34));
  EXPECT_EQ(2u, Listed(4));
  for (int i = 0; i < 3; ++i) SendSmallFrame(4);
  EXPECT_FALSE(client_.WaitForLog({"\"tag\":\"group\""}, 3, 3000).empty());
  usleep(200 * 1000);
  EXPECT_EQ(3u, Frames("group"));

  // A refused 0x8006 changes nothing.
  host_.Answer(RELAYHUB_CMD_OPEN_STREAM, -1);
  Stream(2, 6, 60);
  ASSERT_TRUE(Asked(35));
  EXPECT_EQ(0u, Listed(6));
  EXPECT_TRUE(host_.Of(RELAYHUB_CMD_CLOSE_STREAM).empty());
  host_.Answer(RELAYHUB_CMD_OPEN_STREAM, 0);
}

TEST_F(NamespaceRelay, ASocketThatCannotBeMadeAfterTheHostsConsentEndsTheStreamAtTheHost) {
  // The host allows the stream and, before returning, uses up the process's descriptors; they
  // come back when it hears the stream ended.
  std::mutex lock;
  std::vector<int> held;
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  host_.Before([&](const RELAYHUB_TRANSREQUESTINFO& info) {
    std::lock_guard<std::mutex> guard(lock);
    if (info.command == RELAYHUB_CMD_OPEN_STREAM && info.channel_id >= 70) {
      rlimit low = saved;
      low.rlim_cur = 512;
      setrlimit(RLIMIT_NOFILE, &low);
      for (int fd; (fd = dup(0)) >= 0;) held.push_back(fd);
    } else if (info.command == RELAYHUB_CMD_CLOSE_STREAM) {
      for (int fd : held) close(fd);
      held.clear();
      setrlimit(RLIMIT_NOFILE, &saved);
    }
  });
  struct Case {
    uint32_t transport, channel, id;
  } cases[] = {{1, 3, 70}, {2, 5, 71}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    const std::size_t closes = host_.Of(RELAYHUB_CMD_CLOSE_STREAM).size();
    Stream(c.transport, c.channel, c.id);
    ASSERT_TRUE(host_.WaitFor(RELAYHUB_CMD_CLOSE_STREAM, closes + 1, 5000));
    const auto closed = host_.Of(RELAYHUB_CMD_CLOSE_STREAM).back().info;
    EXPECT_EQ(c.id, closed.channel_id);
    EXPECT_EQ(int32_t(c.channel), closed.channel);
    EXPECT_EQ(c.transport, closed.trans_mode);
    EXPECT_EQ(0u, Listed(c.channel));
  }
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_TRUE(held.empty());
}

}  // namespace
