// The control connection against the camera simulator.
#include "camserver/cam_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"
#include "sim_suite.h"
#include "net_testing.h"
#include "vx/socket.h"

namespace lumo {
namespace {

using vx::sim::PySimulator;

// What the message callback saw.
struct Messages {
  // One callback call as it was received, with its own copy of the payload.
  struct Entry {
    void* camera;
    vx::u32 code, value;
    std::vector<vx::u8> data;
  };
  // Guards entries: Callback fills the list on the server's side while the test thread reads it.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Entry> entries;

  // Has the plain function shape SetMsgCallback takes, so the Messages object comes back through
  // user. The payload is copied under the lock, which lets a test look at it long after the call
  // has returned. A length of 0 gives an empty vector.
  static void Callback(void* camera, vx::u32 code, vx::u32 value, void* data, vx::u32 length,
                       void* user) {
    auto* self = static_cast<Messages*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    const auto* bytes = static_cast<const vx::u8*>(data);
    self->entries.push_back({camera, code, value, std::vector<vx::u8>(bytes, bytes + length)});
    self->arrived.notify_all();
  }
  // Counts all messages since construction, not new ones: WaitFor(2) after WaitFor(1) waits for
  // just one more. Messages that came before the call count at once, and false means the time ran
  // out.
  bool WaitFor(std::size_t count, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return entries.size() >= count; });
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
  }
  // A copy: the callback may grow the list meanwhile.
  Entry At(std::size_t i) {
    // Wait for at least i + 1 messages first, since at() throws for an index the list has not
    // reached.
    std::lock_guard<std::mutex> lock(mutex);
    return entries.at(i);
  }
};

class CamServerTest : public vx::sim::SimulatorSuite<CamServerTest> {
 public:
  static constexpr const char* kSimScript = "camera_sim.py";

 protected:
  void SetUp() override {
    SimulatorSuite::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failed base SetUp has to be
    // noticed here before sim_ is used.
    if (HasFatalFailure()) return;
    // Puts back every simulator option the tests below change. A test that steers another option
    // needs its default added here, or the setting can leak into later rows.
    Ctl("\"hello_result\": 0, \"hello_short\": false, \"verify_result\": null, \"img_size\": 32, "
        "\"silent\": false, \"user\": \"admin\", \"password\": \"secret\", "
        "\"request_result\": 0, \"reply_short\": false");
    // Events left from before would otherwise be taken for this test's first packets.
    sim_->ClearEvents();
  }
  // The options are JSON members without the outer braces, pasted in unescaped.
  void Ctl(const std::string& options) { sim_->Steer("{\"cmd\": \"ctl\", " + options + "}"); }
  // The payload is written as two hex digits per byte; the default is a packet without payload.
  void CtlSend(int op, const std::string& hex = "") {
    sim_->Steer("{\"cmd\": \"ctl_send\", \"op\": " + std::to_string(op) + ", \"payload\": \"" +
                  hex + "\"}");
  }
  // The next control packet the camera got, as "op:payload hex"; "" when none came in time.
  std::string NextControl(int ms = 3000) {
    // Takes packets in order, so a test has to read each one it causes before it can check the
    // next. Where "" is the expected answer, the whole wait is spent, which is why such checks
    // pass a short one.
    const std::string e = sim_->NextEvent("ctl", ms);
    if (e.empty()) return "";
    return vx::sim::JsonText(e, "op") + ":" + vx::sim::JsonText(e, "payload");
  }
  // Logs in and reads the three packets this sends (ops 0, 2 and 16), so a test's first
  // NextControl sees only what comes after. Only the op of the second is compared, as its payload
  // carries the credentials. The clock is passed by reference and must outlive the server.
  std::unique_ptr<CCamServer> LoggedIn(vx::Clock& clock = vx::SystemClock()) {
    auto server = std::make_unique<CCamServer>("gate", "127.0.0.1", sim_->Port(), clock);
    // Just a recognizable value, never dereferenced here; the message test expects it back as the
    // camera argument.
    server->SetHandle(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(0, server->LogonServer("admin", "secret"));
    EXPECT_EQ("0:", NextControl());
    EXPECT_EQ(0u, NextControl().find("2:"));
    EXPECT_EQ("16:", NextControl());
    return server;
  }

};

TEST_F(CamServerTest, LoginResults) {
  // Shortens the waits, as the last two rows run until a reply is given up.
  vx::testing::ScaledWaits fast(0.2);
  struct Row {
    const char* what;
    const char* options;
    const char* password;
    int result;
  };
  // The same number means different things by step: a refusal in the hello can be the user limit,
  // while one in the verify step can be a refused login. Codes without a meaning of their own,
  // such as 7 and 9, become -1.
  const Row rows[] = {
      {"accepted", "\"hello_result\": 0", "secret", 0},
      {"user limit", "\"hello_result\": 2", "secret", kCamUserLimit},
      {"other hello refusal", "\"hello_result\": 7", "secret", -1},
      {"wrong password", "\"hello_result\": 0", "nope", kCamRefused},
      {"verify 5", "\"verify_result\": 5", "secret", kCamRefused},
      {"verify 9", "\"verify_result\": 9", "secret", -1},
      {"short hello", "\"hello_short\": true", "secret", kCamNoReply},
      {"silent camera", "\"silent\": true", "secret", kCamNoReply},
  };
  for (const Row& r : rows) {
    // Undoes the previous row's options, since Ctl changes only the ones it names.
    SetUp();
    Ctl(r.options);
    CCamServer server("gate", "127.0.0.1", sim_->Port());
    EXPECT_EQ(r.result, server.LogonServer("admin", r.password)) << r.what;
    // The CGI client exists only after a successful login.
    EXPECT_EQ(r.result == 0, server.Cgi() != nullptr) << r.what;
  }
  // A connection that cannot be made has its own result, apart from kCamNoReply for a camera that
  // connects but stays silent.
  const vx::u16 dead_port = vx::testing::ReservedPort();
  CCamServer nowhere("gate", "127.0.0.1", dead_port);
  EXPECT_EQ(kCamSocketError, nowhere.LogonServer("admin", "secret"));
}

TEST_F(CamServerTest, VerifyFieldsAreThirteenBytesAndTheCredentialIsWhole) {
  const std::string user = "abcdefghijklm";  // 13 characters: no terminator in its field
  // Longer than the 13-byte field, so the packet can hold only its first 13 characters.
  const std::string password(20, 'p');
  Ctl("\"user\": \"" + user + "\", \"password\": \"" + password + "\"");
  CCamServer server("gate", "127.0.0.1", sim_->Port());
  ASSERT_EQ(0, server.LogonServer(user.c_str(), password.c_str()));
  EXPECT_EQ("0:", NextControl());
  std::string hex;
  // Builds the expected payload of 13 + 13 bytes as 52 hex digits: 'a' gives 61 and 'p' gives 70.
  for (char c : user + std::string(13, 'p')) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
    hex += b;
  }
  // Comparing the whole payload also shows that no terminator or padding is sent with the two
  // fields.
  EXPECT_EQ("2:" + hex, NextControl());
  // The CGI pages take the whole 20-character password.
  CamDecoderBlock baud{};
  EXPECT_EQ(0, server.Cgi()->Get(kCamDecoder, &baud));
}

TEST_F(CamServerTest, FormatAndDeviceInformation) {
  auto server = LoggedIn();
  vx::AvFormat f;
  server->GetAvFormat(&f);
  EXPECT_EQ(vx::kFourCC_MJPG, f.video_fourcc);
  EXPECT_EQ(640u, f.width);
  EXPECT_EQ(480u, f.height);
  EXPECT_EQ(2u, f.audio_format);
  EXPECT_EQ(1u, f.audio_channels);
  EXPECT_EQ(8000u, f.audio_sample_rate);

  vx::DeviceInfo info;
  // A field that GetServerInfo leaves unwritten would read as 0xEEEEEEEE, so the zeros expected
  // below prove that it was set.
  std::memset(&info, 0xEE, sizeof info);
  server->GetServerInfo(&info);
  const auto* b = reinterpret_cast<const vx::u8*>(&info);
  // Reads by byte offset rather than by member name, which pins the layout of the structure as
  // well as its values.
  auto u32_at = [&](int off) {
    vx::u32 v;
    std::memcpy(&v, b + off, 4);
    return v;
  };
  auto u16_at = [&](int off) { return static_cast<unsigned>(b[off] | b[off + 1] << 8); };
  // Also the offset where the last field checked below ends: 152 + 4.
  EXPECT_EQ(156u, u32_at(0));
  EXPECT_EQ(2u, u32_at(4));
  EXPECT_EQ(0x0100007Fu, u32_at(8));  // 127.0.0.1 in network order
  EXPECT_EQ("127.0.0.1", std::string(reinterpret_cast<const char*>(b + 12)));
  EXPECT_EQ(static_cast<vx::u32>(sim_->Port()), u32_at(28));
  EXPECT_EQ(1u, u32_at(32));
  EXPECT_EQ(1u, u16_at(36));
  EXPECT_EQ(1u, u16_at(38));
  EXPECT_EQ(0, b[40]);
  EXPECT_EQ("CAM0123456789", std::string(reinterpret_cast<const char*>(b + 72)));
  EXPECT_EQ(0u, u32_at(120));
  EXPECT_EQ(0x01020304u, u32_at(124));
  EXPECT_EQ(0u, u32_at(128));
  EXPECT_EQ(4u, u32_at(132));
  EXPECT_EQ(100u, u32_at(136));
  EXPECT_EQ(4096000u, u32_at(140));
  EXPECT_EQ(0u, u32_at(144));
  EXPECT_EQ(1u, u32_at(148));
  EXPECT_EQ(0u, u32_at(152));
  // Without this the assignment below would log in the second connection before it destroyed the
  // first.
  server.reset();

  Ctl("\"img_size\": 8");
  server = LoggedIn();
  server->GetAvFormat(&f);
  EXPECT_EQ(320u, f.width);
  EXPECT_EQ(240u, f.height);
}

TEST_F(CamServerTest, KeepAlivesOnTheClock) {
  // Time moves only through Advance, so the 60-second period is tested without waiting for it.
  // Declared before the server, the clock is destroyed after it.
  vx::VirtualClock clock(1000);
  auto server = LoggedIn(clock);
  EXPECT_EQ("", NextControl(100));
  // One millisecond short of the period, then exactly on it: 59999 + 1 = 60000.
  clock.Advance(59999);
  EXPECT_EQ("", NextControl(100));
  clock.Advance(1);
  EXPECT_EQ("255:", NextControl());
  clock.Advance(30000);
  EXPECT_EQ("", NextControl(100));
  // The camera's keep-alive is answered at once and starts the period again.
  CtlSend(255);
  EXPECT_EQ("255:", NextControl());
  // Counted from the last timed keep-alive this makes 60000 ms, but only 30000 since the answer,
  // so silence here shows that the period was restarted. The next 30000 complete it.
  clock.Advance(30000);
  EXPECT_EQ("", NextControl(100));
  clock.Advance(30000);
  EXPECT_EQ("255:", NextControl());
}

TEST_F(CamServerTest, MessagesFromTheCamera) {
  auto server = LoggedIn();
  Messages messages;
  server->SetMsgCallback(&Messages::Callback, &messages);
  // The two packets to be dropped go first. As packets arrive in order, finding the alarm at index
  // 0 shows that neither of them caused a message.
  CtlSend(77, "0102");  // not a notice: consumed and dropped
  CtlSend(25);          // an alarm without its kind: dropped
  CtlSend(25, "02ff");
  ASSERT_TRUE(messages.WaitFor(1));
  EXPECT_EQ(reinterpret_cast<void*>(0x1234), messages.At(0).camera);
  EXPECT_EQ(kCamMsgAlarm, messages.At(0).code);
  EXPECT_EQ(0u, messages.At(0).value);
  // The callback gets a 12-byte block, not the raw payload: the kind 2 comes first, and the ff
  // sent after it does not appear.
  EXPECT_EQ((std::vector<vx::u8>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), messages.At(0).data);
  // The link still stands.
  CtlSend(255);
  EXPECT_EQ("255:", NextControl());
  sim_->Steer("{\"cmd\": \"ctl_close\"}");
  ASSERT_TRUE(messages.WaitFor(2));
  EXPECT_EQ(kCamMsgConnectionLost, messages.At(1).code);
  EXPECT_TRUE(messages.At(1).data.empty());
  // messages is declared after server and would be destroyed first, so the server has to go while
  // its callback target still exists.
  server.reset();  // its threads joined: every message has been given
  EXPECT_EQ(2u, messages.size());
}

TEST_F(CamServerTest, RequestsAndReplies) {
  vx::testing::ScaledWaits fast(0.1);
  auto server = LoggedIn();
  struct Row {
    const char* options;
    int result;
  };
  const Row rows[] = {
      {"\"request_result\": 0", 0},
      {"\"request_result\": 2", kCamUserLimit},
      {"\"request_result\": 9", -1},
      {"\"request_result\": 0, \"reply_short\": true", kCamNoReply},
      {"\"request_result\": 0, \"silent\": true", kCamNoReply},
  };
  // One connection serves every row, so a refused, short or missing reply must leave the link
  // usable for the next request.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    // A row may name a key a second time; the test counts on the later value winning, as it does
    // in Python's JSON reader.
    Ctl(std::string("\"reply_short\": false, \"silent\": false, ") + r.options);
    EXPECT_EQ(r.result, server->ConnectAudio());
    // The request is recorded even when the camera stays silent, so it has to be read in every row
    // to keep the later ones in step.
    EXPECT_EQ("8:02", NextControl());
    EXPECT_EQ(r.result, server->StartVideo());
    EXPECT_EQ("4:02", NextControl());
    EXPECT_EQ(r.result, server->StartTalk());
    EXPECT_EQ("11:01", NextControl());
    if (r.result == 0) {
      // These ids are 0x5000 plus the op of the request, for example op 11 gives 0x500B, so a
      // reply matched to the wrong request would show.
      EXPECT_EQ(0x5008u, server->audio_id());
      EXPECT_EQ(0x5004u, server->video_id());
      EXPECT_EQ(0x500Bu, server->talk_id());
    }
  }
  // The camera's "no audio" answer is a success with id 0.
  Ctl("\"silent\": false, \"request_result\": 7");
  EXPECT_EQ(0, server->ConnectAudio());
  EXPECT_EQ(0u, server->audio_id());
  // The same answer is a failure for video; only the audio request accepts it.
  EXPECT_EQ(-1, server->StartVideo());
  EXPECT_EQ(0, server->DisconnectAudio());
  EXPECT_EQ("8:02", NextControl());
  EXPECT_EQ("4:02", NextControl());
  EXPECT_EQ("10:", NextControl());
}

TEST_F(CamServerTest, OversizedControlPayloadEndsTheLinkOnce) {
  auto server = LoggedIn();
  Messages messages;
  server->SetMsgCallback(&Messages::Callback, &messages);
  // Two hex digits per byte make this payload exactly one byte longer than the limit.
  CtlSend(99, std::string(2 * (kCamMaxControlPayload + 1), '0'));
  ASSERT_TRUE(messages.WaitFor(1));
  EXPECT_EQ(kCamMsgConnectionLost, messages.At(0).code);
  EXPECT_NE("", sim_->NextEvent("ctl_closed"));
  EXPECT_LT(server->SendRaw("x", 1), 1);
  server.reset();  // its threads joined: every message has been given
  // Neither the failed SendRaw nor the shutdown may report the loss a second time.
  EXPECT_EQ(1u, messages.size());
}

// A control packet that trickles in a byte every 40 ms ends the link once the reply time
// (scaled to 500 ms) has passed since its first byte; the next login works.
TEST_F(CamServerTest, ATricklingControlPacketEndsTheLinkInTheReplyTime) {
  // A reply time of 500 ms at this scale means 10 seconds unscaled.
  vx::testing::ScaledWaits fast(0.05);
  auto server = LoggedIn();
  Messages messages;
  server->SetMsgCallback(&Messages::Callback, &messages);
  sim_->Steer("{\"cmd\": \"ctl_send\", \"op\": 77, \"payload\": \"" +
              std::string(2 * 40, '0') + "\", \"dribble_ms\": 40}");  // 63 bytes: 2.5 s
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(messages.WaitFor(1, 5000));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(kCamMsgConnectionLost, messages.At(0).code);
  // Lies between the 500 ms limit and the roughly 2520 ms the whole packet needs (63 bytes at 40
  // ms), so waiting for its end would fail.
  EXPECT_LT(ms, 1500);
  // About 500 / 40 = 12 bytes get out before the link ends; fewer than 40 shows the camera was cut
  // off midway.
  EXPECT_LT(vx::sim::JsonInt(sim_->NextEvent("ctl_dribble_end", 5000), "sent"), 40);
  server->Disconnect();
  auto again = LoggedIn();
  EXPECT_EQ(0, again->StartVideo());
}

}  // namespace
}  // namespace lumo
