// Multicast stream links through the exports, inside the test network namespace: two devices
// on 198.18.0.1 send to two groups on one port; a stranger on 198.18.0.2 repeats one of them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include "net_testing.h"
#include "sim_process.h"
#include "stream_test_support.h"
#include "vx/clock.h"

namespace {

// Checks that a multicast link delivers its own device's stream alone, and that the host stays in
// a group while a link still uses it. The fixture starts two simulators, steers each to its own
// group on port 6100 and logs in to both; Open then links a channel and can attach a Rebuilt that
// collects its frames. The first test compares those frames with the source clip. The second reads
// the kernel's group list for vxa, as returned here, and captures the IGMP traffic around the
// closes.
std::string Memberships() { return ::Run("ip maddr show dev vxa"); }

class MulticastLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: multicast runs only in its namespace";
    ASSERT_TRUE(a_.running() && b_.running());
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    ASSERT_TRUE(x_.complete());
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, so the server handles
    // start null and TearDown closes the ones that were opened.
    h264_ = ClipDir() + "/stream.h264";
    ASSERT_TRUE(a_.Steer(R"({"cmd":"set","multicast":"234.5.6.7","data_port":6100})"));
    ASSERT_TRUE(b_.Steer(R"({"cmd":"set","multicast":"234.5.6.8","data_port":6100})"));
    // The clip plays three times with no start delay, so a link that joins late can miss frames of
    // the first pass and still receive a whole last one.
    ASSERT_TRUE(a_.Steer(R"({"cmd":"stream","start_delay_ms":0,"repeat":3,"foreign_every":1,)"
                         R"("foreign_address":"198.18.0.2","clip":")" + h264_ + "\"}"));
    ASSERT_TRUE(b_.Steer(R"({"cmd":"stream","start_delay_ms":0,"repeat":40,"codec":1,"clip":")" +
                         ClipDir() + "/stream.mjpeg\"}"));
    ASSERT_EQ(0, x_.open_server("a", "198.18.0.1", uint16_t(a_.Port()), "admin", "secret", &a_server_,
                                0, 0));
    ASSERT_EQ(0, x_.open_server("b", "198.18.0.1", uint16_t(b_.Port()), "admin", "secret", &b_server_,
                                0, 0));
  }
  void TearDown() override {
    if (a_server_) x_.close_server(a_server_);
    if (b_server_) x_.close_server(b_server_);
  }
  int Open(VEXANET_HANDLE server, Rebuilt* rebuilt, VEXANET_HANDLE* channel) {
    // With a null rebuilt the channel is opened and left without a callback, enough to join its
    // group and let its packets flow.
    VEXANET_CHANNELREQUEST r{};
    r.size = 28;
    r.transport = 2;
    const int result = x_.open(server, 1, &r, channel);
    if (result != 0 || !rebuilt) return result;
    // The handle is stored before the callback is registered, so it is in place when the first
    // fragment comes. The callback gets the bare pointer, so rebuilt has to outlive the link.
    rebuilt->channel = *channel;
    return x_.callback(*channel, &Rebuilt::Callback, reinterpret_cast<uintptr_t>(rebuilt));
  }

  vx::testing::ScaledWaits scale_{0.25};
  vx::sim::PySimulator a_{"devsim.py", {"--host", "198.18.0.1"}};
  vx::sim::PySimulator b_{"devsim.py", {"--host", "198.18.0.1"}};
  Library lib_;
  // Built from lib_, so it must stay declared after it.
  StreamExports x_{lib_};
  VEXANET_HANDLE a_server_ = nullptr, b_server_ = nullptr;
  std::string h264_;
};

TEST_F(MulticastLinks, OneDeviceOfTwoOnAPortComesThroughByteExact) {
  VEXANET_HANDLE other = nullptr, channel = nullptr;
  ASSERT_EQ(0, Open(b_server_, nullptr, &other));  // the other group flows on the same port
  Rebuilt rebuilt;
  ASSERT_EQ(0, Open(a_server_, &rebuilt, &channel));
  ASSERT_EQ(1u, a_.WaitForLog({"\"event\":\"stream_done\""}, 1, 10000).size());
  // The device logs stream_done when it has sent; the pause lets the last packets pass through the
  // library before the frames are read.
  vx::SleepMs(100);
  const auto expected = FrameMd5(h264_, "h264");
  auto got = FrameMd5(rebuilt.Write(Temp("multicast.h264")), "h264");
  ASSERT_GE(got.size(), expected.size());
  // The tail is compared because the start of the stream may be missing: with 25 frames in the
  // clip and 70 received, hashes 45 to 69 must equal the clip's 25.
  EXPECT_EQ(expected, std::vector<std::string>(got.end() - expected.size(), got.end()));
  {
    std::lock_guard<std::mutex> lock(rebuilt.mutex);
    for (const auto& head : rebuilt.heads) ASSERT_EQ(0, head.codec);  // nothing of b's stream
  }
  // Each packet came again from 198.18.0.2; none of those counted.
  uint64_t frames = 0;
  ASSERT_EQ(0, x_.received(channel, nullptr, &frames));
  // Three passes bound the count from above, so repeats counted from the stranger would exceed it.
  // For a 25-frame clip 51 to 75 frames pass.
  EXPECT_LE(frames, 3 * expected.size());
  EXPECT_GT(frames, 2 * expected.size());
  EXPECT_EQ(0, x_.close(channel));
  EXPECT_EQ(0, x_.close(other));
  EXPECT_EQ(1u, a_.WaitForLog({"\"event\":\"stream_close\"", "\"transport\":2", "\"channel\":1"}, 1,
                              3000).size());
}

TEST_F(MulticastLinks, TwoLinksOfAChannelHoldTheMembershipUntilTheLastCloses) {
  const std::string capture = Temp("igmp.pcap");
  struct Capture {
    pid_t pid;
    // Stops and reaps the capture when an ASSERT leaves the test early. The normal path sets pid
    // to -1 after its own waitpid, so a reaped process is not signalled again.
    ~Capture() {
      if (pid > 0) {
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
      }
    }
  } tshark{fork()};
  const std::string said = capture + ".txt";
  if (tshark.pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int text = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 1);
    // The capture notice goes to stderr, which is kept in a file for the parent to poll.
    dup2(text, 2);
    execlp("tshark", "tshark", "-q", "-i", "vxa", "-f", "igmp", "-w", capture.c_str(),
           static_cast<char*>(nullptr));
    // Reached when exec fails; _exit ends the child without running the test's destructors or exit
    // handlers.
    _exit(127);
  }
  // tshark says when it captures.
  for (int i = 0; i < 200 && ::Run("cat '" + said + "'").find("Capturing on") == std::string::npos;
       ++i)
    vx::SleepMs(50);
  VEXANET_HANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(0, Open(b_server_, nullptr, &first));
  ASSERT_EQ(0, Open(b_server_, nullptr, &second));
  EXPECT_NE(std::string::npos, Memberships().find("234.5.6.8"));
  EXPECT_EQ(0, x_.close(first));
  // The second link still needs the group, so closing the first must not drop the membership they
  // share.
  EXPECT_NE(std::string::npos, Memberships().find("234.5.6.8"));
  EXPECT_EQ(0, x_.close(second));
  EXPECT_EQ(std::string::npos, Memberships().find("234.5.6.8"));
  // Leaves time for the leave to be sent and captured before tshark is interrupted.
  vx::SleepMs(1000);
  kill(tshark.pid, SIGINT);
  // The capture file is complete once tshark has exited, so it is reaped before the file is read
  // back.
  waitpid(tshark.pid, nullptr, 0);
  tshark.pid = -1;
  // A leave: an IGMPv2 leave, or an IGMPv3 report changing the group to include nothing.
  const std::string leaves = ::Run("tshark -r '" + capture +
                                 "' -Y '(igmp.type == 0x17 && igmp.maddr == 234.5.6.8) || "
                                 "(igmp.record_type == 3 && igmp.maddr == 234.5.6.8)' 2>/dev/null");
  EXPECT_FALSE(leaves.empty());
  std::remove(capture.c_str());
  std::remove(said.c_str());
}

}  // namespace
