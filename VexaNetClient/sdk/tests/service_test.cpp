// The listening service through the exports: relayed clients (tests/sim/relayclient.py) served
// from this library's connection to the device simulator, and the simulator dialling in.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "net_testing.h"
#include "eventually.h"
#include "hostile_peer.h"
#include "sim_process.h"
#include "service_test_support.h"
#include "stream_test_support.h"
#include "vx/clock.h"

namespace {

using vx::sim::JsonInt;
using vx::sim::JsonString;

constexpr double kScale = 0.1;

// The designed waits as designed for a while, then the fixture's scale again: a check that
// something is answered before a designed wait runs out gives a loaded machine the whole wait.
struct DesignedWaitsUnscaled {
  DesignedWaitsUnscaled() { vx::ScaleDesignedWaitsForTesting(1.0); }
  ~DesignedWaitsUnscaled() { vx::ScaleDesignedWaitsForTesting(kScale); }
};

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.running());
    ASSERT_TRUE(client_.running());
    service_ = StartOnFreePort(host_, &port_);
    ASSERT_NE(nullptr, service_);
    ASSERT_EQ(0, VEXANET_OpenServer("devsim", "127.0.0.1", uint16_t(device_.Port()), "admin",
                                    "secret", &server_, 0, 0));
  }
  void TearDown() override {
    if (server_) VEXANET_CloseServer(server_);
    if (service_) VEXANET_StopService(service_);
  }
  // The relayed client's login: its log line.
  std::string Login(const std::string& name, int value) {
    const std::size_t before = client_.LogWith({"\"event\":\"login_"}).size();
    EXPECT_TRUE(client_.Steer("{\"cmd\":\"login\",\"port\":" + std::to_string(port_) +
                              ",\"name\":" + Q(name) + ",\"value\":" + std::to_string(value) +
                              "}"));
    auto lines = client_.WaitForLog({"\"event\":\"login_"}, before + 1, 5000);
    return lines.size() > before ? lines.back() : "";
  }
  // True once the service has accepted every connection that reached it: one past its backlog
  // would have its connect retried a second later, so timed logins wait for this first.
  bool AllAccepted() {
    return vx::testing::WaitUntil([&] { return vx::testing::AcceptQueue(port_) == 0; }, 2000);
  }
  std::vector<std::string> WaitClient(const std::vector<std::string>& needles, std::size_t n,
                                      uint32_t ms = 10000) {
    return client_.WaitForLog(needles, n, ms);
  }

  vx::testing::ScaledWaits scale_{kScale};
  vx::sim::PySimulator device_{"devsim.py"};
  vx::sim::PySimulator client_{"relayclient.py"};
  Host host_;
  uint16_t port_ = 0;
  VEXANET_HANDLE service_ = nullptr;
  VEXANET_HANDLE server_ = nullptr;
};

TEST(ServiceStart, RefusesBadArgumentsAndConfigurations) {
  Host host;
  VEXANET_HANDLE service = nullptr;
  VEXANET_SERVICECONFIG good = Config(0);
  EXPECT_EQ(-2, VEXANET_StartService(nullptr, &Host::Callback, &host, &service));
  EXPECT_EQ(-2, VEXANET_StartService(&good, &Host::Callback, &host, nullptr));
  // An unreadable configuration: a page with no access.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, page);
  EXPECT_EQ(-3, VEXANET_StartService(static_cast<VEXANET_SERVICECONFIG*>(page), &Host::Callback,
                                     &host, &service));
  EXPECT_EQ(-3, VEXANET_StartService(&good, &Host::Callback, &host,
                                     static_cast<VEXANET_HANDLE*>(page)));
  munmap(page, 4096);
  uint16_t port = 0;
  VEXANET_HANDLE running = StartOnFreePort(host, &port);
  ASSERT_NE(nullptr, running);
  struct Case {
    const char* name;
    VEXANET_SERVICECONFIG config;
    bool callback;
  } cases[] = {
      {"listening port 0", Config(0), true},
      {"no callback", Config(uint16_t(port + 1)), false},
      {"group 0.0.0.0", Config(uint16_t(port + 1), "0.0.0.0"), true},
      {"first multicast port 0", Config(uint16_t(port + 1), "234.9.9.9", 0), true},
      {"port in use", Config(port), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    service = nullptr;
    EXPECT_EQ(-7, VEXANET_StartService(&c.config, c.callback ? &Host::Callback : nullptr, &host,
                                       &service));
    EXPECT_EQ(nullptr, service);
  }
  EXPECT_EQ(-2, VEXANET_StopService(nullptr));
  EXPECT_EQ(0, VEXANET_StopService(running));
  EXPECT_EQ(-3, VEXANET_StopService(running));
  VEXANET_DEVICEINFO info{};
  EXPECT_EQ(-3, VEXANET_GetRelayHubInfo(running, "devsim", &info));
  EXPECT_EQ(-2, VEXANET_GetRelayHubInfo(nullptr, "devsim", &info));
}

TEST_F(Service, ClientsLogInByNameOrSerialWithTheServiceGroupAndPorts) {
  struct Case {
    const char* key;
    int value;
  } cases[] = {{"devsim", 0}, {"SN0001", 1}};
  std::vector<long long> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string reply = Login(c.key, c.value);
    ASSERT_NE(std::string::npos, reply.find("login_reply")) << reply;
    EXPECT_EQ(356 + 80 * 4, JsonInt(reply, "length"));
    EXPECT_EQ(0, JsonInt(reply, "status"));
    EXPECT_EQ("234.9.9.9", JsonString(reply, "group"));
    EXPECT_EQ(0, JsonInt(reply, "group_end"));
    EXPECT_EQ("devsim", JsonString(reply, "name"));
    ids.push_back(JsonInt(reply, "value"));
    // Each session has a run of 4 ports of its own.
    EXPECT_EQ(7000 + 4 * (ids.size() - 1), JsonInt(reply, "base_port"));
  }
  EXPECT_NE(0, ids[0]);
  EXPECT_NE(ids[0], ids[1]);
  auto logins = host_.Of(0x8001);
  ASSERT_EQ(2u, logins.size());
  EXPECT_STREQ("SN0001", logins[1].server_name);
  EXPECT_EQ(uint32_t(ids[1]), logins[1].login_id);
  EXPECT_STREQ("127.0.0.1", logins[1].client_ip);

  // A device this library holds no connection for, and a refused login: closed unanswered.
  EXPECT_NE(std::string::npos, Login("nosuch", 0).find("login_closed"));
  host_.Answer(0x8001, -1);
  EXPECT_NE(std::string::npos, Login("devsim", 0).find("login_closed"));

  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  EXPECT_EQ(0, VEXANET_GetRelayHubInfo(service_, "devsim", &info));
  EXPECT_EQ(4u, info.channel_count);
  info = {};
  info.size = sizeof info;
  EXPECT_EQ(0, VEXANET_GetRelayHubInfoSerial(service_, "SN0001", &info));
  EXPECT_STREQ("devsim", info.name);
  EXPECT_EQ(-14, VEXANET_GetRelayHubInfo(service_, "nosuch", &info));
  EXPECT_EQ(-14, VEXANET_GetRelayHubInfoSerial(service_, "SN9999", &info));
}

TEST_F(Service, RelaysAChannelOnlyWhileTheLibraryHasItOpen) {
  const std::string clip = ClipDir() + "/stream.h264";
  const auto expected = FrameMd5(clip, "h264");
  ASSERT_FALSE(expected.empty());
  // The device starts late enough for the relayed links to be there from the first frame.
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"stream\",\"clip\":" + Q(clip) +
                            ",\"start_delay_ms\":1500,\"repeat\":1}"));
  ASSERT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  VEXANET_CHANNELREQUEST request{};
  request.size = 28;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, VEXANET_OpenChannel(server_, 1, &request, &channel));
  const std::string tcp_out = Temp("relay_tcp.h264"), udp_out = Temp("relay_udp.h264");
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":1,\"channel_id\":11,"
                            "\"out\":" + Q(tcp_out) + "}"));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":1,\"channel\":1,\"channel_id\":12,"
                            "\"out\":" + Q(udp_out) + "}"));
  ASSERT_FALSE(WaitClient({"\"event\":\"stream_answer\"", "\"status\":0"}, 1).empty());
  ASSERT_TRUE(host_.WaitFor(0x8004, 2, 5000));
  for (const auto& r : host_.Of(0x8004)) {
    EXPECT_EQ(server_, r.server);
    EXPECT_EQ(1, r.channel);
    EXPECT_STREQ("devsim", r.server_name);
    EXPECT_STREQ("SN0001", r.server_serial);
  }
  const std::string n = "\"n\":" + std::to_string(expected.size());
  EXPECT_FALSE(WaitClient({"\"event\":\"frame\"", "\"id\":11,", n}, 1).empty());
  EXPECT_FALSE(WaitClient({"\"event\":\"frame\"", "\"id\":12,", n}, 1).empty());
  EXPECT_EQ(expected, FrameMd5(tcp_out, "h264"));
  EXPECT_EQ(expected, FrameMd5(udp_out, "h264"));
  // Another channel number is never fed.
  EXPECT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":2,\"channel_id\":13}"));
  ASSERT_EQ(0, VEXANET_CloseChannel(channel));
  // The library's link is gone: so are the relay channels of its number.
  EXPECT_FALSE(WaitClient({"\"event\":\"stream_closed\"", "\"id\":11,"}, 1).empty());
  EXPECT_TRUE(client_.LogWith({"\"event\":\"frame\"", "\"id\":13,"}).empty());
  unlink(tcp_out.c_str());
  unlink(udp_out.c_str());
}

TEST_F(Service, ParameterRequestsReachTheDeviceOnlyWithTheHostsConsent) {
  ASSERT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  // A refused set is answered -11 and never reaches the device.
  host_.Answer(0x8501, -1);
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"param\",\"type\":4096,\"data\":\"01020304\",\"value\":4}"));
  auto refused = WaitClient({"\"event\":\"param_reply\"", "\"type\":4096"}, 1);
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(-11, JsonInt(refused[0], "word8"));
  EXPECT_EQ(0, JsonInt(refused[0], "length"));
  auto asked = host_.Of(0x8501);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(4096u, asked[0].param_type);
  EXPECT_EQ(4u, asked[0].data_length);
  EXPECT_EQ(server_, asked[0].server);
  // Allowed: the device's answer comes back to the session that asked.
  host_.Answer(0x8501, 0);
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"param\",\"type\":4098,\"data\":\"0a0b\",\"value\":2}"));
  ASSERT_FALSE(WaitClient({"\"event\":\"param_reply\"", "\"type\":4098"}, 1).empty());
  EXPECT_EQ(1u, device_.LogWith({"\"event\":\"param_set\"", "\"type\":4098"}).size());
  EXPECT_TRUE(device_.LogWith({"\"type\":4096"}).empty());
}

// A session passes its requests on at a bounded rate. This library as a relayed client reads
// parameters one after the other (as fast as a real client can: each waits for the device's
// answer); a flood of 20,000 requests on one session then reaches the host no faster than the
// session's bucket (a burst of 256, then 200 a second), and none is lost: the rest wait.
TEST_F(Service, ASessionsRequestsReachTheHostAtABoundedRate) {
  VEXANET_HANDLE relayed = nullptr;
  ASSERT_EQ(0, VEXANET_OpenServer("devsim", "127.0.0.1", port_, "admin", "secret", &relayed, 0, 0));
  char block[64];
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(0, VEXANET_GetServerParam(relayed, 4097, 0, block, sizeof block, 0)) << i;
  const double real_ms = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - began).count();
  std::printf("a real client's parameter reads through the session: %.0f a second\n",
              100 * 1000.0 / real_ms);
  VEXANET_CloseServer(relayed);

  host_.Answer(0x8501, -1);  // refused: answered at once, the device not asked
  const std::size_t before = host_.Of(0x8501).size();
  int fd = vx::ConnectTcp(vx::testing::Loopback(), port_, 0, 5000, nullptr);
  ASSERT_NE(vx::kNoSocket, fd);
  const std::string login = vx::sim::FromHex(vx::sim::LoginPacketHex());
  ASSERT_EQ(int(login.size()), vx::SendAll(fd, login.data(), login.size(), nullptr, 5000));
  unsigned char head[20];
  ASSERT_EQ(20, vx::RecvExact(fd, head, 20, nullptr, 5000));
  uint32_t length;
  std::memcpy(&length, head + 12, 4);
  std::vector<unsigned char> rest(length);
  ASSERT_EQ(int(length), vx::RecvExact(fd, rest.data(), length, nullptr, 5000));
  // 0x8501 with a 16-byte sub-header of type 4096 and no data, 20,000 times.
  const std::string one = vx::sim::FromHex("5156455801850000000000001000000000000000"
                                           "00000000001000000000000000000000");
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += one;
  const auto sent = std::chrono::steady_clock::now();
  std::thread sender([&] { vx::SendAll(fd, flood.data(), flood.size(), nullptr, 60000); });
  auto calls = [&] { return host_.Of(0x8501).size() - before; };
  auto since = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  };
  // Past the burst, the session goes on at its rate.
  ASSERT_TRUE(vx::testing::WaitUntil([&] { return calls() >= 256 + 200; }, 20000));
  const std::size_t first = calls();
  const double at = since();
  ASSERT_TRUE(vx::testing::WaitUntil([&] { return calls() >= first + 200; }, 20000));
  const std::size_t second = calls();
  const double now = since();
  std::printf("host calls from one session sent 20,000 requests: %zu in %.2f s, then %.0f a second\n",
              second, now, (second - first) / (now - at));
  EXPECT_LE(double(second), 256 + 200 * now + 1);
  vx::CloseSocket(fd);
  sender.join();
}

TEST_F(Service, FirstPacketsAreBoundedAndLoginIdsBoundToTheirPeer) {
  const std::string reply = Login("devsim", 0);
  ASSERT_NE(std::string::npos, reply.find("login_reply"));
  // The live login id, from another address: closed unanswered.
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"stream\",\"transport\":0,\"channel\":1,\"channel_id\":21,"
                            "\"bind\":\"127.0.0.2\"}"));
  auto refused = WaitClient({"\"event\":\"stream_closed\"", "\"id\":21,"}, 1);
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(std::string::npos, refused[0].find("\"answered\":false"));
  EXPECT_TRUE(host_.Of(0x8004).empty());
  // A first packet announcing 4097 bytes is closed without waiting for them.
  const std::string header = "5156455801800000000000000110000000000000";  // 0x8001, 4097
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"raw\",\"tag\":\"long\",\"data\":" + Q(header) + "}"));
  auto long_closed = WaitClient({"\"event\":\"raw_closed\"", "\"tag\":\"long\""}, 1, 2000);
  ASSERT_FALSE(long_closed.empty());
  EXPECT_LT(JsonInt(long_closed[0], "ms"), 250);
  // Silent peers are closed after the designed 3 s, and do not hold up another login: it is
  // answered before their waits run out.
  const std::vector<std::string> silent_closed = {"\"event\":\"raw_closed\"", "\"tag\":\"silent\""};
  {
    DesignedWaitsUnscaled unscaled;
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(client_.Steer("{\"cmd\":\"raw\",\"tag\":\"silent\",\"data\":\"\"}"));
    ASSERT_TRUE(AllAccepted());
    EXPECT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
    EXPECT_EQ(0u, client_.LogWith(silent_closed).size());
    auto silent = WaitClient(silent_closed, 6);
    ASSERT_EQ(6u, silent.size());
    for (const auto& line : silent) EXPECT_GE(JsonInt(line, "ms"), 2900);
  }
}

using vx::sim::HostilePeer;
using vx::sim::LoginPacketHex;

// Silent connections from one address past its share of the service's waiting places: the
// oldest of that address go, and a fair login still comes through at once.
TEST_F(Service, SilentConnectionsLockNoLoginOut) {
  HostilePeer holder;
  ASSERT_TRUE(holder.sim.running());
  DesignedWaitsUnscaled unscaled;
  EXPECT_EQ(80u, holder.Hold(port_, 80, "", {}, true));
  ASSERT_TRUE(AllAccepted());
  EXPECT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  // Answered before the eight the address keeps waiting (the newest) ran out of their 3 s:
  // none of them closed but the oldest, which the login's own connection from that address
  // may push out.
  int newest_closed = 0;
  for (const std::string& line : holder.sim.LogWith({"\"event\":\"held_closed\""}))
    newest_closed += JsonInt(line, "index") >= 72;
  EXPECT_LE(newest_closed, 1);
}

// Eight clients connect, then a thousand silent connections come from a thousand addresses of
// four networks (127.1.k.1-250); only once the service has taken them all in do the eight send
// their logins. Every login is answered: a network holds no more than its share of the waiting
// places, so the flood pushes out only its own.
TEST_F(Service, LoginsSentLateDuringASilentFloodFromManyAddressesGetThrough) {
  vx::testing::ScaledWaits unhurried(10);  // a login's first packet may take 30 s to come
  HostilePeer flood;
  ASSERT_TRUE(flood.sim.running());
  const int answered = flood.LateLoginsDuringAFlood(port_, LoginPacketHex());
  std::printf("logins sent after a flood of 1000 silent connections answered: %d of 8\n", answered);
  EXPECT_EQ(8, answered);
}

// A relayed client that never reads its session while the device floods messages: the copies
// go through its bounded queue, so the device's command thread (and the host's own messages)
// never wait on it; the stalled session ends, a fair client logs in afterwards.
TEST_F(Service, AStalledRelayedClientHoldsUpNeitherTheDeviceNorItsMessages) {
  struct Inbox {
    std::atomic<int> alarms{0};
    static void Callback(VEXANET_HANDLE, uint32_t code, uint32_t, const void*, uint32_t,
                         uintptr_t user) {
      if (code == 0x101F0) ++reinterpret_cast<Inbox*>(user)->alarms;
    }
  } inbox;
  ASSERT_EQ(0, VEXANET_RegServerMsgCallback(server_, &Inbox::Callback, reinterpret_cast<uintptr_t>(&inbox)));
  HostilePeer holder;
  ASSERT_TRUE(holder.sim.running());
  ASSERT_EQ(1u, holder.Hold(port_, 1, LoginPacketHex()));
  ASSERT_TRUE(host_.WaitFor(0x8001, 1, 5000));
  // 200 messages of 64 KiB (13 MB, past every socket buffer), then one alarm.
  std::string big = "00000000f5010100000000000100000000";
  big.resize(2 * 65536, '0');
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"send\",\"command\":32785,\"count\":200,\"payload\":\"" +
                            big + "\"}"));
  const uint32_t began = vx::TickCount();
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"send\",\"command\":32785,\"payload\":\"00000000f0010100000000000700000041\"}"));
  while (inbox.alarms.load() == 0 && vx::TickCount() - began < 10000) vx::SleepMs(5);
  EXPECT_EQ(1, inbox.alarms.load());
  EXPECT_LT(vx::TickCount() - began, 1000u);
  EXPECT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  VEXANET_RegServerMsgCallback(server_, nullptr, 0);
}

TEST_F(Service, TalkIsRelayedToTheDeviceAndBack) {
  // The device's answer to the talk request keeps its designed 10 s: scaled to 1 s, a loaded
  // machine under ThreadSanitizer can take longer to run the simulator's answer, and the relay
  // then tells the client there is no talk (a reply without the format).
  vx::testing::ScaledWaits whole{1.0};
  ASSERT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"talk\"}"));
  auto reply = WaitClient({"\"event\":\"talk_reply\""}, 1);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(32, JsonInt(reply[0], "length"));
  // devsim's format: 1, 1, 16, 8000 both ways.
  EXPECT_EQ("010000000100000010000000401f0000010000000100000010000000401f0000",
            JsonString(reply[0], "format"));
  ASSERT_TRUE(host_.WaitFor(0x8008, 1, 60000));
  ASSERT_FALSE(device_.WaitForLog({"\"event\":\"talk_request\""}, 1, 5000).empty());
  // To the device: bodies of up to 1004 bytes, unchanged; a longer one goes nowhere.
  const std::string small(2 * 320, 'a'), large(2 * 1005, 'b');
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"talk_send\",\"payload\":" + Q(large) + "}"));
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"talk_send\",\"payload\":" + Q(small) + "}"));
  auto data = device_.WaitForLog({"\"event\":\"talk_data\""}, 1, 5000);
  ASSERT_EQ(1u, data.size());
  EXPECT_EQ(small, JsonString(data[0], "data"));
  // From the device: each talk packet goes to the client as 0x8014.
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"talk_send\",\"payload\":\"0102030405\",\"count\":3}"));
  auto back = WaitClient({"\"event\":\"talk_data\""}, 3);
  ASSERT_EQ(3u, back.size());
  EXPECT_EQ(0x8014, JsonInt(back[0], "command"));
  EXPECT_EQ("0102030405", JsonString(back[2], "data"));
  // A second talk while this one runs is closed.
  ASSERT_TRUE(client_.Steer("{\"cmd\":\"talk\"}"));
  EXPECT_FALSE(WaitClient({"\"event\":\"talk_closed\"", "\"answered\":false"}, 1).empty());
}

TEST_F(Service, SessionsEndWithTheirServer) {
  ASSERT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  ASSERT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  ASSERT_EQ(0, VEXANET_CloseServer(server_));
  server_ = nullptr;
  EXPECT_EQ(2u, WaitClient({"\"event\":\"session_closed\""}, 2).size());
  // Closing the service after its sessions went with their server ends nothing twice.
  EXPECT_EQ(0, VEXANET_StopService(service_));
  service_ = nullptr;
}

// A .vxr record file made from the H.264 clip and a JPEG picture, served by devsim under the
// names given; gives their local paths.
std::pair<std::string, std::string> ServeFiles(vx::sim::PySimulator& device,
                                               const std::string& record,
                                               const std::string& picture) {
  const std::string vxr = Temp("served.vxr"), jpg = Temp("served.jpg");
  EXPECT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip " + ClipDir() +
                            "/stream.h264 --out " + vxr + " > /dev/null")
                               .c_str()));
  EXPECT_EQ(0, std::system(("convert -size 160x120 plasma:fractal -seed 7 " + jpg).c_str()));
  EXPECT_TRUE(device.Steer("{\"cmd\":\"files\",\"files\":{" + Q(record) + ":" + Q(vxr) + "," +
                           Q(picture) + ":" + Q(jpg) + "}}"));
  return {vxr, jpg};
}

TEST_F(Service, RelayedClientsReadWholeFilesOfTheDevice) {
  const auto [vxr, jpg] = ServeFiles(device_, "ch01/10-00-00.vxr", "ch01/10-00-00.jpg");
  ASSERT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  const struct {
    int kind;
    const char* name;
    std::string source;
  } cases[] = {{0x4EF3, "ch01/10-00-00.vxr", vxr}, {0x4EF8, "ch01/10-00-00.jpg", jpg}};
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Temp("relayed.bin");
    std::remove(out.c_str());
    ASSERT_TRUE(client_.Steer("{\"cmd\":\"file\",\"kind\":" + std::to_string(c.kind) +
                              ",\"name\":" + Q(c.name) + ",\"out\":" + Q(out) + "}"));
    auto saved = WaitClient({"\"event\":\"file_saved\""}, ++n);
    ASSERT_EQ(n, saved.size());
    EXPECT_GT(JsonInt(saved.back(), "reads"), 1);
    EXPECT_EQ(0, std::system(("cmp -s " + c.source + " " + out).c_str()));
    std::remove(out.c_str());
  }
  EXPECT_EQ(2u, host_.Of(0x8015).size());
  std::remove(vxr.c_str());
  std::remove(jpg.c_str());
}

// --- Devices that dial in --------------------------------------------------------------------

class DialIn : public Service {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.running());
    service_ = StartOnFreePort(host_, &port_);
    ASSERT_NE(nullptr, service_);
  }
  // The device dials in; the host's handle of it, or null.
  VEXANET_HANDLE Dial(int value = 0) {
    EXPECT_TRUE(device_.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(port_) +
                              ",\"value\":" + std::to_string(value) + "}"));
    if (!host_.WaitFor(VEXANET_EVT_DEVICE_REGISTERED, 1, 5000)) return nullptr;
    return host_.Of(VEXANET_EVT_DEVICE_REGISTERED)[0].server;
  }
  void Set(const std::string& fields) {
    ASSERT_TRUE(device_.Steer("{\"cmd\":\"set\"," + fields + "}"));
  }
  int Open(uint32_t transport, uint32_t stream, Rebuilt* rebuilt, VEXANET_HANDLE* channel) {
    VEXANET_CHANNELREQUEST r{};
    r.size = 28;
    r.transport = transport;
    r.stream = stream;
    const int result = VEXANET_OpenChannel(server_, 1, &r, channel);
    if (result == 0 && rebuilt) {
      rebuilt->channel = *channel;
      VEXANET_SetNetStreamCallback(*channel, &Rebuilt::Callback, reinterpret_cast<uintptr_t>(rebuilt));
    }
    return result;
  }
};

// Devices of eight addresses that dial in and never answer their login (the designed 3 s each)
// do not hold the first-packet workers: a client's login is answered at once meanwhile.
TEST_F(Service, DevicesThatDialInAndNeverAnswerHoldUpNoClientLogin) {
  DesignedWaitsUnscaled unscaled;
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"set\",\"login_mode\":\"hang\"}"));
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(device_.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(port_) +
                              ",\"bind\":\"127.0.3." + std::to_string(i + 1) + "\"}"));
  ASSERT_TRUE(host_.WaitFor(VEXANET_EVT_DEVICE_REGISTER, 4, 5000));
  ASSERT_TRUE(AllAccepted());
  EXPECT_NE(std::string::npos, Login("devsim", 0).find("login_reply"));
  // Answered before any of the dial-ins' login waits ran out.
  EXPECT_TRUE(host_.Of(VEXANET_EVT_DEVICE_REGISTER_FAILED).empty());
  ASSERT_TRUE(host_.WaitFor(VEXANET_EVT_DEVICE_REGISTER_FAILED, 8, 20000));
}

// Twenty-four dial-ins from one address that never answer the library's login, then seven real
// devices of their own addresses: the silent address has one login under way at a time (the
// others are closed at once), so every real device is logged in while it stalls.
TEST_F(Service, DialInsThatStallLockNoRealDeviceOut) {
  std::vector<std::unique_ptr<vx::sim::PySimulator>> real;
  for (int i = 0; i < 7; ++i) {
    real.push_back(std::make_unique<vx::sim::PySimulator>("devsim.py"));
    ASSERT_TRUE(real.back()->running());
    ASSERT_TRUE(real.back()->Steer("{\"cmd\":\"set\",\"name\":\"real" + std::to_string(i) + "\"}"));
  }
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"set\",\"login_mode\":\"hang\"}"));
  for (int i = 0; i < 24; ++i)
    ASSERT_TRUE(device_.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(port_) + "}"));
  ASSERT_EQ(24u, device_.WaitForLog({"\"event\":\"dialled\""}, 24, 10000).size());
  ASSERT_TRUE(host_.WaitFor(VEXANET_EVT_DEVICE_REGISTER, 1, 5000));
  ASSERT_TRUE(AllAccepted());
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(real[i]->Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(port_) +
                               ",\"bind\":\"127.0.4." + std::to_string(i + 1) + "\"}"));
  host_.WaitFor(VEXANET_EVT_DEVICE_REGISTERED, 7, 20000);
  const auto in = host_.Of(VEXANET_EVT_DEVICE_REGISTERED);
  std::printf("real dial-ins logged in while 24 stalled: %zu of 7\n", in.size());
  EXPECT_EQ(7u, in.size());
  for (const auto& r : in) EXPECT_EQ(0, std::strncmp(r.client_ip, "127.0.4.", 8)) << r.client_ip;
  // The stalling address reached the host no more than once per login wait.
  EXPECT_LT(host_.Of(VEXANET_EVT_DEVICE_REGISTER).size() - in.size(), 24u);
  for (const auto& r : in) VEXANET_CloseServer(r.server);
}

// At most 100 live sessions: the 101st login is refused, and once sessions end logins come
// through again.
TEST_F(Service, SessionsAreCappedAtAHundred) {
  HostilePeer holder;
  ASSERT_TRUE(holder.sim.running());
  // The service keeps at most 8 waiting connections of one address (its oldest goes beyond), so
  // the first 98 come eight at a time, each eight's logins reaching the host before the next.
  for (std::size_t held = 0; held < 98;) {
    const std::size_t batch = std::min<std::size_t>(8, 98 - held);
    ASSERT_EQ(batch, holder.Hold(port_, int(batch), LoginPacketHex()));
    held += batch;
    ASSERT_TRUE(host_.WaitFor(0x8001, held, 60000)) << held;  // a hang guard
  }
  {
    // The last place is taken by the login the host is still deciding on: of the two that come
    // together after the 99th, the one it is asked about holds the place, and the other is
    // closed unasked while the host has not answered.
    ASSERT_EQ(1u, holder.Hold(port_, 1, LoginPacketHex()));
    ASSERT_TRUE(host_.WaitFor(0x8001, 99, 60000));
    const auto slow_host = host_.HoldAnswers(0x8001);
    ASSERT_EQ(2u, holder.Hold(port_, 2, LoginPacketHex(), {}, true));
    ASSERT_TRUE(host_.WaitFor(0x8001, 100, 60000));
    EXPECT_EQ(1u, holder.sim.WaitForLog({"\"event\":\"held_closed\""}, 1, 10000).size());
  }
  const std::string refused = Login("devsim", 0);
  EXPECT_NE(std::string::npos, refused.find("login_closed")) << refused;
  EXPECT_EQ(100u, host_.Of(0x8001).size());  // the host was not even asked
  ASSERT_TRUE(holder.Release());
  std::string again;
  for (int i = 0; i < 20; ++i) {
    vx::SleepMs(100);  // the sessions' ends are noticed by the service's clean-up
    again = Login("devsim", 0);
    if (again.find("login_reply") != std::string::npos) break;
  }
  EXPECT_NE(std::string::npos, again.find("login_reply")) << again;
}

TEST_F(DialIn, ARefusedRegistrationIsClosedBeforeAnyLogin) {
  host_.Answer(VEXANET_EVT_DEVICE_REGISTER, -1);
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(port_) + "}"));
  EXPECT_FALSE(device_.WaitForLog({"\"event\":\"dial_closed\""}, 1, 5000).empty());
  EXPECT_TRUE(device_.LogWith({"\"event\":\"login\""}).empty());
  auto asked = host_.Of(VEXANET_EVT_DEVICE_REGISTER);
  ASSERT_EQ(1u, asked.size());
  EXPECT_STREQ("devsim", asked[0].server_name);
  EXPECT_STREQ("SN0001", asked[0].server_serial);
  EXPECT_STREQ("198.18.0.20", asked[0].device_ip);
  EXPECT_EQ(6100, asked[0].device_port);
  EXPECT_EQ(3u, asked[0].device_type);
  EXPECT_TRUE(host_.Of(VEXANET_EVT_DEVICE_REGISTERED).empty());
}

TEST_F(DialIn, ARegisteredDeviceIsAServerWhoseLinksComeBackOverTcp) {
  const std::string clip = ClipDir() + "/stream.h264";
  const auto expected = FrameMd5(clip, "h264");
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"stream\",\"clip\":" + Q(clip) + "}"));
  server_ = Dial(1);  // keyed by the serial
  ASSERT_NE(nullptr, server_);
  EXPECT_FALSE(device_.LogWith({"\"event\":\"login\"", "\"server\":\"SN0001\""}).empty());
  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  ASSERT_EQ(0, VEXANET_GetServerInfo(server_, &info));
  EXPECT_STREQ("devsim", info.name);
  // Asked for UDP, the link is fed over the device's TCP back-connection.
  Rebuilt rebuilt;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, Open(1, 0, &rebuilt, &channel));
  auto asked = device_.LogWith({"\"event\":\"backcon_request\""});
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(1, JsonInt(asked[0], "transport"));
  EXPECT_EQ(1, JsonInt(asked[0], "channel"));
  ASSERT_TRUE(rebuilt.WaitFrames(expected.size(), 10000)) << rebuilt.count();
  EXPECT_EQ(expected, FrameMd5(rebuilt.Write(Temp("back.h264")), "h264"));
  EXPECT_EQ(0, VEXANET_CloseChannel(channel));
  unlink(Temp("back.h264").c_str());
}

TEST_F(DialIn, BackConnectionsThatDoNotMatchOrComeLateFail) {
  server_ = Dial();
  ASSERT_NE(nullptr, server_);
  // The device connects back naming stream 1 for a request of stream 0: closed, and the open
  // fails at the (scaled) 10 s.
  Set("\"backcon_stream\":1");
  VEXANET_HANDLE channel = nullptr;
  uint32_t began = vx::TickCount();
  EXPECT_EQ(-1, Open(0, 0, nullptr, &channel));
  EXPECT_GE(vx::TickCount() - began, 900u);
  EXPECT_FALSE(device_.LogWith({"\"event\":\"backcon_connected\""}).empty());
  // Talk: 3.5 s late is too late for its 3 s; on time it opens.
  Set("\"backcon_stream\":null,\"backcon_talk_delay_ms\":350");
  VEXANET_HANDLE talk = nullptr;
  began = vx::TickCount();
  EXPECT_EQ(-1, VEXANET_TalkOpen(server_, 0, &talk));
  EXPECT_LT(vx::TickCount() - began, 900u);  // its own 3 s, not the 10 s of links
  Set("\"backcon_talk_delay_ms\":0");
  ASSERT_EQ(0, VEXANET_TalkOpen(server_, 0, &talk));
  VEXANET_TALKFORMAT format{};
  EXPECT_EQ(0, VEXANET_TalkGetParam(talk, &format));
  EXPECT_EQ(8000u, format.recv_rate);
  EXPECT_EQ(0, VEXANET_TalkClose(talk));
}

TEST_F(DialIn, FilesOfADeviceThatDialledInComeOverConnectionsBack) {
  server_ = Dial(1);
  ASSERT_NE(nullptr, server_);
  const auto [vxr, jpg] = ServeFiles(device_, "ch01/10-00-00.vxr", "ch01/10-00-00.jpg");
  // A JPEG download, byte for byte.
  const std::string out = Temp("back.jpg");
  VEXANET_HANDLE d = nullptr;
  ASSERT_EQ(0, VEXANET_DownloadJpgFile(server_, "ch01/10-00-00.jpg", out.c_str(), &d));
  int percent = 0;
  vx::testing::WaitUntil(
      [&] { return VEXANET_GetDownloadJpgProgress(d, &percent) != 0 || percent == -1; }, 120000);
  EXPECT_EQ(-1, percent);
  EXPECT_EQ(0, VEXANET_StopDownloadJpgFile(d));
  EXPECT_EQ(0, std::system(("cmp -s " + jpg + " " + out).c_str()));
  // Playback opens the record file on its own connection back (its length known).
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "ch01/10-00-00.vxr", 0, 0, &play));
  int seconds = 0;
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 15, 0, &seconds));
  EXPECT_GT(seconds, 0);
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
  // Each asked for with 0x8017 and its kind.
  auto asked = device_.WaitForLog({"\"event\":\"backcon_request\"", "\"command\":32791"}, 2, 3000);
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(0x4EF8, JsonInt(asked[0], "kind"));
  EXPECT_EQ(0x4EF3, JsonInt(asked[1], "kind"));
  for (const std::string& f : {out, vxr, jpg}) std::remove(f.c_str());
}

// Frames a playback hands to its callback.
struct FrameCount {
  static void Callback(VEXANET_HANDLE, uint32_t type, const uint8_t*, uint32_t, uintptr_t user) {
    if (type == 0) ++reinterpret_cast<FrameCount*>(user)->frames;
  }
  std::atomic<int> frames{0};
};

TEST_F(DialIn, FilesOpenedOnAnotherNameComeOverAConnectionBackOfTheirOwn) {
  server_ = Dial(1);
  ASSERT_NE(nullptr, server_);
  // Two recordings (the second holds the clip twice) and two pictures of other sizes.
  const std::string a = Temp("a.vxr"), b = Temp("b.vxr"), p = Temp("p.jpg"), q = Temp("q.jpg");
  const std::string gen = "python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip " + ClipDir() + "/stream.h264";
  ASSERT_EQ(0, std::system((gen + " --out " + a + " > /dev/null").c_str()));
  ASSERT_EQ(0, std::system((gen + " --repeat 2 --out " + b + " > /dev/null").c_str()));
  ASSERT_EQ(0, std::system(("convert -size 160x120 plasma:fractal -seed 7 " + p).c_str()));
  ASSERT_EQ(0, std::system(("convert -size 200x100 plasma:fractal -seed 8 " + q).c_str()));
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"files\",\"files\":{\"ch01/a.vxr\":" + Q(a) +
                            ",\"ch01/b.vxr\":" + Q(b) + ",\"ch01/p.jpg\":" + Q(p) +
                            ",\"ch01/q.jpg\":" + Q(q) + "}}"));
  const auto clip = FrameMd5(ClipDir() + "/stream.h264", "h264");
  ASSERT_FALSE(clip.empty());
  auto twice = clip;
  twice.insert(twice.end(), clip.begin(), clip.end());
  const auto wait_download = [](VEXANET_HANDLE d) {
    int percent = 0;
    vx::testing::WaitUntil(
        [&] { return VEXANET_GetDownloadProgress(d, &percent) != 0 || percent == -1; }, 120000);
    return percent;
  };

  // A download goes on with the other file into the same local file.
  const std::string out = Temp("renamed");
  VEXANET_HANDLE d = nullptr;
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "ch01/a.vxr", out.c_str(), 0, 1, nullptr, 0, &d));
  EXPECT_EQ(-1, wait_download(d));
  ASSERT_EQ(0, VEXANET_DownloadSetName(d, "ch01/b.vxr"));
  EXPECT_EQ(-1, wait_download(d));
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  EXPECT_EQ(twice, FrameMd5(out + ".asf"));

  // A playback stopped and opened on the other file plays that one.
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "ch01/a.vxr", 0, 0, &play));
  int first = 0, second = 0;
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 15, 0, &first));
  ASSERT_EQ(0, VEXANET_PlayFileSetName(play, "ch01/b.vxr"));
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 15, 0, &second));
  EXPECT_GT(second, first);
  FrameCount played;
  ASSERT_EQ(0, VEXANET_SetPlayCallback(play, FrameCount::Callback, reinterpret_cast<uintptr_t>(&played)));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  EXPECT_TRUE(WaitUntil([&] { return played.frames >= int(twice.size()); }, 10000)) << played.frames;
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));

  // The picture view shows the other picture.
  VEXANET_HANDLE jpg = nullptr;
  ASSERT_EQ(0, VEXANET_PlayJpgFile(server_, "ch01/p.jpg", 0, &jpg));
  int width = 0, height = 0;
  EXPECT_EQ(0, VEXANET_GetJpgFileInfo(jpg, &width, &height));
  EXPECT_EQ(160, width);
  ASSERT_EQ(0, VEXANET_PlayJpgFileSetName(jpg, "ch01/q.jpg"));
  EXPECT_EQ(0, VEXANET_GetJpgFileInfo(jpg, &width, &height));
  EXPECT_EQ(200, width);
  EXPECT_EQ(100, height);
  EXPECT_EQ(0, VEXANET_ClosePlayJpgFile(jpg));

  // Every open, the first and each on another name, asked the device to connect back.
  auto asked = device_.WaitForLog({"\"event\":\"backcon_request\"", "\"command\":32791"}, 6, 3000);
  ASSERT_EQ(6u, asked.size());
  std::vector<std::string> names;
  for (const auto& line : asked) names.push_back(vx::sim::FromHex(JsonString(line, "name")).c_str());
  EXPECT_EQ((std::vector<std::string>{"ch01/a.vxr", "ch01/b.vxr", "ch01/a.vxr", "ch01/b.vxr",
                                      "ch01/p.jpg", "ch01/q.jpg"}),
            names);
  EXPECT_EQ(6u, device_.LogWith({"\"event\":\"backcon_connected\"", "\"command\":32791"}).size());
  for (const std::string& f : {out + ".asf", a, b, p, q}) std::remove(f.c_str());
}

TEST_F(DialIn, TwoLikeRequestsOfOneDeviceAreBothServed) {
  server_ = Dial();
  ASSERT_NE(nullptr, server_);
  // The second is made while the first waits for its connection back (the order in which
  // connections are matched is the listener's, tested below the library).
  Set("\"backcon_delay_ms\":100");
  const std::size_t asked = device_.LogWith({"\"event\":\"backcon_request\""}).size();
  VEXANET_HANDLE first = nullptr, second = nullptr;
  int first_result = 1, second_result = 1;
  std::thread a([&] { first_result = Open(0, 0, nullptr, &first); });
  EXPECT_EQ(asked + 1,
            device_.WaitForLog({"\"event\":\"backcon_request\""}, asked + 1, 60000).size());
  std::thread b([&] { second_result = Open(0, 0, nullptr, &second); });
  a.join();
  b.join();
  EXPECT_EQ(0, first_result);
  EXPECT_EQ(0, second_result);
  EXPECT_EQ(asked + 2, device_.LogWith({"\"event\":\"backcon_request\""}).size());
  if (first) VEXANET_CloseChannel(first);
  if (second) VEXANET_CloseChannel(second);
}

}  // namespace
