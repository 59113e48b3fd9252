// The relay service through its exports: tests/sim/relayclient.py logs in, asks for
// parameters, talk and files; the host (test_host.h) answers every request.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "library_testing.h"
#include "net_testing.h"
#include "hostile_peer.h"
#include "sim_process.h"
#include "talk/talk.h"
#include "fake_sound_backend.h"
#include "test_host.h"

namespace {

using relay_test::Host;
using vx::sim::JsonInt;
using vx::sim::JsonString;

// Puts plain quotes round s for the steering lines and log searches. Nothing is escaped, so s must
// not hold a quote or a backslash.
std::string Q(const std::string& s) { return "\"" + s + "\""; }

// Two lower-case digits a byte, the high half first: 0x5A gives "5a". Binary data goes to the
// client in this form, and byte comparisons made through it fail with a readable text.
std::string Hex(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t b = static_cast<const uint8_t*>(data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A whole packet in hex: a header of five 32-bit words, then the body. A negative length puts the
// body's true size in the header; any other value goes in as given, so that the header can
// disagree with the body.
std::string Packet(uint32_t command, const std::string& body, uint32_t value = 0,
                   int32_t length = -1) {
  // The words are laid down in the machine's own byte order, so the wire form holds on a
  // little-endian machine. The first word is filled by the copy of the magic below.
  uint32_t head[5] = {0, command, 0, length < 0 ? uint32_t(body.size()) : uint32_t(length),
                      value};
  std::memcpy(head, "QVEX", 4);
  return Hex(head, sizeof head) + Hex(body.data(), body.size());
}

// The 20-byte body of a stream request, with its last word fixed at 1. The string is made from a
// pointer and a size because the words hold zero bytes, which would end a C string early.
std::string StreamRequest(uint32_t login_id, uint32_t transport, uint32_t channel) {
  const uint32_t r[5] = {login_id, transport, 0, channel, 1};
  return std::string(reinterpret_cast<const char*>(r), sizeof r);
}

// A configuration with unnamed fields zero. strcpy checks no size, so the group has to fit
// multi_ip with its end mark. Port 0 can be given here, but the service refuses to start on it.
RELAYHUB_SERVICECONFIG Config(uint16_t port, const char* group = "234.9.9.9",
                              uint16_t multi_port = 6000) {
  RELAYHUB_SERVICECONFIG c{};
  std::strcpy(c.multi_ip, group);
  c.multi_port = multi_port;
  c.listen_port = port;
  return c;
}

// Gives each test a running service, a host that records what it was asked, and one simulated
// client. The service calls into host_ by pointer, so it has to be stopped before the members go,
// which TearDown sees to.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_.running());
    service_ = StartOnFreePort(host_, &port_);
    ASSERT_NE(nullptr, service_);
  }
  // Also right for a test that stopped the service itself and set service_ to null, and after a
  // failed start: stopping null gives 0.
  void TearDown() override { EXPECT_EQ(0, RELAYHUB_StopService(service_)); }

  // Logs a client in and gives its log line: login_reply when it was let in, login_closed when it
  // was not, empty after 5 s without either. The text in extra is pasted into the JSON object, so
  // it must begin with a comma.
  std::string Login(const std::string& extra = "", vx::sim::PySimulator* client = nullptr) {
    auto& c = client ? *client : client_;
    // The log keeps the lines of earlier logins, so the new one is found by position: with two
    // there already, the wait is for three and lines[2] is returned.
    const std::size_t before = c.LogWith({"\"event\":\"login_"}).size();
    EXPECT_TRUE(c.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(port_) +
                        ",\"name\":\"hostcam\"" + extra + "}"));
    auto lines = c.WaitForLog({"\"event\":\"login_"}, before + 1, 5000);
    return lines.size() > before ? lines[before] : "";
  }
  // A raw connection's fate: its raw_closed or raw_open line.
  std::string Raw(const std::string& tag, const std::string& hex, const std::string& bind = "",
                  int wait_ms = 1500) {
    EXPECT_TRUE(client_.Steer("{\"cmd\":\"raw\",\"tag\":" + Q(tag) + ",\"data\":" + Q(hex) +
                              ",\"wait_ms\":" + std::to_string(wait_ms) + ",\"port\":" + std::to_string(port_) +
                              (bind.empty() ? "" : ",\"bind\":" + Q(bind)) + "}"));
    // The wait outlasts the client's own by 5 s, so the client gets to report first. The first
    // line with the tag is taken, so a tag serves once in a test. The raw_sent line names its tag
    // under "of" and does not match.
    auto lines = client_.WaitForLog({"\"tag\":" + Q(tag)}, 1, wait_ms + 5000);
    return lines.empty() ? "" : lines[0];
  }
  // Takes the next reply in turn. A test must call it once for each reply it causes, or later
  // checks would look at an earlier answer.
  std::string NextParamReply() { return client_.NextEvent("param_reply", 5000); }

  vx::sim::PySimulator client_{"relayclient.py"};
  Host host_;
  uint16_t port_ = 0;
  RELAYHUB_HANDLE service_ = nullptr;
};

TEST(RelayStart, RefusesBadArgumentsAndConfigurations) {
  Host host;
  RELAYHUB_HANDLE service = nullptr;
  RELAYHUB_SERVICECONFIG good = Config(0);
  EXPECT_EQ(-2, RELAYHUB_StartService(nullptr, &Host::Callback, &host, &service));
  EXPECT_EQ(-2, RELAYHUB_StartService(&good, &Host::Callback, &host, nullptr));
  uint16_t port = 0;
  // This service stays up through the table below, so that its port is taken for the last case.
  RELAYHUB_HANDLE running = StartOnFreePort(host, &port);
  ASSERT_NE(nullptr, running);
  // The three middle rows use the port after the running service's, so that their -2 is about the
  // argument and not about a port in use, which gives -7.
  struct Case {
    const char* name;
    RELAYHUB_SERVICECONFIG config;
    bool callback;
    int result;
  } cases[] = {
      {"listening port 0", Config(0), true, -2},
      {"no callback", Config(uint16_t(port + 1)), false, -2},
      {"group 0.0.0.0", Config(uint16_t(port + 1), "0.0.0.0"), true, -2},
      {"first multicast port 0", Config(uint16_t(port + 1), "234.9.9.9", 0), true, -2},
      {"port taken", Config(port), true, -7},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    service = nullptr;
    EXPECT_EQ(c.result, RELAYHUB_StartService(&c.config, c.callback ? &Host::Callback : nullptr,
                                              &host, &service));
    EXPECT_EQ(nullptr, service);
  }
  EXPECT_EQ(0, RELAYHUB_StopService(nullptr));
  EXPECT_EQ(0, RELAYHUB_StopService(running));
  EXPECT_EQ(0, RELAYHUB_StopService(running));  // already stopped: nothing
  // Starting and stopping ask the host nothing: it is called on behalf of clients, and none
  // connected here.
  EXPECT_TRUE(host.calls.empty());
}

TEST(RelayLibrary, ExportsExactlyItsListedFunctions) {
  int status = -1;
  // The status tells a failed listing from a library that exports nothing.
  const auto exported = vx::testing::DefinedExports(VX_RELAY_SDK_PATH, &status);
  ASSERT_EQ(0, status);
  // The six service functions and the 63 of the device client, plain names only.
  const auto expected = vx::testing::NamesInFile(VX_RELAY_SDK_EXPORTS);
  // The fixed count catches a name that was added to, or dropped from, both the list and the
  // library, which the comparison of the two would let pass.
  EXPECT_EQ(69u, expected.size());
  EXPECT_EQ(expected, exported);
  for (const char* name : {"RELAYHUB_StartService", "RELAYHUB_SendOneFrame",
                           "RELAYHUB_SetNetStreamCallback", "RELAYHUB_TalkOpenEx"})
    EXPECT_EQ(1u, exported.count(name)) << name;
}

TEST_F(Relay, LoginReplyIsTheHostsPayloadWithTheServiceGroupAndPortRun) {
  // One channel, a middle count and 32, the largest taken; 33 is refused in the next test.
  for (uint32_t n : {1u, 16u, 32u}) {
    SCOPED_TRACE(n);
    host_.channels = n;
    const std::string reply = Login(",\"dump\":true");
    ASSERT_NE(std::string::npos, reply.find("login_reply")) << reply;
    // 356 bytes and 80 for each channel: 436 for 1, 1636 for 16 and 2916 for 32.
    ASSERT_EQ(356 + 80 * n, uint32_t(JsonInt(reply, "length")));
    std::string expected = vx::sim::FromHex(Hex(relay_test::LoginPayload(n).data(),
                                                 relay_test::LoginPayload(n).size()));
    // The array's unused bytes are zero, so the comparison also covers the padding of the 16-byte
    // group field at offset 324.
    char group[16] = "234.9.9.9";
    std::memcpy(&expected[324], group, 16);
    const std::string got = vx::sim::FromHex(JsonString(reply, "payload"));
    // Taken from the reply and not fixed at 6000: the logout at the end of a round is not waited
    // for, so the session before may still hold its ports when the next run is chosen.
    const uint16_t base = uint16_t(JsonInt(reply, "base_port"));
    std::memcpy(&expected[340], &base, 2);
    EXPECT_EQ(Hex(expected.data(), expected.size()), Hex(got.data(), got.size()));
    EXPECT_EQ(0, JsonInt(reply, "status"));
    // 0x8001, then 0x50004 on the same thread, naming the same session and login id.
    auto logins = host_.Of(RELAYHUB_CMD_LOGIN);
    auto replies = host_.Of(RELAYHUB_EVT_GET_LOGIN_REPLY);
    ASSERT_FALSE(logins.empty());
    // One reply request for each login. With equal counts, the last entries of the two lists
    // belong to the same login.
    ASSERT_EQ(logins.size(), replies.size());
    EXPECT_EQ(logins.back().thread, replies.back().thread);
    EXPECT_EQ(logins.back().info.trans_instance, replies.back().info.trans_instance);
    EXPECT_NE(nullptr, logins.back().info.trans_instance);
    // The value word of the reply's header is the login id that the host was told. A client names
    // its session by it in later stream and talk requests.
    EXPECT_EQ(uint32_t(JsonInt(reply, "value")), logins.back().info.login_id);
    EXPECT_NE(0u, logins.back().info.login_id);
    EXPECT_STREQ("hostcam", logins.back().info.server_name);
    EXPECT_STREQ("admin", logins.back().info.user_name);
    EXPECT_STREQ("127.0.0.1", logins.back().info.client_ip);
    ASSERT_TRUE(client_.Steer("{\"cmd\":\"logout\"}"));
  }
}

TEST_F(Relay, HostFaultsCloseTheLoginWithNothingSentAndNoSession) {
  // Zero in refuse skips the refusal. The two length rows stand just outside the bounds: 675 is
  // one byte short of the 676 that 4 channels need, and 2917 is one more than the 2916 of 32
  // channels.
  struct Case {
    const char* name;
    uint32_t refuse;
    int reply_length;
    uint32_t device_channels;
  } cases[] = {
      {"login refused", RELAYHUB_CMD_LOGIN, -1, 0},
      {"reply refused", RELAYHUB_EVT_GET_LOGIN_REPLY, -1, 0},
      {"reply short of its channel table", 0, 356 + 80 * 4 - 1, 0},
      {"reply over the area", 0, 2917, 0},
      {"33 channels", 0, -1, 33},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the refusal set by the row before, which would otherwise end this login for the wrong
    // reason.
    host_.results.clear();
    if (c.refuse) host_.Answer(c.refuse, -1);
    host_.reply_length = c.reply_length;
    host_.device_channels = c.device_channels;
    const std::size_t before = host_.Of(RELAYHUB_CMD_LOGIN).size();
    // Each from an address of its own: five refusals from one would close its logins.
    const std::string bind = "127.0.0." + std::to_string(10 + i++);
    const std::string reply = Login(",\"bind\":" + Q(bind));
    EXPECT_NE(std::string::npos, reply.find("login_closed")) << reply;
    auto logins = host_.Of(RELAYHUB_CMD_LOGIN);
    ASSERT_EQ(before + 1, logins.size());
    // The handle the host saw during the failed login must be dead already. No data with length 0
    // is a valid message, so the answer is -3 for the ended session and not -2 for a bad argument.
    EXPECT_EQ(-3, RELAYHUB_SendMessage(logins.back().info.trans_instance, 1, 0, nullptr, 0));
  }
  // Asked for by all but the refused login and the 33 channels.
  EXPECT_EQ(3u, host_.Of(RELAYHUB_EVT_GET_LOGIN_REPLY).size());
}

TEST_F(Relay, FiveRefusalsCloseAnAddressesLoginsUnasked) {
  host_.Answer(RELAYHUB_CMD_LOGIN, -1);
  for (int i = 0; i < 5; ++i)
    ASSERT_NE(std::string::npos, Login(",\"bind\":\"127.0.0.50\"").find("login_closed"));
  // The host would accept from here on, so the sixth login can be closed by the service alone.
  host_.Answer(RELAYHUB_CMD_LOGIN, 0);
  EXPECT_NE(std::string::npos, Login(",\"bind\":\"127.0.0.50\"").find("login_closed"));
  EXPECT_EQ(5u, host_.Of(RELAYHUB_CMD_LOGIN).size());  // the sixth never reached the host
  // The count is kept by address: a neighbour that was refused nothing gets in.
  EXPECT_NE(std::string::npos, Login(",\"bind\":\"127.0.0.51\"").find("login_reply"));
}

TEST_F(Relay, PortRunsAreReservedPerSessionAndGivenBack) {
  host_.channels = 16;
  vx::sim::PySimulator second{"relayclient.py"};
  ASSERT_TRUE(second.running());
  // Sixteen channels take ports 6000 to 6015, so the second session's run begins at 6016.
  EXPECT_EQ(6000, JsonInt(Login(), "base_port"));
  EXPECT_EQ(6016, JsonInt(Login("", &second), "base_port"));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"logout\"}"));
  // The ports come back when the session ends, not when the logout is sent. Without this wait the
  // next login could be given a later run.
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"session_closed\""}, 1, 5000).empty());
  EXPECT_EQ(6000, JsonInt(Login(), "base_port"));
  // A run that would pass port 65535 is not given: base port 0.
  Host high_host;
  high_host.channels = 16;
  uint16_t high_port = 0;
  // A run of 16 from 65530 would end at 65545. The login is still answered, with 0 as its base
  // port.
  RELAYHUB_HANDLE high = StartOnFreePort(high_host, &high_port, "", 65530);
  ASSERT_NE(nullptr, high);
  vx::sim::PySimulator third{"relayclient.py"};
  ASSERT_TRUE(third.running());
  // Steered by hand because Login uses the port of the fixture's own service.
  ASSERT_TRUE(third.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(high_port) +
                          ",\"name\":\"hostcam\"}"));
  auto reply = third.WaitForLog({"\"event\":\"login_reply\""}, 1, 5000);
  ASSERT_EQ(1u, reply.size());
  EXPECT_EQ(0, JsonInt(reply[0], "base_port"));
  // Stopped before high_host goes out of scope, since the service's callback works on it.
  EXPECT_EQ(0, RELAYHUB_StopService(high));
}

TEST_F(Relay, BadFirstPacketsAreClosedUnanswered) {
  const std::string reply = Login();
  ASSERT_NE(std::string::npos, reply.find("login_reply"));
  const uint32_t id = uint32_t(JsonInt(reply, "value"));
  // Leaves one talk running, which the last row of the table needs in order to be refused.
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"talk\"}"));
  ASSERT_FALSE(client_.NextEvent("talk_reply", 5000).empty());
  std::string bad_magic = Packet(0x8001, std::string(96, 'a'));
  // The first 8 hex digits are the four bytes of the magic; just the last of them is changed.
  bad_magic.replace(0, 8, "51564559");  // "QVEY"
  // Each row has one fault. The header states the true body size in each of them, so the short
  // body is refused for holding 8 of the 20 bytes a stream request has, not for bytes still
  // awaited. The live login id is right but comes from another address than the session's.
  const struct {
    const char* tag;
    std::string hex;
    std::string bind;
  } cases[] = {
      {"bad magic", bad_magic, ""},
      {"unknown command", Packet(0x8123, std::string(400, 'x')), ""},
      {"unknown login id", Packet(0x8004, StreamRequest(id ^ 0x5A5A5A5A, 0, 0)), ""},
      {"live login id from 127.0.0.2", Packet(0x8004, StreamRequest(id, 0, 0)), "127.0.0.2"},
      {"body over 4096", Packet(0x8001, std::string(4097, 'b')), ""},
      {"short body", Packet(0x8004, std::string(8, 'c')), ""},
      {"talk while talk is active", Packet(0x8008, "", id), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string line = Raw(c.tag, c.hex, c.bind);
    EXPECT_NE(std::string::npos, line.find("raw_closed")) << line;
    // The client got no byte before the close, so a peer learns nothing about which check it
    // failed.
    EXPECT_EQ(0, JsonInt(line, "received"));
  }
  EXPECT_TRUE(host_.Of(RELAYHUB_CMD_OPEN_STREAM).empty());
  // The one call is the talk opened at the start; the second talk was turned away without asking
  // the host.
  EXPECT_EQ(1u, host_.Of(RELAYHUB_CMD_TALK).size());
}

TEST_F(Relay, ASilentPeerIsClosedAfterThreeSecondsAndHoldsNobody) {
  // Sent directly and not through Raw, which would block until the connection's fate is known. The
  // client is willing to wait 8 s, so a close near 3 s comes from the service.
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"raw\",\"tag\":\"silent\",\"data\":\"\",\"wait_ms\":8000,"
                            "\"port\":" + std::to_string(port_) + "}"));
  vx::sim::PySimulator second{"relayclient.py"};
  ASSERT_TRUE(second.running());
  // Served while the silent peer is still held: its wait holds up nobody.
  EXPECT_NE(std::string::npos, Login("", &second).find("login_reply"));
  EXPECT_TRUE(client_.LogWith({"\"tag\":\"silent\""}).empty());
  auto closed = client_.WaitForLog({"\"tag\":\"silent\""}, 1, 6000);
  ASSERT_EQ(1u, closed.size());
  EXPECT_NE(std::string::npos, closed[0].find("raw_closed"));
  // The lower bound leaves 100 ms for differences between clocks, the upper one 1.5 s for a busy
  // machine.
  EXPECT_GE(JsonInt(closed[0], "ms"), 2900);
  EXPECT_LT(JsonInt(closed[0], "ms"), 4500);
}

// Eight clients connect, a thousand silent connections from a thousand addresses of four
// networks follow, and only then do the eight send their logins: each is answered, a network
// holding no more than its share of the waiting places.
TEST_F(Relay, LoginsSentLateDuringASilentFloodFromManyAddressesGetThrough) {
  vx::testing::ScaledWaits unhurried(10);  // a login's first packet may take 30 s to come
  vx::sim::HostilePeer flood;
  ASSERT_TRUE(flood.sim.running());
  const int answered =
      flood.LateLoginsDuringAFlood(port_, vx::sim::LoginPacketHex("admin", "secret", "hostcam"));
  std::printf("logins sent after a flood of 1000 silent connections answered: %d of 8\n", answered);
  EXPECT_EQ(8, answered);
}

TEST_F(Relay, ParametersGoToTheHostAndBack) {
  ASSERT_NE(std::string::npos, Login().find("login_reply"));
  // Sends one parameter command for channel 2. With data it is a set; without data, value is the
  // number of bytes wanted, and 0 makes it a set that carries nothing.
  auto param = [&](uint32_t type, const std::string& data_hex, uint32_t value) {
    EXPECT_TRUE(client_.Steer("{\"cmd\":\"param\",\"type\":" + std::to_string(type) +
                              ",\"channel\":2,\"data\":" + Q(data_hex) +
                              ",\"value\":" + std::to_string(value) + "}"));
    return NextParamReply();
  };
  // A set with data: {0, type, 0, 0}; the store has it.
  std::string r = param(0x1001, "0102030405", 5);
  // In a reply, "length" counts the data alone and "body" includes the 16-byte sub-header: 0 and
  // 16 for a set.
  EXPECT_EQ(0, JsonInt(r, "length"));
  EXPECT_EQ(0x1001, JsonInt(r, "type"));
  EXPECT_EQ(0, JsonInt(r, "word8"));
  EXPECT_EQ(16, JsonInt(r, "body"));
  // A get of 5 bytes gives them back.
  r = param(0x1001, "", 5);
  EXPECT_EQ(5, JsonInt(r, "length"));
  EXPECT_EQ("0102030405", JsonString(r, "data"));
  // A set without data and value 0.
  r = param(0x1002, "", 0);
  EXPECT_EQ(0, JsonInt(r, "length"));
  EXPECT_EQ(16, JsonInt(r, "body"));
  auto calls = host_.Of(RELAYHUB_CMD_PARAM);
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(0u, calls[2].info.data_length);
  EXPECT_EQ(nullptr, calls[2].info.data);
  EXPECT_EQ(2, calls[2].info.channel);
  // The parameter command is not steered with any of these texts; the service adds them for the
  // host from what it knows of the session.
  EXPECT_STREQ("admin", calls[2].info.user_name);
  EXPECT_STREQ("SN-HOST-1", calls[2].info.server_serial);
  EXPECT_STREQ("198.18.7.7", calls[2].info.device_ip);
  // Refusals: the host's, a get beyond the reply buffer, a get the host answers beyond it,
  // a 12-byte sub-header. Only the first and third ask the host.
  host_.Answer(RELAYHUB_CMD_PARAM, -1);
  r = param(0x1003, "aa", 1);
  EXPECT_EQ(-11, JsonInt(r, "word8"));
  EXPECT_EQ(16, JsonInt(r, "body"));
  host_.Answer(RELAYHUB_CMD_PARAM, 0);
  // The largest data is 65520 bytes, which with the 16 of the sub-header makes 65536. One byte
  // more is refused before the host hears of it.
  r = param(0x1001, "", 65521);
  EXPECT_EQ(-11, JsonInt(r, "word8"));
  // Here the request is small and the host's answer is too long, so the limit has to be checked
  // again after the call.
  host_.get_length = 65521;
  r = param(0x1001, "", 10);
  EXPECT_EQ(-11, JsonInt(r, "word8"));
  host_.get_length = -1;
  // Three words where the sub-header has four. The type lies within the 12 bytes that did come, so
  // the refusal can still name it.
  const uint32_t sub[3] = {0, 0x1004, 2};
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"session_raw\",\"data\":" +
                            Q(Packet(0x8501, std::string(reinterpret_cast<const char*>(sub), 12))) +
                            "}"));
  r = NextParamReply();
  EXPECT_EQ(-11, JsonInt(r, "word8"));
  EXPECT_EQ(0x1004, JsonInt(r, "type"));
  // Three calls from before, the refused set and the get with the overlong answer.
  EXPECT_EQ(5u, host_.Of(RELAYHUB_CMD_PARAM).size());

  // The host's messages.
  RELAYHUB_HANDLE session = host_.LastSession();
  const uint8_t message[3] = {7, 8, 9};
  EXPECT_EQ(-2, RELAYHUB_SendMessage(nullptr, 0x2001, 3, message, 3));
  // Null data is bad only with a length above 0.
  EXPECT_EQ(-2, RELAYHUB_SendMessage(session, 0x2001, 3, nullptr, 3));
  EXPECT_EQ(0, RELAYHUB_SendMessage(session, 0x2001, 3, message, 3));
  r = NextParamReply();
  EXPECT_EQ(0x2001, JsonInt(r, "type"));
  // The third argument of RELAYHUB_SendMessage arrives in the word that carries the result in a
  // reply.
  EXPECT_EQ(3, JsonInt(r, "word8"));
  EXPECT_EQ("070809", JsonString(r, "data"));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"logout\"}"));
  const auto began = std::chrono::steady_clock::now();
  // The logout is handled on another thread, so sends may still succeed for a moment. They are
  // repeated until the handle is dead, for 2 s at most, and the check after the loop decides.
  while (RELAYHUB_SendMessage(session, 0x2001, 3, message, 3) != -3 &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(-3, RELAYHUB_SendMessage(session, 0x2001, 3, message, 3));
  EXPECT_FALSE(client_.WaitForLog({"\"event\":\"session_closed\""}, 1, 1000).empty());
}

// A client that logged in and never reads: the host's messages to it go until its connection
// is full, and then the send that cannot go whole in its 2 s is a failure (-9), not a success.
TEST_F(Relay, AMessageToAClientThatDoesNotReadFailsInItsTime) {
  vx::sim::HostilePeer stalled;
  ASSERT_TRUE(stalled.sim.running());
  ASSERT_EQ(1u, stalled.Hold(port_, 1, vx::sim::LoginPacketHex("admin", "secret", "hostcam")));
  ASSERT_TRUE(host_.WaitFor(RELAYHUB_CMD_LOGIN, 1, 5000));
  RELAYHUB_HANDLE session = nullptr;
  const auto asked = std::chrono::steady_clock::now();
  // The host is asked about the login before the session is complete, so its handle may not be
  // there yet although the call was seen.
  while (!(session = host_.LastSession()) && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(nullptr, session);
  // The largest data a message can have, to fill the connection in few sends.
  std::vector<uint8_t> big(65520, 0x5A);
  int result = 0, sent = 0;
  std::chrono::steady_clock::duration longest{};
  // The bound ends the loop should no send ever fail; result is then 0 and the check for -9
  // reports it.
  while (sent < 2000) {
    const auto began = std::chrono::steady_clock::now();
    result = RELAYHUB_SendMessage(session, 0x2001, 0, big.data(), uint32_t(big.size()));
    // The time of the slowest single send, not of the whole loop: the last one waits out its 2 s,
    // and 1 s is left over for scheduling.
    longest = std::max(longest, std::chrono::steady_clock::now() - began);
    if (result != 0) break;
    ++sent;
  }
  EXPECT_EQ(-9, result);
  EXPECT_LT(sent, 1000);  // the connection holds some megabytes at most
  EXPECT_LT(longest, std::chrono::milliseconds(3000));
  // A fair client logs in meanwhile.
  EXPECT_NE(std::string::npos, Login().find("login_reply"));
}

TEST_F(Relay, TalkIsAnsweredWithPcmAndFilesCloseWithoutData) {
  const std::string reply = Login();
  ASSERT_NE(std::string::npos, reply.find("login_reply"));
  // Stands in for the sound device. It is declared before talk, so it is destroyed after it.
  vx::FakeSoundBackend sound;
  vx::CTalk talk(0, sound);
  // Answered, with the format below, not run into the talk reply's wait.
  ASSERT_EQ(0, talk.Start(inet_addr("127.0.0.1"), port_, false, false,
                          uint32_t(JsonInt(reply, "value"))));
  vx::TalkAudioFormat f;
  ASSERT_EQ(0, talk.GetAudioFormat(&f));
  EXPECT_EQ(1u, f.recv_format);
  // The upper 16 bits of this word and of the next are left out of the comparison.
  EXPECT_EQ(1u, f.recv_channels & 0xFFFF);
  EXPECT_EQ(16u, f.recv_bits & 0xFFFF);
  EXPECT_EQ(8000u, f.recv_rate);
  EXPECT_EQ(1u, f.send_format);
  EXPECT_EQ(8000u, f.send_rate);
  // 320 samples of 16 bits, or 40 ms at 8000 a second.
  const std::vector<uint8_t> pcm(640, 1);
  EXPECT_EQ(0, talk.SendAudio(pcm.data(), uint32_t(pcm.size())));  // goes nowhere
  auto calls = host_.Of(RELAYHUB_CMD_TALK);
  ASSERT_EQ(1u, calls.size());
  EXPECT_STREQ("hostcam", calls[0].info.server_name);
  EXPECT_NE(nullptr, calls[0].info.trans_instance);
  talk.Close();

  ASSERT_TRUE(client_.Steer("{\"cmd\":\"file\",\"kind\":20211,\"name\":\"a.vxr\"}"));
  EXPECT_FALSE(client_.WaitForLog({"\"event\":\"file_closed\""}, 1, 5000).empty());
  // Looked for after the close was logged, when no further packet of this file can come.
  EXPECT_TRUE(client_.LogWith({"\"event\":\"file_packet\""}).empty());
  EXPECT_EQ(1u, host_.Of(RELAYHUB_CMD_FILE_DATA).size());
}

TEST_F(Relay, SessionsEndAtLogoutAndWhenTheirClientVanishes) {
  {
    // The inner scope ends the client without a logout, so the service has to notice the lost
    // connection by itself.
    vx::sim::PySimulator gone{"relayclient.py"};
    ASSERT_TRUE(gone.running());
    ASSERT_NE(std::string::npos, Login("", &gone).find("login_reply"));
  }
  RELAYHUB_HANDLE session = host_.LastSession();
  const auto began = std::chrono::steady_clock::now();
  while (RELAYHUB_SendMessage(session, 1, 0, nullptr, 0) != -3 &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(-3, RELAYHUB_SendMessage(session, 1, 0, nullptr, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST_F(Relay, StopReturnsPromptlyWithAHalfSentFirstPacketAndFromTheCallbackGivesMinusOne) {
  // Stopping from inside the callback is refused.
  host_.inside = [](Host&, RELAYHUB_HANDLE service) { return RELAYHUB_StopService(service); };
  ASSERT_NE(std::string::npos, Login().find("login_reply"));
  EXPECT_EQ(-1, host_.inside_result);
  host_.inside = nullptr;
  // Sixty hex digits are 30 bytes: the 20 of the header and 10 of the 96 it announces. The service
  // is left waiting for the rest.
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"raw\",\"tag\":\"half\",\"data\":" +
                            Q(Packet(0x8001, std::string(96, 'a')).substr(0, 60)) +
                            ",\"wait_ms\":8000}"));
  ASSERT_FALSE(client_.WaitForLog({"\"of\":\"half\"", "raw_sent"}, 1, 5000).empty());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(0, RELAYHUB_StopService(service_));
  // Far below the 3 s a first packet may take, so the stop cuts that wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
  EXPECT_FALSE(client_.WaitForLog({"\"tag\":\"half\"", "raw_closed"}, 1, 2000).empty());
  EXPECT_FALSE(client_.WaitForLog({"\"event\":\"session_closed\""}, 1, 2000).empty());
  // Already stopped, so TearDown is left with null to stop.
  service_ = nullptr;
}

TEST_F(Relay, FramesAreCutIntoFragmentsOfTheDesignedWireForm) {
  ASSERT_NE(std::string::npos, Login().find("login_reply"));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":3,"
                            "\"channel_id\":9,\"packets\":true}"));
  const std::string answer = client_.NextEvent("stream_answer", 5000);
  ASSERT_EQ(0x8004, JsonInt(answer, "command"));
  EXPECT_EQ(0, JsonInt(answer, "length"));
  auto requests = host_.Of(RELAYHUB_CMD_OPEN_STREAM);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(3, requests[0].info.channel);
  EXPECT_EQ(9u, requests[0].info.channel_id);
  RELAYHUB_HANDLE session = requests[0].info.trans_instance;
  ASSERT_NE(nullptr, session);

  // A fragment holds at most 1300 bytes: 2700 becomes 1300, 1300 and 100, and an empty frame sends
  // no packet.
  struct Expected {
    uint32_t size;
    std::vector<uint32_t> fragments;
  } table[] = {{0, {}}, {1, {1}}, {1300, {1300}}, {1301, {1300, 1}}, {2700, {1300, 1300, 100}}};
  uint32_t stamp = 1000;
  for (const auto& t : table) {
    SCOPED_TRACE(t.size);
    std::vector<uint8_t> data(t.size);
    // The pattern repeats after 256 bytes and 1300 is no multiple of that, so fragments put
    // together in the wrong order would show. Adding the size tells one frame's bytes from
    // another's.
    for (uint32_t i = 0; i < t.size; ++i) data[i] = uint8_t(i * 13 + t.size);
    ++stamp;
    const relay_test::FrameHead16 head(stamp, int32_t(t.size), true, 0x21);
    ASSERT_EQ(0, RELAYHUB_SendOneFrame(session, head.bytes, data.data(), 0xDEADBEEF, 3));
    std::string rebuilt;
    for (std::size_t i = 0; i < t.fragments.size(); ++i) {
      const std::string p = client_.NextEvent("packet", 5000);
      ASSERT_FALSE(p.empty());
      // The link's length covers the 24-byte packet header as well: 1324 for a full fragment.
      EXPECT_EQ(t.fragments[i] + 24, uint32_t(JsonInt(p, "link_length")));
      EXPECT_EQ(t.fragments[i], uint32_t(JsonInt(p, "length")));
      EXPECT_EQ(i == 0 ? 1 : 0, JsonInt(p, "first"));
      EXPECT_EQ(int(i), JsonInt(p, "index"));
      EXPECT_EQ(3, JsonInt(p, "channel"));
      const std::string bytes = vx::sim::FromHex(JsonString(p, "data"));
      // 8 bytes of link header, 24 of packet header, then the data. The FrameHead fills the last
      // 16 of the packet header, at offsets 16 to 31, and the data begins at 32.
      ASSERT_EQ(8 + 24 + t.fragments[i], bytes.size());
      EXPECT_EQ(0, std::memcmp(bytes.data() + 16, head.bytes, 16));  // the FrameHead unchanged
      rebuilt += bytes.substr(32);
    }
    EXPECT_EQ(std::string(data.begin(), data.end()), rebuilt);
  }
  // A packet through SendOnePacket arrives as it was given, behind "QVEX" and its length.
  uint8_t packet[24 + 5] = {1, 3, 5, 0, 0, 0, 0, 0};
  std::memcpy(packet + 8, &stamp, 4);
  const int32_t five = 5;
  std::memcpy(packet + 12, &five, 4);
  std::memcpy(packet + 24, "abcde", 5);
  ASSERT_EQ(0, RELAYHUB_SendOnePacket(session, packet, 3));
  const std::string p = client_.NextEvent("packet", 5000);
  // 0x1d is 29, the 24 bytes of header and 5 of data.
  EXPECT_EQ("51564558" "1d000000" + Hex(packet, sizeof packet), JsonString(p, "data"));
  // Another channel number reaches nobody; the Send exports' bad input.
  EXPECT_EQ(0, RELAYHUB_SendOnePacket(session, packet, 4));
  EXPECT_EQ(0, RELAYHUB_SendOnePacket(session, packet, 32));
  uint8_t long_packet[24 + 1301] = {1, 3, 0x15, 0x05};  // 1301
  uint8_t head[16] = {};
  // A negative size, and one byte more than the 8 MiB a frame may have. Both go into the size word
  // at offset 4 of the head.
  const int32_t minus = -1, big = int32_t((8u << 20) + 1);
  EXPECT_EQ(-2, RELAYHUB_SendOnePacket(nullptr, packet, 3));
  EXPECT_EQ(-2, RELAYHUB_SendOnePacket(session, nullptr, 3));
  EXPECT_EQ(-2, RELAYHUB_SendOnePacket(session, long_packet, 3));
  EXPECT_EQ(-2, RELAYHUB_SendOneFrame(nullptr, head, packet, 0, 3));
  EXPECT_EQ(-2, RELAYHUB_SendOneFrame(session, nullptr, packet, 0, 3));
  std::memcpy(head + 4, &minus, 4);
  EXPECT_EQ(-2, RELAYHUB_SendOneFrame(session, head, packet, 0, 3));
  std::memcpy(head + 4, &big, 4);
  EXPECT_EQ(-2, RELAYHUB_SendOneFrame(session, head, packet, 0, 3));
  // A valid size again, so that the null data is the one fault left. The head stays usable for the
  // send after the logout.
  std::memcpy(head + 4, &five, 4);
  EXPECT_EQ(-2, RELAYHUB_SendOneFrame(session, head, nullptr, 0, 3));
  // The host ends the stream: the client's link closes, the host hears no 0x8005 of it.
  EXPECT_EQ(-1, RELAYHUB_CloseStream(session, 3, 8));  // no such channel id
  EXPECT_EQ(-1, RELAYHUB_CloseStream(session, 32, 9));
  EXPECT_EQ(-2, RELAYHUB_CloseStream(nullptr, 3, 9));
  ASSERT_EQ(0, RELAYHUB_CloseStream(session, 3, 9));
  EXPECT_FALSE(client_.WaitForLog({"\"event\":\"stream_closed\""}, 1, 5000).empty());
  // The first close took the stream out, so a second finds none.
  EXPECT_EQ(-1, RELAYHUB_CloseStream(session, 3, 9));
  EXPECT_EQ(0, RELAYHUB_SendOnePacket(session, packet, 3));  // reaches nobody now
  EXPECT_TRUE(host_.Of(RELAYHUB_CMD_CLOSE_STREAM).empty());
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"logout\"}"));
  ASSERT_FALSE(client_.WaitForLog({"\"event\":\"session_closed\""}, 1, 5000).empty());
  // Valid arguments throughout, so -3 tells of the ended session.
  EXPECT_EQ(-3, RELAYHUB_SendOnePacket(session, packet, 3));
  EXPECT_EQ(-3, RELAYHUB_SendOneFrame(session, head, packet, 0, 3));
  EXPECT_EQ(-3, RELAYHUB_CloseStream(session, 3, 9));
  // Seven fragments from the table (0, 1, 1, 2 and 3) and the one packet sent whole.
  EXPECT_EQ(8u, client_.LogWith({"\"event\":\"packet\""}).size());  // none for 4 or 32 or after the end
}

}  // namespace
