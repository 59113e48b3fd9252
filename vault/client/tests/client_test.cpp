// VaultClientSDK against the Python record server (tests/sim/vault_sim.py --serve): logins,
// searches, user messages, playback on a recording presenter, pictures, downloads, the upgrade.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VaultClientSDK.h"
#include "command_output.h"
#include "framemd5.h"
#include "eventually.h"
#include "library_testing.h"
#include "net_testing.h"
#include "oracle_tool.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/socket.h"

namespace {

using vx::sim::JsonInt;
using vx::sim::JsonString;
using vx::sim::JsonText;
using vx::sim::PySimulator;
using vx::testing::CommandOutput;
using vx::testing::Eventually;

// Passed to PlaySetMsgHWnd as the message number, 1101 in decimal. Window keeps only the posts
// that carry it, so other messages to the same window do not disturb the checks.
constexpr uint32_t kPlayMessage = 0x0400 + 77;

// A file that cannot be opened gives an empty string, not a failure, so a comparison needs one
// side that is known to hold data.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Clips made once with ffmpeg (each longer than the 20 frames a player buffers first): H.264 at
// two sizes, Motion JPEG, a picture and an empty one.
struct Clips {
  vx::testing::TempFolder dir{"vaultclient"};
  std::string h264, small, mjpeg, jpg, empty;
  bool ok = false;
  // 30 frames at 25 a second lie 40 ms apart, so the last one of a clip is at 29 * 40 = 1160 ms;
  // the duration and seek tests count on it. -g 10 puts a key frame at least every 10 frames, and
  // -bf 0 leaves out B-frames, so frames are stored in the order they are shown.
  Clips() {
    h264 = dir.File("a.h264");
    small = dir.File("b.h264");
    mjpeg = dir.File("c.mjpeg");
    jpg = dir.File("p.jpg");
    empty = dir.File("empty.jpg");
    const std::string ff = "ffmpeg -nostdin -v error -y -f lavfi -i ";
    int s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    CommandOutput(ff + "testsrc=size=176x144:rate=25 -frames 30 -c:v libx264 -pix_fmt yuv420p "
                  "-g 10 -bf 0 -x264-params aud=1 -f h264 " + h264 + " 2>&1", &s1);
    CommandOutput(ff + "testsrc=size=96x64:rate=25 -frames 30 -c:v libx264 -pix_fmt yuv420p "
                  "-g 10 -bf 0 -x264-params aud=1 -f h264 " + small + " 2>&1", &s2);
    CommandOutput(ff + "testsrc=size=160x120:rate=25 -frames 30 -c:v mjpeg -pix_fmt yuvj420p "
                  "-f mjpeg " + mjpeg + " 2>&1", &s3);
    CommandOutput(ff + "testsrc=size=64x48 -frames 1 -pix_fmt yuvj420p -f mjpeg " + jpg + " 2>&1", &s4);
    // Opening for output creates the file; nothing is written, so the empty picture has zero
    // bytes.
    std::ofstream(empty, std::ios::binary).flush();
    ok = s1 == 0 && s2 == 0 && s3 == 0 && s4 == 0;
  }
};

// Built on the first call and then shared by the whole test process, so the ffmpeg runs happen
// once. Tests must leave the clips unchanged, since each simulator is given these same paths.
Clips& TheClips() {
  static Clips* clips = new Clips;
  return *clips;
}

// The record server: one simulator per test, its catalogue loaded.
struct Server {
  PySimulator sim{"vault_sim.py", {"--serve"}};
  uint16_t port = 0;
  // The clip paths go into the JSON unescaped, so they may hold no quote or backslash. A record
  // file is a list of clips with width and height, one after the other: sizes.asf has 60 frames,
  // the last at 59 * 40 = 2360 ms, and long.asf has 120.
  Server() {
    EXPECT_TRUE(sim.running());
    port = uint16_t(sim.Port());
    const Clips& c = TheClips();
    Steer("{\"cmd\":\"catalogue\",\"files\":["
          "{\"name\":\"/rec/cam/h.asf\",\"clips\":[[\"" + c.h264 + "\",176,144]]},"
          "{\"name\":\"/rec/cam/sizes.asf\",\"clips\":[[\"" + c.h264 + "\",176,144],[\"" + c.small +
          "\",96,64]]},"
          "{\"name\":\"/rec/cam/m.asf\",\"clips\":[[\"" + c.mjpeg + "\",160,120]]},"
          "{\"name\":\"/rec/cam/long.asf\",\"clips\":[[\"" + c.h264 + "\",176,144],[\"" + c.h264 +
          "\",176,144],[\"" + c.h264 + "\",176,144],[\"" + c.h264 + "\",176,144]]},"
          "{\"name\":\"/rec/cam/p.jpg\",\"picture\":\"" + c.jpg + "\"},"
          "{\"name\":\"/rec/cam/empty.jpg\",\"picture\":\"" + c.empty + "\"}]}");
  }
  void Steer(const std::string& json) { EXPECT_TRUE(sim.Steer(json)) << json; }
  // fields is the inside of a JSON object. Settings stay in force until they are changed, so a
  // test that loops over faults has to put back what the case before has set.
  void Set(const std::string& fields) { Steer("{\"cmd\":\"set\"," + fields + "}"); }
  std::string Catalogue(const std::string& name) {
    for (const std::string& line : sim.LogWith({"\"catalogue\"", "\"" + name + "\""})) return line;
    return "";
  }
  // The client's opens, logged in on loopback as the catalogue's user.
  int Open(VAULTCLIENT_HANDLE* link) {
    return VAULTCLIENT_OpenServer("127.0.0.1", port, "admin", "secret", link);
  }
  int Play(const char* name, int picture, VAULTCLIENT_WINDOW window, VAULTCLIENT_HANDLE* session) {
    return VAULTCLIENT_PlayByName("127.0.0.1", port, "admin", "secret", name, picture, window,
                                  session);
  }
  // memory 0 writes a record file through the writer that writer_type selects; memory 1 stores the
  // server's bytes as they are.
  int Download(const char* name, int memory, const char* local_name, int writer_type,
               VAULTCLIENT_HANDLE* session) {
    return VAULTCLIENT_DownloadByName("127.0.0.1", port, "admin", "secret", name, memory,
                                      local_name, writer_type, session);
  }
  // A user message from the server on connection conn; data as hex, none when empty.
  void Push(const std::string& conn, int code, const std::string& hex = "") {
    // conn is already text and goes in as a bare JSON number. Without data the message has length
    // 0 and reaches the callback with a null pointer.
    Steer("{\"cmd\":\"push\",\"conn\":" + conn + ",\"code\":" + std::to_string(code) +
          (hex.empty() ? "" : ",\"data\":\"" + hex + "\"") + "}");
  }
};

class VaultClient : public ::testing::Test {
 protected:
  // The first test to get here waits for ffmpeg to make the clips, before it starts a server or
  // measures a time.
  void SetUp() override {
    VX_NEED_ORACLE(TheClips().ok, "ffmpeg with libx264 is needed");
  }
  // Waits shrink to a twentieth: a login's 10 s become 500 ms, a search's 60 s become 3 s, a
  // download's silence of 10 s becomes 500 ms and an open reply's 3 s only 150 ms. The time bounds
  // in the tests of this fixture are set against these figures.
  vx::testing::ScaledWaits waits_{0.05};
};

// --- logins ---------------------------------------------------------------------------------

TEST_F(VaultClient, LoginResultsFollowTheReply) {
  Server server;
  const uint16_t closed_port = vx::testing::ReservedPort();
  struct Case {
    const char* what;
    std::string settings;  // sim fields, or empty
    const char* host;
    bool port_zero, closed;
    const char* password;
    int expected;
  };
  // Statuses are decimal because JSON has no hexadecimal: 36865 is 0x9001, 36867 is 0x9003 and
  // 4660 is 0x1234. A wrong magic, a wrong command and an unknown status end with the same -10 as
  // silence.
  const Case cases[] = {
      {"accepted", "", "127.0.0.1", false, false, "secret", 0},
      {"unresolvable host", "", "no-such-host.invalid", false, false, "secret", -2},
      {"port 0", "", "127.0.0.1", true, false, "secret", -2},
      {"nothing listens", "", "127.0.0.1", false, true, "secret", -7},
      {"wrong password", "", "127.0.0.1", false, false, "wrong", -12},
      {"status 0x9001", "\"login_status\":36865", "127.0.0.1", false, false, "secret", -12},
      {"status 0x9003", "\"login_status\":36867", "127.0.0.1", false, false, "secret", -13},
      {"odd status", "\"login_status\":4660", "127.0.0.1", false, false, "secret", -10},
      {"bad magic", "\"login_magic\":\"XVEQ\"", "127.0.0.1", false, false, "secret", -10},
      {"other command", "\"login_command\":36868", "127.0.0.1", false, false, "secret", -10},
      {"silence", "\"login_mode\":\"silent\"", "127.0.0.1", false, false, "secret", -10},
      {"short header", "\"login_mode\":\"short\"", "127.0.0.1", false, false, "secret", -10},
  };
  // Each case sends all the defaults, so nothing is left over from the one before. A case's own
  // setting then repeats a name in the same JSON object, and the later value has to win. With
  // login_status null the password decides.
  const std::string defaults =
      "\"login_status\":null,\"login_magic\":\"QVEX\",\"login_command\":36865,\"login_mode\":\"answer\"";
  for (const Case& c : cases) {
    server.Set(c.settings.empty() ? defaults : defaults + "," + c.settings);
    VAULTCLIENT_HANDLE link = nullptr;
    const uint16_t port = c.port_zero ? 0 : c.closed ? closed_port : server.port;
    EXPECT_EQ(VAULTCLIENT_OpenServer(c.host, port, "admin", c.password, &link), c.expected) << c.what;
    EXPECT_EQ(link != nullptr, c.expected == 0) << c.what;
    if (link) {
      EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
    }
  }
  EXPECT_EQ(server.Open(nullptr), -2);
  int status;
  // An address that was never given out as a handle gives -3, so the library has to look handles
  // up before it follows them. A null handle is a bad parameter, -2, like the null place for a
  // handle above.
  EXPECT_EQ(VAULTCLIENT_FindGetStatus(reinterpret_cast<void*>(0x1234), &status), -3);
  EXPECT_EQ(VAULTCLIENT_CloseServer(nullptr), -2);
}

// --- searches -------------------------------------------------------------------------------

struct Found {
  // Entries arrive on the link's receive thread while the test reads on its own, hence the lock.
  // The object has to live until FindStop has returned.
  std::mutex lock;
  std::vector<uint32_t> channels;
  std::vector<std::string> names;
  static void Callback(VAULTCLIENT_HANDLE, uint32_t channel, const VAULTCLIENT_RECORDFILEENTRY* e,
                       void* user) {
    auto* f = static_cast<Found*>(user);
    std::lock_guard<std::mutex> g(f->lock);
    f->channels.push_back(channel);
    // Bounded at 260 so that a name without a terminator cannot run on past the field.
    f->names.emplace_back(e->name, strnlen(e->name, 260));
  }
};

// Each field not set here is zero.
VAULTCLIENT_RECORDFILEQUERY Query(uint32_t channel) {
  VAULTCLIENT_RECORDFILEQUERY q{};
  std::strcpy(q.device, "cam");
  q.channel = channel;
  q.start_year = 2026;
  q.end_year = 2026;
  return q;
}

TEST_F(VaultClient, SearchesEndWithTheirAnswerOrTheirStream) {
  Server server;
  struct Case {
    const char* what;
    std::string settings;
    std::vector<std::string> names;
    int result;
  };
  // An answer gives 0 however many entries it has, even none. A stream that breaks gives -10
  // without waiting for the limit, and silence gives -10 when the limit runs out. The failing
  // cases list no names, because no entry may be handed out from them.
  const Case cases[] = {
      {"three entries", "\"query_names\":[\"/rec/cam/h.asf\",\"/rec/cam/m.asf\",\"/rec/cam/p.jpg\"]",
       {"/rec/cam/h.asf", "/rec/cam/m.asf", "/rec/cam/p.jpg"}, 0},
      {"no entry", "\"query_names\":[]", {}, 0},
      {"broken stream", "\"query_mode\":\"bad_magic\"", {}, -10},
      {"oversize length", "\"query_mode\":\"oversize\"", {}, -10},
      {"closed", "\"query_mode\":\"close\"", {}, -10},
      {"no answer (60 s scaled)", "\"query_mode\":\"silent\"", {}, -10},
  };
  for (const Case& c : cases) {
    server.Set("\"query_mode\":\"answer\",\"query_names\":null," + c.settings);
    Found found;
    const VAULTCLIENT_RECORDFILEQUERY q = Query(5);
    VAULTCLIENT_HANDLE link = nullptr;
    ASSERT_EQ(VAULTCLIENT_FindStart("127.0.0.1", server.port, "admin", "secret", 0x77, &q,
                                    &Found::Callback, &found, &link), 0) << c.what;
    int status = 0, result = 0;
    EXPECT_TRUE(Eventually([&] {
      result = VAULTCLIENT_FindGetStatus(link, &status);
      return status == 1;
    }, 30000)) << c.what;  // generous: the silent case's 3 s runs long on a loaded TSan run
    EXPECT_EQ(result, c.result) << c.what;
    {
      std::lock_guard<std::mutex> g(found.lock);
      // The link marks an answered search as finished only after the callback has had the last
      // entry, so the list is complete once the status is 1.
      EXPECT_EQ(found.names, c.names) << c.what;
      for (uint32_t channel : found.channels) EXPECT_EQ(channel, 5u);
    }
    EXPECT_EQ(VAULTCLIENT_FindStop(link), 0);
  }
  // All six searches sent the same query and value, so it does not matter which of them this event
  // belongs to.
  const std::string query = server.sim.NextEvent("query");
  EXPECT_EQ(JsonInt(query, "value"), 0x77);
  EXPECT_EQ(JsonInt(query, "channel"), 5);
  EXPECT_EQ(JsonString(query, "device"), "cam");

  VAULTCLIENT_HANDLE link = nullptr;
  ASSERT_EQ(server.Open(&link), 0);
  // The 7 shows that the call writes the status: a link that has never searched reports -1, with 0
  // as the result.
  int status = 7;
  EXPECT_EQ(VAULTCLIENT_FindGetStatus(link, &status), 0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
  EXPECT_EQ(VAULTCLIENT_FindGetStatus(link, &status), -3);
}

// A server that sends its replies a byte at a time: the login (500 ms scaled) and the search
// (3 s scaled) fail within their whole time, not within a time per byte; a fair login and search
// go through afterwards.
TEST_F(VaultClient, RepliesThatTrickleInFailWithinTheirWholeTime) {
  Server server;
  server.Set("\"login_mode\":\"dribble\",\"dribble_ms\":100");  // 20 bytes: 2 s
  VAULTCLIENT_HANDLE link = nullptr;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Open(&link), -10);
  // The limit is 500 ms and the whole reply takes 2 s, so 1500 ms tells the two apart. A limit
  // counted anew for each byte would not run out at 100 ms a byte, and the login would succeed
  // after 2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
  EXPECT_EQ(link, nullptr);

  server.Set("\"login_mode\":\"answer\",\"query_mode\":\"dribble\","
             "\"query_names\":[\"/rec/cam/h.asf\"]");  // a byte every 100 ms of 400 or more
  Found found;
  const VAULTCLIENT_RECORDFILEQUERY q = Query(5);
  ASSERT_EQ(VAULTCLIENT_FindStart("127.0.0.1", server.port, "admin", "secret", 0x77, &q,
                                  &Found::Callback, &found, &link), 0);
  // Taken after FindStart has sent the query, from which the 3 s are counted, so the measured time
  // can come out a little under 3000 ms; the lower bound of 2500 leaves room for that. 400 bytes
  // at 100 ms each would take 40 s, far above the upper bound.
  began = std::chrono::steady_clock::now();
  int status = 0, result = 0;
  EXPECT_TRUE(Eventually([&] {
    result = VAULTCLIENT_FindGetStatus(link, &status);
    return status == 1;
  }, 30000));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(result, -10);
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  EXPECT_EQ(VAULTCLIENT_FindStop(link), 0);

  // Only the mode changes; query_names is still set from before. The new link has a search limit
  // of its own, counted from its own query.
  server.Set("\"query_mode\":\"answer\"");
  Found fair;
  ASSERT_EQ(VAULTCLIENT_FindStart("127.0.0.1", server.port, "admin", "secret", 0x78, &q,
                                  &Found::Callback, &fair, &link), 0);
  EXPECT_TRUE(Eventually([&] {
    result = VAULTCLIENT_FindGetStatus(link, &status);
    return status == 1;
  }, 30000));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VAULTCLIENT_FindStop(link), 0);
}

// --- user messages --------------------------------------------------------------------------

struct Inbox {
  // Guards messages, which the link's delivery thread fills while the test thread reads. The flags
  // below are atomic because they are used outside the lock.
  std::mutex lock;
  std::condition_variable changed;
  struct Message {
    uint32_t code;
    std::string data;
    bool null_data;
  };
  std::vector<Message> messages;
  // While true the callback does not return, which holds up delivery for the whole link. A test
  // has to clear it again, or closing the link waits without end.
  std::atomic<bool> block{false};
  // Set only after the message is stored, so a test that sees it true also finds the message
  // counted.
  std::atomic<bool> inside{false};
  std::atomic<int> after_return{0};
  VAULTCLIENT_HANDLE self = nullptr;
  // Starts at 1, which is not the expected -1, so a test can tell that the callback really tried
  // to close.
  std::atomic<int> self_close{1};

  static void Callback(VAULTCLIENT_HANDLE link, uint32_t code, const void* data, uint32_t length,
                       void* user) {
    auto* in = static_cast<Inbox*>(user);
    // 0x4444 asks the callback to close its own link. The result is stored before the message is
    // counted, so it is ready once Count shows the message.
    if (code == 0x4444) in->self_close = VAULTCLIENT_CloseServer(link);
    {
      std::lock_guard<std::mutex> g(in->lock);
      in->messages.push_back({code, std::string(static_cast<const char*>(data), length), data == nullptr});
    }
    in->changed.notify_all();
    in->inside = true;
    while (in->block) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    in->inside = false;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return messages.size();
  }
};

// Takes the next unread login event, so it has to be called once after each login whose connection
// matters. A skipped one would pair a later link with the wrong number.
int LoginConn(Server& server) { return int(JsonInt(server.sim.NextEvent("login"), "conn")); }

// A link whose user messages go to inbox; *conn is the server's number of its connection.
int OpenWithInbox(Server& server, Inbox& inbox, VAULTCLIENT_HANDLE* link, std::string* conn) {
  // A failed open leaves conn alone and sets no callback. The callback is set only after the
  // login, so a test pushes messages once this has returned.
  const int opened = server.Open(link);
  if (opened != 0) return opened;
  *conn = std::to_string(LoginConn(server));
  return VAULTCLIENT_SetMsgCallback(*link, &Inbox::Callback, &inbox);
}

TEST_F(VaultClient, UserMessagesBothWaysAndOneLossNotice) {
  Server server;
  Inbox inbox;
  VAULTCLIENT_HANDLE link = nullptr;
  std::string conn;
  ASSERT_EQ(OpenWithInbox(server, inbox, &link, &conn), 0);
  // 61626364 is abcd in hex; the second push has no data at all.
  server.Push(conn, 7, "61626364");
  server.Push(conn, 8);
  ASSERT_TRUE(Eventually([&] { return inbox.Count() == 2; }));

  EXPECT_EQ(VAULTCLIENT_SendDataToServer(link, 9, "xyz", 3), 0);
  EXPECT_EQ(VAULTCLIENT_SendDataToServer(link, 10, nullptr, 0), 0);
  // The two sends give two events, read in order: code 9 with xyz as 78797a, then the empty
  // message with length 0.
  const std::string sent = server.sim.NextEvent("message");
  EXPECT_EQ(JsonInt(sent, "code"), 9);
  EXPECT_EQ(JsonString(sent, "data"), "78797a");
  EXPECT_EQ(JsonInt(server.sim.NextEvent("message"), "length"), 0);

  server.Steer("{\"cmd\":\"drop\",\"conn\":" + conn + "}");
  ASSERT_TRUE(Eventually([&] { return inbox.Count() == 3; }));
  // The link marks its peer as gone before it queues the loss notice, so once the third message
  // has been seen a send must fail with -9.
  EXPECT_EQ(VAULTCLIENT_SendDataToServer(link, 9, "xyz", 3), -9);
  // The close returns after the last callback: nothing more can come.
  EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
  {
    std::lock_guard<std::mutex> g(inbox.lock);
    // Still three after the failed send and the close: the loss is announced once, behind the
    // messages that came before it.
    ASSERT_EQ(inbox.messages.size(), 3u);
    EXPECT_EQ(inbox.messages[0].code, 7u);
    EXPECT_EQ(inbox.messages[0].data, "abcd");
    EXPECT_EQ(inbox.messages[1].code, 8u);
    EXPECT_TRUE(inbox.messages[1].null_data);
    EXPECT_EQ(inbox.messages[2].code, uint32_t(VAULTCLIENT_MSG_CONNECTION_LOST));
    EXPECT_TRUE(inbox.messages[2].null_data);
  }
}

// The first message is held in the callback, so the count stays at 1 while the other four wait.
// The pause of 100 ms gives a wrong extra delivery time to show. After the release, codes 1 to 5
// must come in the order they were sent.
TEST_F(VaultClient, ABlockedCallbackDelaysMessagesButLosesNone) {
  Server server;
  Inbox inbox;
  VAULTCLIENT_HANDLE link = nullptr;
  std::string conn;
  ASSERT_EQ(OpenWithInbox(server, inbox, &link, &conn), 0);
  inbox.block = true;
  for (int code = 1; code <= 5; ++code) server.Push(conn, code);
  ASSERT_TRUE(Eventually([&] { return inbox.inside.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(inbox.Count(), 1u);
  inbox.block = false;
  ASSERT_TRUE(Eventually([&] { return inbox.Count() == 5; }));
  {
    std::lock_guard<std::mutex> g(inbox.lock);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(inbox.messages[i].code, i + 1);
  }
  EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
}

// Four messages of the largest size the link takes (16 MiB of payload) while the host's
// callback is held: the queue takes two, the receive thread waits with the next (the server's
// sends wait in turn), and once the callback returns every one comes whole, in order. A message
// the link cannot carry is refused to its sender.
TEST_F(VaultClient, MessagesUpToTheLinksBoundAreDeliveredWholeAndLargerOnesRefused) {
  Server server;
  Inbox inbox;
  VAULTCLIENT_HANDLE link = nullptr;
  std::string conn;
  ASSERT_EQ(OpenWithInbox(server, inbox, &link, &conn), 0);
  // The payload cap of 16 MiB less the 16-byte head in front of each user message: 16777216 - 16 =
  // 16777200 bytes of data.
  constexpr uint32_t kLargest = (16u << 20) - 16;
  inbox.block = true;
  server.Steer("{\"cmd\":\"push\",\"conn\":" + conn + ",\"code\":100,\"size\":" +
               std::to_string(kLargest) + ",\"count\":4}");
  ASSERT_TRUE(Eventually([&] { return inbox.inside.load(); }, 20000));
  inbox.block = false;
  ASSERT_TRUE(Eventually([&] { return inbox.Count() == 4; }, 60000));
  ASSERT_FALSE(server.sim.NextEvent("pushed", 20000).empty());
  {
    std::lock_guard<std::mutex> g(inbox.lock);
    std::string expected(kLargest, '\0');
    // The pattern repeats every 251 bytes. That number divides no power of two, so a lost or
    // doubled block of a usual buffer size shifts the pattern and shows up.
    for (uint32_t i = 0; i < kLargest; ++i) expected[i] = char(i % 251);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(inbox.messages[i].code, 100 + i);
      // Compared with == inside EXPECT_TRUE, so a mismatch prints the size and not 16 MiB of data.
      EXPECT_TRUE(inbox.messages[i].data == expected) << "message " << i << " of "
                                                       << inbox.messages[i].data.size() << " bytes";
    }
  }
  std::printf("messages of %u bytes delivered: %zu of 4\n", kLargest, inbox.Count());
  std::vector<char> big(kLargest + 1);
  // One byte over the bound is a bad parameter and is refused before anything is sent.
  EXPECT_EQ(VAULTCLIENT_SendDataToServer(link, 1, big.data(), kLargest + 1), -2);
  EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
}

// The first message is held in the callback when the close begins, and the second is still to be
// delivered. The close has to wait for the first and drop the second, which is why the count ends
// at 1.
TEST_F(VaultClient, CloseServerWaitsForTheCallbackInProgressAndThenDeliversNothing) {
  Server server;
  Inbox inbox;
  VAULTCLIENT_HANDLE link = nullptr;
  std::string conn;
  ASSERT_EQ(OpenWithInbox(server, inbox, &link, &conn), 0);
  inbox.block = true;
  server.Push(conn, 1);
  server.Push(conn, 2);
  ASSERT_TRUE(Eventually([&] { return inbox.inside.load(); }));
  // The close returns only once the callback has: then the host may free its user value.
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
    closed = true;
  });
  // Gives a close that does not wait for the callback enough time to return and be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(closed.load());
  EXPECT_TRUE(inbox.inside.load());
  inbox.block = false;
  // Joined before link is opened anew below, because the thread reads that variable by reference.
  closer.join();
  EXPECT_FALSE(inbox.inside.load());
  EXPECT_EQ(inbox.Count(), 1u);  // nothing after CloseServer returned

  // A callback may not close its own link.
  Inbox own;
  ASSERT_EQ(OpenWithInbox(server, own, &link, &conn), 0);
  // 17476 is 0x4444, on which the callback calls CloseServer. That close would wait for the very
  // callback it is called from, so it is refused with -1, and the link stays open for the ordinary
  // close at the end.
  server.Push(conn, 17476);
  ASSERT_TRUE(Eventually([&] { return own.Count() == 1; }));
  EXPECT_EQ(own.self_close.load(), -1);
  EXPECT_EQ(VAULTCLIENT_CloseServer(link), 0);
}

// --- playback ------------------------------------------------------------------------------

// Playbacks and downloads that test no time-out: their replies get the designed waits, so a
// loaded machine cannot make an ordinary reply late (an open waits 3 s, not 150 ms).
class VaultTransfers : public VaultClient {
  // Built after the base's waits_, so its factor of 1.0 is the later setting and the one in force
  // while the test body runs.
  vx::testing::ScaledWaits designed_{1.0, 0.05};
};

struct Window {
  std::shared_ptr<vx::testing::RecordingPresenter> presenter =
      std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window{presenter};
  // The positions in the order they were posted, in whole seconds; -1 stands for the end of the
  // playback.
  std::vector<intptr_t> Positions() {
    std::vector<intptr_t> out;
    for (const auto& m : window.poster().Messages())
      if (m.message == kPlayMessage) out.push_back(m.lparam);
    return out;
  }
  // Looks through the whole list, so it does not say how often the end was posted. Tests that care
  // count the -1 after the close.
  bool Ended() {
    for (intptr_t p : Positions())
      if (p == -1) return true;
    return false;
  }
};

// 60 frames 40 ms apart have timestamps from 0 to 2360 ms. 25 of them fall in second 0, 25 in
// second 1 and 10 in second 2, yet each second is posted once, followed by a single -1. The
// picture size changes after frame 30, in the middle of second 1, and must not disturb that
// sequence.
TEST_F(VaultTransfers, PlaybackPostsSecondsAndTheEndOnceAndFollowsASizeChange) {
  Server server;
  Window w;
  VAULTCLIENT_HANDLE play = nullptr;
  ASSERT_EQ(server.Play("/rec/cam/sizes.asf", 0, w.window.id(), &play), 0);
  // Set before code 1 starts the reading, so that no second goes by without its message.
  ASSERT_EQ(VAULTCLIENT_PlaySetMsgHWnd(play, kPlayMessage, w.window.id()), 0);
  int out = 0;
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 15, 0, &out), 0);
  EXPECT_EQ(out, 2);  // 2360 ms
  EXPECT_EQ(VAULTCLIENT_PlayCaptureImage(play, 0, 80, "/tmp/none.bmp"), -1);  // no player yet
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 7, 0, nullptr), 0);
  ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  ASSERT_TRUE(Eventually([&] { return w.Ended(); }, 10000));
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 14, 0, &out), 0);
  EXPECT_EQ(out, -1);
  // The last pictures are of the second size: the player was made anew for it.
  EXPECT_TRUE(Eventually([&] {
    const auto frame = w.presenter->LastFrame();
    return frame.width == 96 && frame.height == 64;
  }, 5000)) << w.presenter->LastFrame().width << " presents " << w.presenter->PresentCount();
  EXPECT_EQ(VAULTCLIENT_PlaySetMsgHWnd(play, kPlayMessage, 0), 0);
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);
  // Closed: every post has been made.
  EXPECT_EQ(w.Positions(), (std::vector<intptr_t>{0, 1, 2, -1}));
  for (const auto& m : w.window.poster().Messages())
    if (m.message == kPlayMessage) {
      // wparam carries the session's handle, so a host that uses one window for several playbacks
      // can tell them apart.
      EXPECT_EQ(m.wparam, reinterpret_cast<uintptr_t>(play));
    }
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), -3);
}

TEST_F(VaultTransfers, ControlCodesOfAPlaybackAndWhatOtherSessionsRefuse) {
  Server server;
  Window w;
  VAULTCLIENT_HANDLE play = nullptr;
  ASSERT_EQ(server.Play("/rec/cam/h.asf", 0, w.window.id(), &play), 0);
  // A value out of range gives -2: 0 for code 5, -1 for code 6, a negative position for the seek,
  // code 13. Codes 3 and 4, pause and resume, give -1 while there is no player. Code 99 gives 0.
  struct Case {
    uint32_t code;
    int value;
    int result;
  };
  // Before the first frame there is no player: settings are kept, pause and resume refuse.
  const Case cases[] = {{5, 4, 0},  {6, 2, 0},   {5, 0, -2},  {6, -1, -2}, {7, 0, 0},
                        {8, 0, 0},  {9, 0, 0},   {10, 0, 0},  {11, 4321, 0}, {3, 0, -1},
                        {4, 0, -1}, {99, 0, 0},  {13, -5, -2}};
  for (const Case& c : cases)
    EXPECT_EQ(VAULTCLIENT_PlayControl(play, c.code, c.value, nullptr), c.result) << c.code;
  int out = 0;
  // Code 12 reads back the 4321 that code 11 stored in the table above, so the value is kept
  // without a player. It needs a place for the answer: null gives -2.
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 12, 0, &out), 0);
  EXPECT_EQ(out, 4321);
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 12, 0, nullptr), -2);
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 14, 0, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(VAULTCLIENT_DownloadGetProgress(play, &out), -1);  // a playback has no progress
  // Sound off and a slow speed are taken by the player made at the first frame.
  ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  // Pause is refused until the first frame has made the player, so this loop also waits for that
  // moment. Resume can then be asked for once, without polling.
  EXPECT_TRUE(Eventually([&] { return VAULTCLIENT_PlayControl(play, 3, 0, nullptr) == 0; }));
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 4, 0, nullptr), 0);
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), -3);

  vx::testing::TempFolder dir{"codes"};
  VAULTCLIENT_HANDLE download = nullptr;
  ASSERT_EQ(server.Download("/rec/cam/h.asf", 0, dir.File("h.asf").c_str(), 1, &download), 0);
  // A download is a session of another kind: calls meant for a playback give -1, even code 1. A
  // null place for the progress is a bad parameter, -2.
  EXPECT_EQ(VAULTCLIENT_PlayControl(download, 1, 0, nullptr), -1);
  EXPECT_EQ(VAULTCLIENT_PlayCaptureImage(download, 0, 0, dir.File("x.bmp").c_str()), -1);
  EXPECT_EQ(VAULTCLIENT_DownloadGetProgress(download, nullptr), -2);
  EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
}

TEST_F(VaultTransfers, PlaybackHoldsBackWhileThePlayerHasFortyFrames) {
  Server server;
  Window w;
  VAULTCLIENT_HANDLE play = nullptr;
  ASSERT_EQ(server.Play("/rec/cam/long.asf", 0, w.window.id(), &play), 0);
  ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  // 120 frames 40 ms apart: without the hold-back every one is read at once.
  ASSERT_TRUE(Eventually([&] { return server.sim.LogWith({"\"file\"", "\"operation\":3"}).size() > 40; }));
  // At 40 ms a frame the player shows about 12 frames in 500 ms, so a playback that holds back
  // asks for only a little more in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Operation 3 in the simulator's log is a read. The limit of 100 below lies under the file's 120
  // frames.
  const std::size_t reads = server.sim.LogWith({"\"file\"", "\"operation\":3"}).size();
  EXPECT_LT(reads, 100u);
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);  // a playback held back closes at once
}

TEST_F(VaultTransfers, SeeksUpToTheDurationAndStopEndsTheStream) {
  Server server;
  Window w;
  VAULTCLIENT_HANDLE play = nullptr;
  ASSERT_EQ(server.Play("/rec/cam/h.asf", 0, w.window.id(), &play), 0);
  VAULTCLIENT_PlaySetMsgHWnd(play, kPlayMessage, w.window.id());
  ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  // Waits for the first position, so that the seeks reach a playback that is already running.
  ASSERT_TRUE(Eventually([&] { return !w.Positions().empty(); }));
  // The last frame is at 29 * 40 = 1160 ms. A seek to exactly 1160 is allowed, while 1161 is
  // refused with -2 and never sent, which is why the log holds two seeks and not three.
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 13, 1161, nullptr), -2);
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 13, 1160, nullptr), 0);
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 13, 400, nullptr), 0);
  ASSERT_TRUE(Eventually([&] { return server.sim.LogWith({"\"seek\""}).size() == 2; }));
  const auto seeks = server.sim.LogWith({"\"seek\""});
  EXPECT_EQ(JsonInt(seeks[0], "ms"), 1160);
  EXPECT_EQ(JsonInt(seeks[1], "ms"), 400);
  ASSERT_TRUE(Eventually([&] { return w.Ended(); }, 10000));

  // Stop, then start: a read goes out but nothing comes back in.
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 2, 0, nullptr), 0);
  // All three counts are taken after the stop, so what follows is measured against a stream that
  // has already ended.
  const std::size_t reads = server.sim.LogWith({"\"file\"", "\"operation\":3"}).size();
  const std::size_t posted = w.window.poster().Messages().size();
  const int presented = w.presenter->PresentCount();
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  EXPECT_TRUE(Eventually([&] { return server.sim.LogWith({"\"file\"", "\"operation\":3"}).size() > reads; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // No new post and no new picture: the read went out, but a stopped stream takes no reply.
  EXPECT_EQ(w.window.poster().Messages().size(), posted);
  EXPECT_EQ(w.presenter->PresentCount(), presented);
  EXPECT_EQ(VAULTCLIENT_PlayControl(play, 3, 0, nullptr), -1);  // no player after a stop
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);
  // The close operation went out.
  EXPECT_TRUE(Eventually([&] { return !server.sim.LogWith({"\"file\"", "\"operation\":2"}).empty(); }));
}

TEST_F(VaultTransfers, ALostOrBrokenPlaybackPostsTheEndOnce) {
  Server server;
  for (const std::string& fault : {std::string("\"cut_after\":20000"),
                                   std::string("\"read_fault\":\"oversize\""),
                                   std::string("\"read_fault\":\"huge_frame\"")}) {
    // Both faults are cleared before one is set. The three are a connection cut in mid-file, a
    // reply longer than a file session takes (4384 bytes) and a frame that announces more than the
    // player takes.
    server.Set("\"cut_after\":null,\"read_fault\":null," + fault);
    Window w;
    VAULTCLIENT_HANDLE play = nullptr;
    ASSERT_EQ(server.Play("/rec/cam/h.asf", 0, w.window.id(), &play), 0);
    VAULTCLIENT_PlaySetMsgHWnd(play, kPlayMessage, w.window.id());
    ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return w.Ended(); })) << fault;
    EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);
    // Closed: every post has been made.
    const auto positions = w.Positions();
    // Exactly one -1, whichever way the stream broke. A host may clean up on this notice, so a
    // second one would make it do so twice.
    EXPECT_EQ(std::count(positions.begin(), positions.end(), -1), 1) << fault;
  }
}

TEST_F(VaultTransfers, CapturesAreFilesImageMagickReads) {
  const std::string identify = CommandOutput("command -v identify");
  VX_NEED_ORACLE(!identify.empty(), "ImageMagick's identify");
  Server server;
  server.Set("\"frame_delay_ms\":30");
  Window w;
  VAULTCLIENT_HANDLE play = nullptr;
  ASSERT_EQ(server.Play("/rec/cam/m.asf", 0, w.window.id(), &play), 0);
  ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  // A capture needs a player that has a picture, so the test waits until one has been shown.
  ASSERT_TRUE(Eventually([&] { return w.presenter->PresentCount() > 0; }, 5000));
  vx::testing::TempFolder dir{"capture"};
  // Type 0 writes BMP and type 1 JPEG, with the next argument as the quality. A file that cannot
  // be created gives -8.
  EXPECT_EQ(VAULTCLIENT_PlayCaptureImage(play, 0, 0, dir.File("a.bmp").c_str()), 0);
  EXPECT_EQ(VAULTCLIENT_PlayCaptureImage(play, 1, 80, dir.File("a.jpg").c_str()), 0);
  EXPECT_EQ(VAULTCLIENT_PlayCaptureImage(play, 1, 80, "/no/such/dir/a.jpg"), -8);
  // ImageMagick names the format BMP, BMP2 or BMP3 depending on the file's header, so only the
  // first three letters are compared.
  EXPECT_EQ(CommandOutput("identify -format '%m %w %h' " + dir.File("a.bmp")).substr(0, 3), "BMP");
  EXPECT_EQ(CommandOutput("identify -format '%w %h' " + dir.File("a.bmp")), "160 120");
  EXPECT_EQ(CommandOutput("identify -format '%m %w %h' " + dir.File("a.jpg")), "JPEG 160 120");
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);
}

TEST_F(VaultTransfers, APictureIsPresentedAsDjpegDecodesItOverTheClientArea) {
  const std::string djpeg = CommandOutput("command -v djpeg");
  VX_NEED_ORACLE(!djpeg.empty(), "djpeg");
  Server server;
  Window w;
  // Exactly twice the 64x48 picture in both directions, so each source pixel has to cover a block
  // of 2 by 2.
  w.presenter->SetClientRect({0, 0, 128, 96});
  VAULTCLIENT_HANDLE picture = nullptr;
  ASSERT_EQ(server.Play("/rec/cam/p.jpg", 1, w.window.id(), &picture), 0);
  int out;
  EXPECT_EQ(VAULTCLIENT_PlayControl(picture, 14, 0, &out), -1);  // a picture takes code 1 only
  EXPECT_EQ(VAULTCLIENT_PlaySetMsgHWnd(picture, kPlayMessage, w.window.id()), -1);
  ASSERT_EQ(VAULTCLIENT_PlayControl(picture, 1, 0, nullptr), 0);
  ASSERT_TRUE(Eventually([&] { return w.presenter->PresentCount() == 1; }));
  const auto frame = w.presenter->LastFrame();
  EXPECT_EQ(frame.dest.Width(), 128);
  EXPECT_EQ(frame.dest.Height(), 96);
  ASSERT_EQ(frame.width, 128);
  ASSERT_EQ(frame.height, 96);
  // djpeg's binary PPM: "P6\n64 48\n255\n" then RGB rows.
  const std::string ppm = CommandOutput("djpeg -pnm " + TheClips().jpg);
  // The pixels are the last 64 * 48 * 3 = 9216 bytes, which saves parsing the header. For a
  // shorter output the subtraction would wrap, but the check on the next line ends the test before
  // the offset is used.
  const std::size_t pixels = ppm.size() - 64 * 48 * 3;
  ASSERT_GT(ppm.size(), 64u * 48 * 3);
  int differ = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint8_t* got = &frame.bytes[std::size_t(y) * frame.pitch + x * 4];
      // Halving both coordinates gives the source pixel: (127, 95) in the window comes from (63,
      // 47).
      const auto* want = reinterpret_cast<const uint8_t*>(&ppm[pixels + (std::size_t(y / 2) * 64 + x / 2) * 3]);
      // The presented bytes are in the order blue, green, red and the PPM's in the order red,
      // green, blue. No difference is tolerated, so the stretch has to repeat pixels and may not
      // blend them.
      if (got[2] != want[0] || got[1] != want[1] || got[0] != want[2]) ++differ;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(VAULTCLIENT_PlayClose(picture), 0);
}

// --- downloads -----------------------------------------------------------------------------

std::vector<std::string> Md5List(const std::string& json_list) {
  // Collects each text between a pair of quotes: a list of the strings ab and cd gives those two.
  // Escapes are not handled; hex digests contain none.
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = json_list.find('"', at)) != std::string::npos) {
    const std::size_t end = json_list.find('"', at + 1);
    out.push_back(json_list.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// Polls until the download is over: a progress of -1 means complete, a result other than 0 means
// failed. After 10 s it gives up without failing the test, so the caller has to check both values.
int WaitProgress(VAULTCLIENT_HANDLE download, int* result) {
  int progress = 0;
  Eventually([&] {
    *result = VAULTCLIENT_DownloadGetProgress(download, &progress);
    return *result != 0 || progress == -1;
  }, 10000);
  return progress;
}

TEST_F(VaultTransfers, ADownloadIsTheServersFramesAsFfmpegReadsThem) {
  Server server;
  vx::testing::TempFolder dir{"download"};
  VAULTCLIENT_HANDLE download = nullptr;
  ASSERT_EQ(server.Download("/rec/cam/h.asf", 0, dir.File("h.asf").c_str(), 1, &download), 0);
  int result = 0;
  EXPECT_EQ(WaitProgress(download, &result), -1);
  EXPECT_EQ(result, 0);
  // Stopped before ffprobe and ffmpeg open the file, so the session is no longer writing to it.
  EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
  int status = 1;
  CommandOutput("ffprobe -v error " + dir.File("h.asf") + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = Md5List(JsonText(server.Catalogue("/rec/cam/h.asf"), "md5s"));
  // The clip has 30 frames. The count is checked first so that two empty lists cannot pass as
  // equal.
  ASSERT_EQ(expected.size(), 30u);
  EXPECT_EQ(vx::testing::FfmpegCopyMd5s(dir.File("h.asf")), expected);

  // Writer type 3 is refused before anything is sent; the handle stays unset.
  VAULTCLIENT_HANDLE none = nullptr;
  EXPECT_EQ(server.Download("/rec/cam/h.asf", 0, dir.File("x.asf").c_str(), 3, &none), -1);
  EXPECT_EQ(none, nullptr);
  // A download handle is no playback.
  ASSERT_EQ(server.Download("/rec/cam/h.asf", 0, dir.File("v.asf").c_str(), 2, &download), 0);
  EXPECT_EQ(VAULTCLIENT_PlaySetMsgHWnd(download, kPlayMessage, 1), -1);
  EXPECT_EQ(WaitProgress(download, &result), -1);
  EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
  // The name asked for was v.asf; writer type 2 puts its own extension in its place.
  EXPECT_TRUE(Exists(dir.File("v.vxr")));
  EXPECT_EQ(server.Download("/rec/cam/gone.asf", 0, dir.File("g.asf").c_str(), 1, &none), -1);
  // A host's refusal is the 20-byte reply: the open fails the same way.
  server.Set("\"refuse_files\":true");
  EXPECT_EQ(server.Play("/rec/cam/h.asf", 0, 0, &none), -1);
  EXPECT_EQ(none, nullptr);
}

TEST_F(VaultTransfers, ACutDownloadFailsAndNeverCompletes) {
  Server server;
  server.Set("\"cut_after\":5000");
  vx::testing::TempFolder dir{"cut"};
  struct Case {
    const char* name;
    int memory;
  };
  for (const Case c : {Case{"/rec/cam/h.asf", 0}, Case{"/rec/cam/p.jpg", 1}}) {
    server.Set(std::string("\"cut_after\":") + (c.memory ? "1000" : "5000"));
    VAULTCLIENT_HANDLE download = nullptr;
    const std::string local = dir.File(c.memory ? "p.jpg" : "h.asf");
    ASSERT_EQ(server.Download(c.name, c.memory, local.c_str(), 1, &download), 0);
    int result = 0;
    const int progress = WaitProgress(download, &result);
    EXPECT_EQ(result, -1) << c.name;
    // -1 would tell the host that the file is complete, so a cut transfer must never show it, not
    // even beside an error result.
    EXPECT_NE(progress, -1) << c.name;
    EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
    // A fetch collects its bytes under the name with .part added, and after a failure neither name
    // may be left. For the record file of an ordinary download nothing is asserted here.
    if (c.memory) {
      EXPECT_FALSE(Exists(local));
      EXPECT_FALSE(Exists(local + ".part"));
    }
  }
}

// A server that sends more than the entry announced, or falls silent: the download fails
// once the size is passed (the file stays near it) or the silence (10 s, scaled to 500 ms) has
// lasted, and the next download from a server that behaves is whole.
TEST_F(VaultClient, ADownloadStopsAtTheAnnouncedSizeAndFailsWhenTheServerFallsSilent) {
  // This test uses the scaled waits because the silence has to run out within it. The open reply
  // then has only 150 ms as well.
  Server server;
  vx::testing::TempFolder dir{"endless"};
  struct Case {
    const char* fault;
    const char* name;
    int memory;
    // The size the server announces for the file, as JSON text. With 10000 claimed and data
    // without end, the download has to notice for itself that it has received too much.
    const char* claim;
  };
  const Case cases[] = {
      {"endless", "/rec/cam/h.asf", 0, "10000"},
      {"endless", "/rec/cam/p.jpg", 1, "1000"},
      {"silent", "/rec/cam/h.asf", 0, "null"},
      {"silent", "/rec/cam/p.jpg", 1, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.name);
    server.Set(std::string("\"read_fault\":\"") + c.fault + "\",\"size_claim\":" + c.claim);
    const std::string local = dir.File(c.memory ? "p.jpg" : "h.asf");
    // The log still holds the reads of earlier cases, so only the growth counts. The comma after
    // the 3 keeps out operation numbers that merely begin with 3.
    const std::size_t reads_before =
        server.sim.LogWith({"\"file\"", "\"operation\":3,"}).size();
    VAULTCLIENT_HANDLE download = nullptr;
    const uint32_t start = vx::TickCount();
    ASSERT_EQ(server.Download(c.name, c.memory, local.c_str(), 1, &download), 0);
    int result = 0;
    EXPECT_NE(WaitProgress(download, &result), -1);
    // Unsigned subtraction gives the right time even when the tick counter wraps in between.
    const uint32_t took = vx::TickCount() - start;
    EXPECT_EQ(result, -1);
    EXPECT_LT(took, 3000u);
    EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
    // Zeroed so that the line printed below shows 0 bytes when the failed download has left no
    // file.
    struct stat st{};
    if (::stat(local.c_str(), &st) == 0) { EXPECT_LT(st.st_size, 64 * 1024); }
    if (c.memory) { EXPECT_FALSE(Exists(local + ".part")); }
    const std::size_t reads =
        server.sim.LogWith({"\"file\"", "\"operation\":3,"}).size() - reads_before;
    EXPECT_LE(reads, 40u);  // a frame or two past 10 kB, not a read without end
    std::printf("%s %s: failed after %u ms, %zu reads, file %lld bytes\n", c.fault, c.name, took,
                reads, static_cast<long long>(st.st_size));
  }
  server.Set("\"read_fault\":null,\"size_claim\":null");
  VAULTCLIENT_HANDLE download = nullptr;
  ASSERT_EQ(server.Download("/rec/cam/h.asf", 0, dir.File("ok.asf").c_str(), 1, &download), 0);
  int result = 0;
  EXPECT_EQ(WaitProgress(download, &result), -1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
}

TEST_F(VaultTransfers, ADownloadOfBrokenRepliesFails) {
  Server server;
  vx::testing::TempFolder dir{"broken"};
  // The first fault breaks the packet layer, with a reply longer than a session takes. The second
  // breaks the layer above it, with a frame head that announces too much. Either way the download
  // must end as failed and not as complete.
  for (const char* fault : {"oversize", "huge_frame"}) {
    server.Set(std::string("\"read_fault\":\"") + fault + "\"");
    VAULTCLIENT_HANDLE download = nullptr;
    ASSERT_EQ(server.Download("/rec/cam/h.asf", 0, dir.File("h.asf").c_str(), 1, &download), 0);
    int result = 0;
    EXPECT_NE(WaitProgress(download, &result), -1) << fault;
    EXPECT_EQ(result, -1) << fault;
    EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
  }
}

TEST_F(VaultTransfers, AFetchIsByteIdenticalAndAnEmptyOneWritesNothing) {
  Server server;
  vx::testing::TempFolder dir{"fetch"};
  VAULTCLIENT_HANDLE fetch = nullptr;
  // memory is 1, so the bytes are stored as they come and the writer type, 0 here, plays no part.
  ASSERT_EQ(server.Download("/rec/cam/p.jpg", 1, dir.File("p.jpg").c_str(), 0, &fetch), 0);
  int result = 0;
  EXPECT_EQ(WaitProgress(fetch, &result), -1);
  EXPECT_EQ(VAULTCLIENT_DownloadStop(fetch), 0);
  EXPECT_EQ(ReadAll(dir.File("p.jpg")), ReadAll(TheClips().jpg));

  ASSERT_EQ(server.Download("/rec/cam/empty.jpg", 1, dir.File("e.jpg").c_str(), 0, &fetch), 0);
  // An empty source still counts as complete and ends with -1, but no file is made for it.
  EXPECT_EQ(WaitProgress(fetch, &result), -1);
  EXPECT_EQ(VAULTCLIENT_DownloadStop(fetch), 0);
  EXPECT_FALSE(Exists(dir.File("e.jpg")));
}

// --- upgrade -------------------------------------------------------------------------------

struct Progress {
  // Reports come on the link's upgrade thread while the test polls. Each one is copied whole,
  // because the link has a single progress record that it fills anew for the next report.
  std::mutex lock;
  struct Record {
    uint32_t phase;
    std::string item;
    uint32_t item_percent, total_percent;
    int result;
  };
  std::vector<Record> records;
  static void Callback(VAULTCLIENT_HANDLE, VAULTCLIENT_UPGRADEPROGRESS* p, void* user) {
    auto* self = static_cast<Progress*>(user);
    std::lock_guard<std::mutex> g(self->lock);
    self->records.push_back({p->phase, p->item ? p->item : "", p->item_percent, p->total_percent, p->result});
  }
  std::vector<Record> Records() {
    std::lock_guard<std::mutex> g(lock);
    return records;
  }
};

// args lists the blocks as name:size:number; in these tests a block whose number is not 0 is
// skipped by the link. --size-delta and --bad-crc make a package that the link has to refuse.
std::string Package(const vx::testing::TempFolder& dir, const std::string& name,
                    const std::string& args) {
  const std::string path = dir.File(name);
  int status = 1;
  CommandOutput(std::string(vx::sim::PythonInterpreter()) + " " + vx::sim::ToolPath("mkupgrade.py") +
                    " " + path + " " + args + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  return path;
}

// Runs one upgrade to its end: the records, once the link takes a new upgrade again. An upgrade
// that fails on its package may end before a second one is asked: busy is not checked then.
std::vector<Progress::Record> Upgrade(Server& server, const std::string& package,
                                      bool check_busy = true) {
  Progress progress;
  VAULTCLIENT_HANDLE link = nullptr;
  EXPECT_EQ(server.Open(&link), 0);
  EXPECT_EQ(VAULTCLIENT_UpgradeServer(link, package.c_str(), &Progress::Callback, &progress), 0);
  if (check_busy) {
    EXPECT_EQ(VAULTCLIENT_UpgradeServer(link, package.c_str(), &Progress::Callback, &progress), -16);
  }
  // The run is over on a failure reported outside phase 1, or on phase 2 at 100 percent. A phase 1
  // report does not end the wait, whatever its result.
  EXPECT_TRUE(Eventually([&] {
    const auto r = progress.Records();
    return !r.empty() && (r.back().result != 0 && r.back().phase != 1 ? true
                          : r.back().phase == 2 && r.back().total_percent == 100);
  }, 10000));
  // The thread has ended once a new one may start.
  EXPECT_TRUE(Eventually([&] {
    // This call is refused while the first thread still runs. Once it is accepted, the missing
    // package lets the new run end by itself, and with no callback it adds nothing to the records.
    const int again = VAULTCLIENT_UpgradeServer(link, "/no/such/package", nullptr, nullptr);
    return again == 0;
  }, 5000));
  VAULTCLIENT_CloseServer(link);
  return progress.Records();
}

TEST_F(VaultClient, UpgradeSendsCheckedBlocksInChunksAndFollowsTheStatus) {
  Server server;
  vx::testing::TempFolder dir{"upgrade"};
  // Each status is a text, an item percentage and a total percentage. The last one has to come
  // back in the final record as done, 2 and 100.
  server.Set("\"statuses\":[[\"writing\",1,40],[\"done\",2,100]]");
  const auto records = Upgrade(server, Package(dir, "ok.bin", "--sub A:2048:0 --sub S:300:7 --sub B:2049:0"));
  // Blocks go out in chunks of 1024 bytes: the 2048 of A make two, the 2049 of B make three with a
  // single byte in the last, and S is skipped, so there are five. Sequence numbers begin at 0
  // again for each block.
  const auto chunks = server.sim.LogWith({"\"chunk\""});
  ASSERT_EQ(chunks.size(), 5u);
  const std::vector<std::pair<std::string, int>> expected = {{"A", 0}, {"A", 1}, {"B", 0}, {"B", 1}, {"B", 2}};
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(JsonString(chunks[i], "name"), expected[i].first);
    EXPECT_EQ(JsonInt(chunks[i], "sequence"), expected[i].second);
    // Only the last chunk of the whole package is marked, not the last one of each block: the
    // second chunk of A has 0 here.
    EXPECT_EQ(JsonInt(chunks[i], "last"), i == 4 ? 1 : 0);
  }
  EXPECT_EQ(JsonInt(chunks[4], "length"), 1);
  EXPECT_EQ(JsonInt(chunks[4], "offset"), 2048);
  EXPECT_EQ(JsonInt(chunks[2], "count"), 3);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().phase, 2u);
  EXPECT_EQ(records.back().total_percent, 100u);
  EXPECT_EQ(records.back().result, 0);
  EXPECT_EQ(records.back().item, "done");
  EXPECT_EQ(records.back().item_percent, 2u);
  for (const auto& r : records)
    if (r.phase == 1) {
      // Sending fills the first half of the total percentage and the status phase the second, so
      // phase 1 may not pass 50.
      EXPECT_LE(r.total_percent, 50u);
    }
}

TEST_F(VaultClient, UpgradeFailuresAreReported) {
  Server server;
  vx::testing::TempFolder dir{"upgrade"};
  const std::string good = Package(dir, "good.bin", "--sub A:1500:0");
  struct Case {
    const char* what;
    std::string settings;
    std::string package;
    int result;
    // Also serves as Upgrade's check_busy: where no chunk is sent, the run may be over before a
    // second call could find it busy.
    bool chunks_sent;
  };
  // The package is checked before the first chunk, so a damaged one gives -2 and a missing one -1
  // with nothing sent. Later failures give -5: an acknowledgement has to repeat the chunk's name
  // and sequence, and a status counts only when it comes from the server's own address.
  const Case cases[] = {
      {"size off by one", "", Package(dir, "size.bin", "--sub A:1500:0 --size-delta 1"), -2, false},
      {"bad CRC", "", Package(dir, "crc.bin", "--sub A:1500:0 --bad-crc 0"), -2, false},
      {"no package", "", dir.File("missing.bin"), -1, false},
      {"no acknowledgement", "\"ack\":\"none\"", good, -5, true},
      {"wrong name", "\"ack\":\"name\"", good, -5, true},
      {"wrong sequence", "\"ack\":\"sequence\"", good, -5, true},
      {"no status", "\"statuses\":[]", good, -5, true},
      {"status from another address", "\"status_from\":\"127.0.0.2\"", good, -5, true},
  };
  for (const Case& c : cases) {
    server.Set("\"ack\":\"echo\",\"statuses\":[[\"w\",0,100]],\"status_from\":\"127.0.0.1\"" +
               (c.settings.empty() ? "" : "," + c.settings));
    // The log runs on through all cases, so a case has sent chunks only if this count has grown.
    const std::size_t before = server.sim.LogWith({"\"chunk\""}).size();
    const auto records = Upgrade(server, c.package, c.chunks_sent);
    ASSERT_FALSE(records.empty()) << c.what;
    EXPECT_EQ(records.back().result, c.result) << c.what;
    EXPECT_EQ(server.sim.LogWith({"\"chunk\""}).size() > before, c.chunks_sent) << c.what;
  }
  // Every block skipped: straight to the status phase.
  server.Set("\"ack\":\"echo\",\"statuses\":[[\"w\",0,100]],\"status_from\":\"127.0.0.1\"");
  const std::size_t before = server.sim.LogWith({"\"chunk\""}).size();
  // The numbers 5 and 9 are both not 0, so no block goes out. The very first report is then
  // already phase 2, and the run still ends with 100 percent and result 0.
  const auto records = Upgrade(server, Package(dir, "skip.bin", "--sub A:100:5 --sub B:10:9"));
  EXPECT_EQ(server.sim.LogWith({"\"chunk\""}).size(), before);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().phase, 2u);
  EXPECT_EQ(records.back().total_percent, 100u);
  EXPECT_EQ(records.back().result, 0);
}

// Works on the built library alone, without the fixture's clips and waits. The two lists must be
// equal, so an extra exported name fails the test as much as a missing one.
TEST(VaultClientSdk, ExportsExactlyTheDocumentedNames) {
  EXPECT_EQ(vx::testing::DefinedExports(VAULT_CLIENT_SDK_PATH), vx::testing::NamesInFile(VAULT_CLIENT_EXPORTS));
}

}  // namespace
