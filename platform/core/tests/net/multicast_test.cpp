// Multicast membership and delivery on the test namespace's veth interface (198.18.0.1).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net_testing.h"
#include "vx/socket.h"
#include "command_output.h"

namespace vx {
namespace {

// Addresses go to the socket calls in network byte order, so each constant passes through htonl
// once, here.
const u32 kInterface = htonl(0xC6120001);  // 198.18.0.1 on vxa
const u32 kGroup1 = htonl(0xEFFF0001);     // 239.255.0.1
// One higher in the last byte than the first group, so 239.255.0.2.
const u32 kGroup2 = htonl(0xEFFF0002);

class Multicast : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no socket is opened outside
    // the namespace.
    ASSERT_TRUE(testing::InTestNamespace()) << "refused: multicast tests run only in their namespace";
  }
};

std::string Memberships() { return vx::testing::CommandOutput("ip maddr show dev vxa"); }

TEST_F(Multicast, JoinAndLeaveShowInTheInterfacesMemberships) {
  int fd = OpenUdp(0);
  ASSERT_NE(kNoSocket, fd);
  // Absent before the join, so the match after it can only come from this test's own membership.
  EXPECT_EQ(std::string::npos, Memberships().find("239.255.0.1"));
  ASSERT_TRUE(JoinMulticast(fd, kGroup1, kInterface));
  EXPECT_NE(std::string::npos, Memberships().find("239.255.0.1"));
  ASSERT_TRUE(LeaveMulticast(fd, kGroup1, kInterface));
  EXPECT_EQ(std::string::npos, Memberships().find("239.255.0.1"));
  EXPECT_FALSE(LeaveMulticast(fd, kGroup1, kInterface));  // not a member any more
  CloseSocket(fd);
}

TEST_F(Multicast, AReceiverGetsOnlyTheGroupsItJoined) {
  int joined = OpenUdp(0, 0, true);
  const u16 port = LocalPort(joined);
  int other = OpenUdp(port, 0, true);  // same port, another group
  int sender = OpenUdp(0, kInterface);
  ASSERT_NE(kNoSocket, other);
  ASSERT_TRUE(JoinMulticast(joined, kGroup1, kInterface));
  ASSERT_TRUE(JoinMulticast(other, kGroup2, kInterface));
  ASSERT_TRUE(SetMulticastSend(sender, 1, kInterface));
  ASSERT_EQ(5, SendDatagram(sender, "frame", 5, kGroup1, port));

  ASSERT_EQ(SocketWait::kReadable, WaitReadable(joined, 2000, nullptr));
  char buf[16];
  u32 from = 0;
  EXPECT_EQ(5, RecvDatagram(joined, buf, sizeof buf, &from, nullptr));
  EXPECT_EQ(kInterface, from);
  // Looked at only after the other receiver has its datagram, so the one send has already been
  // delivered: 200 ms of silence then shows that sharing the port does not bring in group 1's
  // traffic.
  EXPECT_EQ(SocketWait::kTimeout, WaitReadable(other, 200, nullptr));
  for (int* fd : {&joined, &other, &sender}) CloseSocket(*fd);
}

}  // namespace
}  // namespace vx
