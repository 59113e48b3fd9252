// The device connection against the device simulator (tests/sim/devsim.py).
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_testing.h"
#include "protocol/login.h"
#include "protocol/packet.h"
#include "server/channel_link.h"
#include "server/net_server.h"
#include "sim_process.h"
#include "vx/clock.h"
#include "vx/event.h"

namespace vx {
namespace {

using sim::JsonInt;

constexpr double kScale = 0.05;  // heartbeat 200 ms, login wait 500 ms

// null_data is kept apart because an empty vector cannot tell a null pointer from an empty buffer.
struct Message {
  u32 code, value;
  std::vector<u8> data;
  bool null_data;
};

// What the message callback received.
struct Messages {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Message> list;

  // Can run while the test reads the list, hence the lock. A null pointer comes with length 0, so
  // the vector's range is empty.
  static void Callback(void*, u32 code, u32 value, const void* data, u32 length,
                       std::uintptr_t user) {
    auto* self = reinterpret_cast<Messages*>(user);
    const u8* p = static_cast<const u8*>(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->list.push_back({code, value, std::vector<u8>(p, p + length), data == nullptr});
    self->arrived.notify_all();
  }
  std::vector<Message> Of(u32 code) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Message> out;
    for (const Message& m : list)
      if (m.code == code) out.push_back(m);
    return out;
  }
  // Counts everything received so far, not what arrives from now on, so a caller waiting for one
  // more passes the running total.
  bool WaitFor(u32 code, std::size_t count, u32 timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      std::size_t n = 0;
      for (const Message& m : list) n += m.code == code;
      return n >= count;
    });
  }
};

std::string Hex(const std::vector<u8>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (u8 b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Lays out a device message: four u32 with the code second and the value last, then 0xEE filler.
// Below 16 bytes no head is written, which makes the too-short input.
std::vector<u8> MessageBytes(u32 code, u32 value, std::size_t size) {
  std::vector<u8> bytes(size, 0xEE);
  if (size >= 16) {
    const u32 head[4] = {0, code, 0, value};
    std::memcpy(bytes.data(), head, 16);
  }
  return bytes;
}

// Each case gets a simulator of its own and scaled waits. Members are destroyed in reverse order,
// so the server goes before the Messages its callback points to. TearDown closes the server
// earlier still, while the simulator object is alive.
class DevSimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.running()) << "devsim did not start"; }
  void TearDown() override {
    if (server_) server_->Close();
    server_.reset();
  }

  void Set(const std::string& fields) { ASSERT_TRUE(sim_.Steer("{\"cmd\":\"set\"," + fields + "}")); }
  // extra is pasted into the order right after the payload and so must start with a comma.
  void Send(u32 command, const std::vector<u8>& payload, const std::string& extra = "") {
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"send\",\"command\":" + std::to_string(command) +
                           ",\"payload\":\"" + Hex(payload) + "\"" + extra + "}"));
  }

  // Replaces the server of an earlier call. The callback is registered before Connect, so a
  // message sent right after the login is not missed.
  int Open(const char* user = "admin", const char* password = "secret", bool datagram = false,
           const char* name = "devsim", u32 login_value = 0) {
    NetServerConfig config;
    config.name = name;
    config.host = "127.0.0.1";
    config.port = static_cast<u16>(sim_.Port());
    config.login_value = login_value;
    config.datagram = datagram;
    server_ = std::make_unique<CNetServer>(config);
    server_->RegisterMessageCallback(&Messages::Callback, reinterpret_cast<std::uintptr_t>(&messages_));
    return server_->Connect(user, password);
  }

  testing::ScaledWaits scale_{kScale};
  sim::PySimulator sim_{"devsim.py"};
  Messages messages_;
  std::unique_ptr<CNetServer> server_;
};

// One server per row, opened and closed again. The length rows follow 356 + 80 * channels: 16
// channels make 1636 bytes, one byte less is refused, and 32 is the largest count taken.
TEST_F(DevSimTest, LoginTable) {
  struct Case {
    const char* name;
    std::string set;  // devsim behaviour
    const char* user;
    const char* password;
    bool datagram;
    u32 login_value;
    const char* server;
    int expected;
  } cases[] = {
      {"accepted", "\"channels\":4", "admin", "secret", false, 0, "devsim", 0},
      {"user refused", "\"channels\":4", "nobody", "secret", false, 0, "devsim", ERR_USER_PASSWORD},
      {"password refused", "\"channels\":4", "admin", "wrong", false, 0, "devsim", ERR_USER_PASSWORD},
      {"status 0x9001", "\"login_status\":36865", "admin", "secret", false, 0, "devsim", ERR_USER_PASSWORD},
      {"status 0x9002", "\"login_status\":36866", "admin", "secret", false, 0, "devsim", ERR_USER_PASSWORD},
      {"status 0x9003", "\"login_status\":36867", "admin", "secret", false, 0, "devsim", ERR_USER_FULL},
      {"status 0x9004", "\"login_status\":36868", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"no channels, 356 bytes", "\"channels\":0", "admin", "secret", false, 0, "devsim", 0},
      {"356 + 80n exactly", "\"channels\":16", "admin", "secret", false, 0, "devsim", 0},
      {"a byte less", "\"channels\":16,\"trim\":1", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"32 channels", "\"channels\":32", "admin", "secret", false, 0, "devsim", 0},
      {"33 channels", "\"channels\":33", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"formats missing", "\"channels\":8,\"format_channels\":7", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"by serial", "\"channels\":4", "admin", "secret", false, kLoginBySerial, "SN0001", 0},
      {"wrong serial", "\"channels\":4", "admin", "secret", false, kLoginBySerial, "SN0002", ERR_NO_REPLY},
      {"no answer", "\"login_mode\":\"hang\"", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"closed at once", "\"login_mode\":\"close\"", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"datagram", "\"channels\":4", "admin", "secret", true, 0, "devsim", 0},
      {"datagram, a byte less", "\"channels\":4,\"trim\":1", "admin", "secret", true, 0, "devsim", ERR_NO_REPLY},
      {"datagram refused", "\"channels\":4", "admin", "wrong", true, 0, "devsim", ERR_USER_PASSWORD},
      {"datagram, no answer", "\"login_mode\":\"hang\"", "admin", "secret", true, 0, "devsim", ERR_NO_REPLY},
      {"another magic", "\"login_magic\":\"XVEQ\"", "admin", "secret", false, 0, "devsim", ERR_NO_REPLY},
      {"datagram, another magic", "\"login_magic\":\"XVEQ\"", "admin", "secret", true, 0, "devsim", ERR_NO_REPLY},
  };
  // The defaults undo the row before. They come first in the order and the row's own fields after
  // them, so a field given twice takes the row's value.
  const std::string reset =
      "\"channels\":4,\"trim\":0,\"login_status\":0,\"login_mode\":\"answer\","
      "\"format_channels\":null,\"login_magic\":\"QVEX\",";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(reset + c.set);
    EXPECT_EQ(c.expected, Open(c.user, c.password, c.datagram, c.server, c.login_value));
    EXPECT_EQ(c.expected == 0, server_->logged_in());
    server_->Close();
  }
  // The login request's fields are the texts given; the password never appears in the log.
  for (const std::string& line : sim_.LogWith({"\"event\":\"login\""}))
    EXPECT_EQ(std::string::npos, line.find("secret")) << line;
  EXPECT_FALSE(sim_.LogWith({"\"event\":\"login\"", "\"server\":\"SN0001\"", "\"by_serial\":1"}).empty());
}

TEST_F(DevSimTest, LongUserNamesFillTheFieldWithoutTerminator) {
  // The simulator is told to expect 32 characters; the client is given 40 and sends the first 32,
  // which is why the login succeeds.
  const std::string user32(32, 'u'), user40(40, 'u');
  Set("\"user\":\"" + user32 + "\"");
  EXPECT_EQ(0, Open(user40.c_str()));
  const auto logins = sim_.LogWith({"\"event\":\"login\""});
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(32, JsonInt(logins.back(), "user_len"));
  std::string field;
  for (int i = 0; i < 32; ++i) field += "75";  // 32 bytes of 'u', no zero
  EXPECT_EQ(field, sim::JsonString(logins.back(), "user_field"));
}

TEST_F(DevSimTest, ServerInfoAndFormatsComeFromTheLoginReply) {
  ASSERT_EQ(0, Open());
  // Larger than the 156-byte record, so the 0xCC filler behind the copied part shows a copy that
  // runs too far. The request for 200 gives 156, and byte 156 must still be filler.
  u8 buffer[200];
  struct Case { u32 wanted; int result; u32 copied; } cases[] = {
      {0, ERR_PARAM, 0}, {40, 0, 40}, {156, 0, 156}, {200, 0, 156}};
  for (const Case& c : cases) {
    std::memset(buffer, 0xCC, sizeof buffer);
    std::memcpy(buffer, &c.wanted, 4);
    EXPECT_EQ(c.result, server_->GetServerInfo(buffer)) << c.wanted;
    if (c.result) continue;
    u32 first;
    std::memcpy(&first, buffer, 4);
    EXPECT_EQ(c.copied, first);
    EXPECT_EQ(0xCC, buffer[c.copied]) << "nothing past the copied length";
  }
  // The device simulator's block values, field by field (offsets from the record's table).
  auto u32_at = [&](int off) { u32 v; std::memcpy(&v, buffer + off, 4); return v; };
  auto u16_at = [&](int off) { u16 v; std::memcpy(&v, buffer + off, 2); return v; };
  EXPECT_EQ(3u, u32_at(4));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), u32_at(8));
  EXPECT_STREQ("198.18.0.20", reinterpret_cast<char*>(buffer + 12));
  EXPECT_EQ(6100u, u32_at(28));
  EXPECT_EQ(4u, u32_at(32));
  EXPECT_EQ(4, u16_at(36));
  EXPECT_EQ(2, u16_at(38));
  EXPECT_STREQ("devsim", reinterpret_cast<char*>(buffer + 40));
  EXPECT_STREQ("SN0001", reinterpret_cast<char*>(buffer + 72));
  const u32 words[] = {0x0102, 0x0304, 20240315, 96, 100, 104, 1, 2, 128};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(words[i], u32_at(120 + 4 * i)) << 120 + 4 * i;

  AvFormat f;
  ASSERT_EQ(0, server_->GetAVInfo(3, 1, &f));
  EXPECT_EQ(kFourCC_HISI, f.video_fourcc);
  EXPECT_EQ(355u, f.width);
  EXPECT_EQ(289u, f.height);
  EXPECT_EQ(8000u, f.audio_sample_rate);
  // Four channels were logged in, so 3 is the last valid one; the valid streams are 0 and 1.
  EXPECT_EQ(ERR_PARAM, server_->GetAVInfo(4, 0, &f));
  EXPECT_EQ(ERR_PARAM, server_->GetAVInfo(0, 2, &f));
  EXPECT_EQ(0x1234u, server_->login_id());
}

TEST_F(DevSimTest, LoginReplyIsRebuiltForRelayClients) {
  Set("\"channels\":3");
  ASSERT_EQ(0, Open());
  // 376 is the 20-byte header plus the fixed 356 bytes, and each channel adds 80: 616 for three.
  // With 615 offered the call returns 0 and the first byte keeps its filler; with 616 it returns 1
  // and reports the size.
  std::vector<u8> buffer(376 + 80 * 3, 0xAA);
  u32 size = 375 + 80 * 3;
  EXPECT_EQ(0, server_->BuildLoginReply(buffer.data(), &size));
  EXPECT_EQ(0xAA, buffer[0]);
  size = static_cast<u32>(buffer.size());
  ASSERT_EQ(1, server_->BuildLoginReply(buffer.data(), &size));
  EXPECT_EQ(buffer.size(), size);
  // The magic, then command 0x8001 in little-endian order, then four zero bytes; the length
  // follows at offset 12.
  EXPECT_EQ(0, std::memcmp(buffer.data(), "QVEX\x01\x80\0\0\0\0\0\0", 12));
  u32 length;
  std::memcpy(&length, buffer.data() + 12, 4);
  EXPECT_EQ(356u + 240, length);
}

// Heartbeat times of the simulator's log.
// The client's ticks of the heartbeats (their value), so that delays in delivery under load do
// not shorten an interval; "t", when the device took them, for bounds from above.
std::vector<long long> HeartbeatTimes(const sim::PySimulator& sim, std::size_t count, u32 wait,
                                      const char* key = "value") {
  std::vector<long long> t;
  for (const std::string& line : sim.WaitForLog({"\"event\":\"heartbeat\""}, count, wait))
    t.push_back(JsonInt(line, key));
  return t;
}

TEST_F(DevSimTest, HeartbeatEveryIntervalOfSilence) {
  for (bool datagram : {false, true}) {
    SCOPED_TRACE(datagram ? "datagram" : "stream");
    ASSERT_EQ(0, Open("admin", "secret", datagram));
    // The log runs on across both passes. Four heartbeats past this count give three intervals,
    // and the loop starts at before + 1 so that the gap between two connections is not measured.
    const std::size_t before = sim_.LogWith({"\"event\":\"heartbeat\""}).size();
    const auto t = HeartbeatTimes(sim_, before + 4, 5000);
    ASSERT_GE(t.size(), before + 4);
    for (std::size_t i = before + 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 180) << i;
    const auto taken = HeartbeatTimes(sim_, before + 4, 0, "t");
    // Three intervals of 200 ms and 600 ms to spare for a loaded machine: below 1200 ms as the
    // device took them.
    EXPECT_LT(taken.back() - taken[before], 3 * 200 + 600);
    server_->Close();
  }
}

TEST_F(DevSimTest, HeartbeatAtTheFirstPacketAfterTheIntervalWhileTheDeviceTalks) {
  // With heartbeats unanswered, the messages sent by the test are the packets that wake the
  // command loop.
  Set("\"answer_heartbeat\":false");
  ASSERT_EQ(0, Open());
  // Messages back to back, each delivered before the next: the wait for a packet does not time
  // out while the device talks, so heartbeats go with packets.
  std::size_t sent = 0;
  while (sim_.LogWith({"\"event\":\"heartbeat\""}).size() < 3 && sent < 1000) {
    Send(CMD_DEVICE_MESSAGE_LOCAL, MessageBytes(0x101F5, 1, 16));
    ASSERT_TRUE(messages_.WaitFor(0x101F5, ++sent, 3000)) << sent;
  }
  const auto t = HeartbeatTimes(sim_, 3, 0);
  ASSERT_GE(t.size(), 3u);
  for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 180);
}

TEST_F(DevSimTest, LossIsReportedExactlyOnce) {
  // Each order ends the connection another way: an end of stream, a header with a foreign magic,
  // and a length of 1048577, one byte over 1 MiB. The host must see the same single notice for
  // each.
  struct Case { const char* name; std::string order; } cases[] = {
      {"device closes", "{\"cmd\":\"close\"}"},
      {"wrong magic", "{\"cmd\":\"send\",\"command\":32783,\"magic\":\"XVEQ\"}"},
      {"length over 1 MiB", "{\"cmd\":\"send\",\"command\":32785,\"length\":1048577}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages messages;
    // The login waits its designed time, which the device's answer ends at once however late
    // a loaded machine lets it come; the heartbeats after it run scaled.
    vx::ScaleDesignedWaitsForTesting(1.0);
    const int opened = Open();
    vx::ScaleDesignedWaitsForTesting(kScale);
    ASSERT_EQ(0, opened);
    // The user value points to this pass's Messages, so the server has to be closed before the
    // pass ends; Close waits for a callback still running.
    server_->RegisterMessageCallback(&Messages::Callback, reinterpret_cast<std::uintptr_t>(&messages));
    ASSERT_TRUE(sim_.Steer(c.order));
    ASSERT_TRUE(messages.WaitFor(MSG_DISCONNECTED, 1, 10000));
    SleepMs(3 * 200);  // heartbeats that would fail now report nothing more
    const auto losses = messages.Of(MSG_DISCONNECTED);
    ASSERT_EQ(1u, losses.size());
    EXPECT_EQ(0u, losses[0].value);
    EXPECT_TRUE(losses[0].data.empty());
    EXPECT_TRUE(server_->lost());
    server_->Close();
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"close\"}"));
  }
}

TEST_F(DevSimTest, DeviceMessagesNeedTheirHeadAndUnknownRepliesAreConsumed) {
  ASSERT_EQ(0, Open());
  struct Case { u32 command; std::size_t size; bool delivered; } cases[] = {
      {CMD_DEVICE_MESSAGE, 15, false}, {CMD_DEVICE_MESSAGE, 16, true},
      {CMD_DEVICE_MESSAGE, 24, true},  {CMD_DEVICE_MESSAGE_LOCAL, 15, false},
      {CMD_DEVICE_MESSAGE_LOCAL, 16, true}};
  // Values run from 101 to 105 in the order of the cases, so the ones received tell which messages
  // came through: 101 and 104 have 15 bytes and are dropped, 102, 103 and 105 arrive.
  u32 value = 100;
  for (const Case& c : cases) {
    Send(c.command, MessageBytes(0x101F7, ++value, c.size));
    // Replies nobody waits for, read whole in between.
    Send(CMD_OPEN_STREAM, std::vector<u8>(100, 1));
    Send(0x9999, std::vector<u8>(5000, 2), ",\"status\":7");
  }
  // Packets are handled in order, so once this alarm arrives the fate of the earlier ones is
  // settled and the count can be checked.
  Send(CMD_DEVICE_MESSAGE, MessageBytes(MSG_ALARM, 1, 20));
  ASSERT_TRUE(messages_.WaitFor(MSG_ALARM, 1, 3000));
  const auto got = messages_.Of(0x101F7);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(102u, got[0].value);
  // 16 bytes are all head, which leaves no data and a null pointer; 24 leave 8.
  EXPECT_TRUE(got[0].data.empty());
  EXPECT_TRUE(got[0].null_data);
  EXPECT_EQ(103u, got[1].value);
  EXPECT_EQ(std::vector<u8>(8, 0xEE), got[1].data);
  EXPECT_EQ(105u, got[2].value);
  EXPECT_FALSE(server_->lost());
}

TEST_F(DevSimTest, StopConnectEndsTheOpenAtOnce) {
  // At the full 10 s, an open that ends within 5 s was ended by the stop; with scaled waits the
  // timeout alone would be quick enough.
  testing::ScaledWaits unscaled(1.0);  // the designed 10 s waits
  testing::FullListener full;
  struct Case { const char* name; bool hang; } cases[] = {{"during the connect", false},
                                                           {"during the login wait", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.hang ? "\"login_mode\":\"hang\"" : "\"login_mode\":\"answer\"");
    NetServerConfig config;
    config.name = "devsim";
    config.host = "127.0.0.1";
    config.port = c.hang ? static_cast<u16>(sim_.Port()) : full.port();
    auto server = std::make_shared<CNetServer>(config);
    // Taken before the open starts, so the stopper waits for this login and not for an earlier one
    // in the log.
    const std::size_t hangs = sim_.LogWith({"login_hang"}).size();
    // The stop comes once the open waits where the case says: on the connect, or on a login
    // the device took and never answers.
    std::atomic<u32> stopped_at{0};
    std::thread stopper([&] {
      if (c.hang) {
        sim_.WaitForLog({"login_hang"}, hangs + 1, 20000);
      } else {
        // The device has logged nothing yet at this stage, so the stopper polls the client
        // instead; 20 s bounds the loop.
        const u32 since = TickCount();
        while (!server->Connecting() && TickCount() - since < 20000) SleepMs(1);
      }
      stopped_at = TickCount();
      server->StopConnect();
    });
    server->BeginOpen();
    // A stop gives ERR_SOCKET, which tells it from ERR_NO_REPLY, the result of a login wait that
    // ran out.
    EXPECT_EQ(ERR_SOCKET, server->Connect("admin", "secret"));
    const u32 ended = TickCount();
    server->EndOpen();
    stopper.join();
    EXPECT_LT(ended - stopped_at.load(), 5000u);  // at the stop, not at the designed 10 s
  }
}

// A device that stops or trickles mid-packet is lost within the packet's time (500 ms here),
// however slowly its bytes come; the next login goes through.
TEST_F(DevSimTest, ACommandPacketStoppedOrTricklingMidWayEndsTheConnectionInItsTime) {
  // With the header the packet has 60 bytes. Cut at 30, the header is whole and 10 of the 40
  // payload bytes follow, so the reader is left waiting for the rest.
  const std::string alarm = Hex(MessageBytes(MSG_ALARM, 1, 40));
  struct Case { const char* name; std::string how; } cases[] = {
      {"stops after 30 of 60 bytes", ",\"cut\":30"},
      {"a byte every 100 ms (6 s in all)", ",\"byte_ms\":100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages messages;
    ASSERT_EQ(0, Open());
    server_->RegisterMessageCallback(&Messages::Callback, reinterpret_cast<std::uintptr_t>(&messages));
    const u32 start = TickCount();
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"send\",\"command\":" + std::to_string(CMD_DEVICE_MESSAGE) +
                           ",\"payload\":\"" + alarm + "\"" + c.how + "}"));
    ASSERT_TRUE(messages.WaitFor(MSG_DISCONNECTED, 1, 5000));
    const u32 took = TickCount() - start;
    // The 500 ms limit less a margin: an earlier loss would mean that a slow packet was given no
    // time. The upper bound lies well below the 6 s the trickle would need.
    EXPECT_GE(took, 400u);
    EXPECT_LT(took, 1500u);
    // A packet that did not come whole must not reach the host, not even in part.
    EXPECT_TRUE(messages.Of(MSG_ALARM).empty());
    server_->Close();
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"close\"}"));
    EXPECT_EQ(0, Open());
    EXPECT_TRUE(server_->logged_in());
    server_->Close();
  }
}

// A device that floods messages while the host's callback is held: the queue stays within its
// bytes, drops (and counts) the oldest, and keeps the loss notice.
TEST_F(DevSimTest, AMessageFloodStaysWithinTheQueuesBytes) {
  // The callback captures nothing, so its state is static and has to be reset for a repeated run.
  static Event entered(Event::Reset::Manual), release(Event::Reset::Manual);
  entered.Reset();
  release.Reset();
  static std::atomic<int> losses{0};
  losses = 0;
  ASSERT_EQ(0, Open());
  server_->RegisterMessageCallback([](void*, u32 code, u32, const void*, u32, std::uintptr_t) {
    if (code == MSG_DISCONNECTED) ++losses;
    entered.Set();
    release.Wait(10000);
  }, 0);
  // 120 messages of 64 KiB: 7.9 MB, past the queue's 4 MiB.
  Send(CMD_DEVICE_MESSAGE, MessageBytes(0x101F5, 1, 65536), ",\"count\":120");
  ASSERT_TRUE(entered.Wait(5000));
  // Every message but the one in the callback is queued or dropped.
  const u32 start = TickCount();
  // 120 were sent and one is held in the callback, so queued and dropped add up to 119 once the
  // flood is taken in.
  while (server_->messages_queued() + server_->messages_dropped() < 119 &&
         TickCount() - start < 10000)
    SleepMs(10);
  // Each message keeps 65520 bytes after its 16-byte head, so 4 MiB hold at most 64 of them. Of
  // the 119 at least 55 are therefore dropped, above the 50 asked for below.
  EXPECT_LE(server_->messages_queued() * (65536 - 16), CNetServer::kMessageBytes);
  EXPECT_GT(server_->messages_dropped(), 50u);
  // The loss comes while the callback is still held and the flood's messages wait, so the notice
  // has to get in behind them and be kept.
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"close\"}"));
  while (!server_->lost() && TickCount() - start < 10000) SleepMs(10);
  ASSERT_TRUE(server_->lost());
  release.Set();
  const u32 drain = TickCount();
  while (losses.load() == 0 && TickCount() - drain < 5000) SleepMs(5);
  EXPECT_EQ(1, losses.load());
  server_->Close();
  EXPECT_EQ(0, Open());
}

// The close waits for the callback in progress: once it returns the host may free its user
// value, and nothing more is delivered.
TEST_F(DevSimTest, CloseWaitsForTheCallbackInProgress) {
  static Event entered(Event::Reset::Manual), release(Event::Reset::Manual);
  entered.Reset();
  release.Reset();
  static std::atomic<int> calls{0};
  static std::atomic<bool> returned{false};
  calls = 0;
  returned = false;
  ASSERT_EQ(0, Open());
  server_->RegisterMessageCallback([](void*, u32, u32, const void*, u32, std::uintptr_t) {
    ++calls;
    entered.Set();
    release.Wait(10000);
    returned = true;
  }, 0);
  // Three alarms: the first is held in the callback, the other two wait behind it and must not be
  // delivered once Close has begun, so calls stays at 1.
  Send(CMD_DEVICE_MESSAGE, MessageBytes(MSG_ALARM, 1, 20), ",\"count\":3");
  ASSERT_TRUE(entered.Wait(5000));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    server_->Close();
    closed = true;
  });
  // Close should still be waiting after 200 ms, well within the 10 s the callback may be held.
  SleepMs(200);
  EXPECT_FALSE(closed.load());
  release.Set();
  closer.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(1, calls.load());
  server_.reset();
}

// The device's 0x8004 answer stops mid-packet or trickles: the open fails within its time
// (500 ms here), and StopConnect or the server's close ends it at once at the designed 10 s.
TEST_F(DevSimTest, AStreamOpenWhoseAnswerStopsMidWayEndsInItsTimeOrWhenCancelled) {
  ChannelOpenRequest request{};
  request.size = sizeof request;
  request.transport = kTransportTcp;
  // The 16 payload bytes at 100 ms each take 1.6 s, longer than the 500 ms limit and than the 1500
  // ms bound checked below.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"stream","answer_payload":"000102030405060708090a0b0c0d0e0f","answer_byte_ms":100})"));
  for (const char* mode : {"half", "dribble"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(sim_.Steer(std::string(R"({"cmd":"stream","answer_mode":")") + mode + "\"}"));
    ASSERT_EQ(0, Open());
    std::shared_ptr<ChannelLink> link;
    const u32 start = TickCount();
    EXPECT_EQ(ERR_FAIL, server_->OpenChannel(0, request, &link));
    EXPECT_LT(TickCount() - start, 1500u);
    server_->Close();
  }
  // At the full 10 s again, so an open that ends within 2 s was cancelled and did not time out.
  testing::ScaledWaits unscaled(1.0);
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"stream","answer_mode":"half"})"));
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "CloseServer" : "StopConnect");
    ASSERT_EQ(0, Open());
    std::shared_ptr<ChannelLink> link;
    const std::size_t asked = sim_.LogWith({"\"stream_request\""}).size();
    // The stop waits until the device has logged the request, so it falls into the wait for the
    // answer and not before the open.
    std::thread stopper([&] {
      sim_.WaitForLog({"\"stream_request\""}, asked + 1, 5000);
      if (by_close)
        server_->Close();
      else
        server_->StopConnect();
    });
    const u32 start = TickCount();
    // Only a failure is asked for, as the two ways of ending the open need not give the same code.
    EXPECT_NE(0, server_->OpenChannel(0, request, &link));
    EXPECT_LT(TickCount() - start, 2000u);
    stopper.join();
    server_->Close();
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"close\"}"));
  }
  // A legitimate open goes through afterwards.
  testing::ScaledWaits scaled(kScale);
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"stream","answer_mode":"answer","answer_payload":""})"));
  ASSERT_EQ(0, Open());
  std::shared_ptr<ChannelLink> link;
  EXPECT_EQ(0, server_->OpenChannel(0, request, &link));
  link.reset();
}

// The test plays the device on a socket pair, so the client's sending can fail on its own.
TEST(NetServerLoss, AFailedHeartbeatAndALaterCloseReportTheLossOnce) {
  testing::ScaledWaits scale(kScale);
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair));
  // Room for the header and the reply for one channel, 20 + 436 bytes. Behind the header it is
  // zero except for the channel count at offset 108, which decides the length expected.
  std::vector<u8> reply(20 + LoginReplyLength(1), 0);
  const PacketHeader header = MakeHeader(CMD_LOGIN, static_cast<u32>(LoginReplyLength(1)), 9);
  std::memcpy(reply.data(), &header, 20);
  reply[20 + 108] = 1;  // one channel
  // Written before the login begins: the socket pair buffers it, so the reply is there when the
  // client starts to wait and no device thread is needed.
  ASSERT_EQ(int(reply.size()), SendAll(pair[1], reply.data(), reply.size(), nullptr));

  NetServerConfig config;
  config.name = "pair";
  config.host = "127.0.0.1";
  config.port = 1;
  CNetServer server(config);
  Messages messages;
  server.RegisterMessageCallback(&Messages::Callback, reinterpret_cast<std::uintptr_t>(&messages));
  ASSERT_EQ(0, server.LoginToDevice(pair[0], "u", "p", false));
  shutdown(pair[0], SHUT_WR);  // from now on every heartbeat send fails; reading goes on
  // The heartbeat's failed send reports this loss while the command loop goes on reading the other
  // direction.
  ASSERT_TRUE(messages.WaitFor(MSG_DISCONNECTED, 1, 3000));
  SleepMs(2 * 200);
  // The reader now meets the end of the stream and calls ReportLoss again, which returns at its
  // flag. The count must stay at 1.
  close(pair[1]);  // then the device goes too
  SleepMs(3 * 200);
  EXPECT_EQ(1u, messages.Of(MSG_DISCONNECTED).size());
  // messages was declared after server and is destroyed first, so delivery has to be stopped here.
  // This also closes pair[0], which the server took over at the login.
  server.Disconnect();
}

}  // namespace
}  // namespace vx
