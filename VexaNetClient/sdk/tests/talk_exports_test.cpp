// The talk exports as a host calls them, against the device simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "net_testing.h"
#include "sim_process.h"
#include "vx/clock.h"

namespace {

// Calls the talk exports directly and checks both their result codes and what the simulated device
// logged. Audio handed to the library is compared in hex with the bodies the device received,
// which Bodies picks out of the log by connection number. The tests cover bad handles, a talk on
// an existing login, a talk that logs in by itself, and a broadcast to two members. Each test gets
// a fresh simulator, so connection numbers start again at 1.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High half first, matching the hex in the log: 0x5A becomes "5a".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class TalkExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
  }
  uint16_t port() { return static_cast<uint16_t>(sim_.Port()); }
  // Bodies logged for a talk connection, as hex.
  std::vector<std::string> Bodies(int conn, std::size_t count) {
    std::vector<std::string> out;
    // The comma after the number keeps connection 1 from matching 10 or 12. If too few bodies come
    // within the wait the result can be short, so callers assert its size before indexing.
    for (const auto& line : sim_.WaitForLog({"talk_data", "\"conn\":" + std::to_string(conn) + ","},
                                            count, 5000)) {
      out.push_back(vx::sim::JsonString(line, "data"));
    }
    return out;
  }

  // Declared before the simulator, so the shortened waits are in force before it starts and until
  // it is gone.
  vx::testing::ScaledWaits scale_{0.1};
  vx::sim::PySimulator sim_{"devsim.py"};
};

TEST_F(TalkExports, NullAndUnknownHandles) {
  // A value no export handed out. Expecting -3 means handles are looked up, since following this
  // pointer would crash.
  VEXANET_HANDLE bogus = reinterpret_cast<VEXANET_HANDLE>(0x7777);
  VEXANET_HANDLE out = nullptr;
  VEXANET_TALKFORMAT format;
  const uint8_t pcm[4] = {};
  // The calls run in order while the array is filled, and the results are checked afterwards. Null
  // arguments expect -2 and unknown handles -3; a null broadcast paired with a bogus member
  // expects -2, so null is reported first. The .invalid domain is reserved and does not resolve,
  // and that too counts as a bad parameter.
  struct Case {
    const char* name;
    int result;
    int expected;
  } cases[] = {
      {"TalkOpen null", VEXANET_TalkOpen(nullptr, 0, &out), -2},
      {"TalkOpen unknown", VEXANET_TalkOpen(bogus, 0, &out), -3},
      {"TalkOpenEx null out", VEXANET_TalkOpenEx("127.0.0.1", port(), "admin", "secret", 0, nullptr), -2},
      {"TalkOpenEx null host", VEXANET_TalkOpenEx(nullptr, port(), "admin", "secret", 0, &out), -2},
      {"TalkOpenEx unresolvable", VEXANET_TalkOpenEx("no-such-host.invalid", port(), "a", "b", 0, &out), -2},
      {"TalkGetParam null", VEXANET_TalkGetParam(nullptr, &format), -2},
      {"TalkGetParam unknown", VEXANET_TalkGetParam(bogus, &format), -3},
      {"TalkSendData null", VEXANET_TalkSendData(nullptr, pcm, 4), -2},
      {"TalkSendData unknown", VEXANET_TalkSendData(bogus, pcm, 4), -3},
      {"TalkClose null", VEXANET_TalkClose(nullptr), -2},
      {"TalkClose unknown", VEXANET_TalkClose(bogus), -3},
      {"Talk_StartRecord null", VEXANET_Talk_StartRecord(nullptr, "a", "b", 3), -2},
      {"Talk_StartRecord unknown", VEXANET_Talk_StartRecord(bogus, "a", "b", 3), -3},
      {"Talk_StopRecord null", VEXANET_Talk_StopRecord(nullptr, 3), -2},
      {"Talk_StopRecord unknown", VEXANET_Talk_StopRecord(bogus, 3), -3},
      {"TalkBroadcastOpen null", VEXANET_TalkBroadcastOpen(0, nullptr), -2},
      {"TalkBroadcastClose null", VEXANET_TalkBroadcastClose(nullptr), -2},
      {"TalkBroadcastClose unknown", VEXANET_TalkBroadcastClose(bogus), -3},
      {"TalkBroadcastAddnew null", VEXANET_TalkBroadcastAddnew(nullptr, bogus, &out), -2},
      {"TalkBroadcastAddnew unknown", VEXANET_TalkBroadcastAddnew(bogus, bogus, &out), -3},
      {"TalkBroadcastAddnewEx null", VEXANET_TalkBroadcastAddnewEx(nullptr, "h", 1, "u", "p", &out), -2},
      {"TalkBroadcastAddnewEx unknown", VEXANET_TalkBroadcastAddnewEx(bogus, "h", 1, "u", "p", &out), -3},
      {"TalkBroadcastSendData null", VEXANET_TalkBroadcastSendData(nullptr, pcm, 4), -2},
      {"TalkBroadcastSendData unknown", VEXANET_TalkBroadcastSendData(bogus, pcm, 4), -3},
      {"TalkBroadcastDelete null", VEXANET_TalkBroadcastDelete(nullptr, bogus), -2},
      {"TalkBroadcastDelete unknown", VEXANET_TalkBroadcastDelete(bogus, bogus), -3},
      {"TalkBroadcastListen null", VEXANET_TalkBroadcastListen(nullptr, bogus), -2},
      {"TalkBroadcastListen unknown", VEXANET_TalkBroadcastListen(bogus, bogus), -3},
  };
  // EXPECT does not stop the loop, so one run names every failing case.
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.name;
}

TEST_F(TalkExports, TalkOnALoggedInServer) {
  VEXANET_HANDLE server = nullptr;
  ASSERT_EQ(0, VEXANET_OpenServer("devsim", "127.0.0.1", port(), "admin", "secret", &server, 0, 0));
  VEXANET_HANDLE talk = nullptr;
  ASSERT_EQ(0, VEXANET_TalkOpen(server, 0, &talk));
  ASSERT_NE(nullptr, talk);
  // The request carries the login id.
  const auto requests = sim_.WaitForLog({"talk_request"}, 1, 2000);
  ASSERT_EQ(1u, requests.size());
  // The simulator's login id, which ties the talk connection to the session opened above.
  EXPECT_EQ(0x1234, vx::sim::JsonInt(requests[0], "value"));
  VEXANET_TALKFORMAT format{};
  ASSERT_EQ(0, VEXANET_TalkGetParam(talk, &format));
  EXPECT_EQ(1u, format.send_format);
  EXPECT_EQ(8000u, format.send_rate);
  // The talk is live here, so the -2 comes from the null output pointer.
  EXPECT_EQ(-2, VEXANET_TalkGetParam(talk, nullptr));

  std::vector<uint8_t> pcm(1000);
  // Stepping by 13 and keeping the low byte gives 256 different values before repeating; i = 20
  // gives 260, stored as 4. A body lost, repeated or out of order therefore shows in the
  // comparison.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 13);
  // Neither refused call may send anything; stray bytes would upset the comparison of bodies
  // below.
  EXPECT_EQ(-2, VEXANET_TalkSendData(talk, nullptr, 10));
  EXPECT_EQ(-2, VEXANET_TalkSendData(talk, pcm.data(), -1));
  ASSERT_EQ(0, VEXANET_TalkSendData(talk, pcm.data(), 1000));
  const auto bodies = Bodies(1, 4);
  ASSERT_EQ(4u, bodies.size());
  // The library splits the buffer into four bodies, and joined in log order they must give back
  // the 1000 bytes exactly.
  EXPECT_EQ(Hex(pcm), bodies[0] + bodies[1] + bodies[2] + bodies[3]);

  const std::string long_path(300, 'x');
  // A 300-character path is refused as a parameter, while a path of normal length in a missing
  // folder gets as far as opening the file and fails there.
  EXPECT_EQ(VEXANET_ERR_PARAM, VEXANET_Talk_StartRecord(talk, long_path.c_str(), nullptr, 1));
  EXPECT_EQ(VEXANET_ERR_OPEN_FILE, VEXANET_Talk_StartRecord(talk, "/no/such/folder/a.wav", nullptr, 1));
  // Both starts failed, so nothing is being recorded; stopping still succeeds.
  EXPECT_EQ(0, VEXANET_Talk_StopRecord(talk, 3));
  EXPECT_EQ(0, VEXANET_TalkClose(talk));
  // Closing retires the handle, so a second close finds it unknown and does not touch a freed
  // talk.
  EXPECT_EQ(-3, VEXANET_TalkClose(talk));
  EXPECT_EQ(1u, sim_.WaitForLog({"talk_closed"}, 1, 2000).size());
  // The talk borrowed this login, so the server is still open after the talk closes and needs its
  // own close.
  EXPECT_EQ(0, VEXANET_CloseServer(server));
}

TEST_F(TalkExports, TalkByNameLogsInFirst) {
  VEXANET_HANDLE talk = nullptr;
  EXPECT_EQ(VEXANET_ERR_USER_PASSWORD,
            VEXANET_TalkOpenEx("127.0.0.1", port(), "admin", "wrong", 0, &talk));
  EXPECT_EQ(nullptr, talk);
  // The login failed, so the device must not have seen a talk request. This is checked before the
  // good attempt, which logs one.
  EXPECT_TRUE(sim_.LogWith({"talk_request"}).empty());
  ASSERT_EQ(0, VEXANET_TalkOpenEx("127.0.0.1", port(), "admin", "secret", 0, &talk));
  const auto requests = sim_.WaitForLog({"talk_request"}, 1, 2000);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0x1234, vx::sim::JsonInt(requests[0], "value"));
  // Closing the talk logs out of its own login.
  EXPECT_EQ(0, VEXANET_TalkClose(talk));
  // No server handle was given to the caller, so the talk has to end the login it made.
  EXPECT_EQ(1u, sim_.WaitForLog({"\"event\":\"logout\""}, 1, 3000).size());
}

TEST_F(TalkExports, BroadcastToTwoDevices) {
  VEXANET_HANDLE broadcast = nullptr;
  ASSERT_EQ(0, VEXANET_TalkBroadcastOpen(0, &broadcast));
  VEXANET_HANDLE server = nullptr;
  ASSERT_EQ(0, VEXANET_OpenServer("devsim", "127.0.0.1", port(), "admin", "secret", &server, 0, 0));
  VEXANET_HANDLE a = nullptr, b = nullptr;
  // The first member uses the open server and the second makes its own login. The order matters:
  // the device numbers the talk connections 1 and 2, and the checks below rely on a being 1.
  ASSERT_EQ(0, VEXANET_TalkBroadcastAddnew(broadcast, server, &a));
  ASSERT_EQ(0, VEXANET_TalkBroadcastAddnewEx(broadcast, "127.0.0.1", port(), "admin", "secret", &b));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  VEXANET_HANDLE refused = reinterpret_cast<VEXANET_HANDLE>(1);
  // A failed login must leave the broadcast usable with its two members, as the send below shows.
  EXPECT_EQ(VEXANET_ERR_USER_PASSWORD,
            VEXANET_TalkBroadcastAddnewEx(broadcast, "127.0.0.1", port(), "admin", "no", &refused));
  // Members are not talks of their own.
  EXPECT_EQ(-3, VEXANET_TalkClose(a));

  std::vector<uint8_t> pcm(700, 0x5A);
  ASSERT_EQ(0, VEXANET_TalkBroadcastSendData(broadcast, pcm.data(), 700));
  // Both members must get the same bodies, split alike. With 60 bytes in the third, the first two
  // carry the other 640 of the 700.
  const auto first = Bodies(1, 3), second = Bodies(2, 3);
  ASSERT_EQ(3u, first.size());
  EXPECT_EQ(first, second);
  EXPECT_EQ(120u, first[2].size());  // 60 bytes

  EXPECT_EQ(0, VEXANET_TalkBroadcastListen(broadcast, a));
  EXPECT_EQ(0, VEXANET_TalkBroadcastDelete(broadcast, a));
  // The member left the broadcast with the first delete, so its handle is unknown now.
  EXPECT_EQ(-3, VEXANET_TalkBroadcastDelete(broadcast, a));
  // The closing brace ends the log line right after the number, so connection 1 is matched
  // exactly.
  EXPECT_EQ(1u, sim_.WaitForLog({"talk_closed", "\"conn\":1}"}, 1, 2000).size());
  EXPECT_EQ(0, VEXANET_TalkBroadcastClose(broadcast));
  // Closing the broadcast retired its handle and, as the next check shows, closed the connection
  // of the member still in it.
  EXPECT_EQ(-3, VEXANET_TalkBroadcastListen(broadcast, b));
  EXPECT_EQ(1u, sim_.WaitForLog({"talk_closed", "\"conn\":2}"}, 1, 2000).size());
  // Neither deleting the member nor closing the broadcast ended the login that the first member
  // used.
  EXPECT_EQ(0, VEXANET_CloseServer(server));
}

}  // namespace
