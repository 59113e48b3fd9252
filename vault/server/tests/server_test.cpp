// VaultServerSDK against the Python record client (tests/sim/vault_sim.py) and raw sockets. The
// host here is a test host linked with the exports, so it can learn the listener's port.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VaultServerSDK.h"
#include "files/media_file_factory.h"
#include "eventually.h"
#include "framemd5.h"
#include "h264_units.h"
#include "library_testing.h"
#include "net_testing.h"
#include "oracle_tool.h"
#include "src/record_listener.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "vx/event.h"
#include "vx/fourcc.h"
#include "vx/socket.h"

namespace vx::vault {
namespace {

using sim::JsonInt;
using sim::JsonString;
using sim::JsonText;
using sim::PySimulator;
using testing::CommandOutput;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "Pa55-w0rd-7Q";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Recordings and pictures made once: an H.264 clip from Debian's libx264 written by the engine
// as .asf and .vxr, a .vxr with a 10000-byte frame, pictures.
struct Fixture {
  testing::TempFolder dir{"vault"};
  bool have_clip = false;
  std::vector<std::string> units;
  std::vector<bool> keys;
  std::string asf, vxr, big, jpg, jpeg_upper, empty, missing, unlisted;

  Fixture() {
    asf = dir.File("clip.asf");
    vxr = dir.File("clip.vxr");
    big = dir.File("big.vxr");
    jpg = dir.File("pic.jpg");
    jpeg_upper = dir.File("pic2.JPEG");
    empty = dir.File("empty.jpg");
    missing = dir.File("gone.asf");
    unlisted = dir.File("unlisted.asf");
    int status = 0;
    const std::string clip = dir.File("clip.264");
    CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=25 -frames 30 "
                  "-c:v libx264 -preset ultrafast -g 10 -bf 0 -x264-params aud=1 -f h264 " + clip +
                  " 2>&1", &status);
    const std::string es = ReadAll(clip);
    for (const auto& u : h264_units::SplitAtDelimiters(es)) {
      units.push_back(es.substr(u.begin, u.end - u.begin));
      keys.push_back(u.key);
    }
    have_clip = status == 0 && units.size() == 30;
    if (have_clip) {
      Write(MediaFileKind::kAsf, asf);
      Write(MediaFileKind::kVxr, vxr);
    }
    AvFormat f{};
    f.video_fourcc = MakeFourCC('X', 'T', 'S', 'T');
    f.width = 352;
    f.height = 288;
    std::unique_ptr<CMediaFile> w(CreateMediaFile(MediaFileKind::kVxr, nullptr));
    w->SetStreams(&f);
    w->OpenWrite(1, big.c_str(), nullptr);
    std::string frame(10000, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = char(i * 7);
    w->WriteFrame(frame.data(), 10000, nullptr, 0, 1000, 1, 352, 288);
    w->WriteFrame(frame.data(), 300, nullptr, 0, 1040, 0, 352, 288);
    w->CloseWrite();
    CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48 -frames 1 -f mjpeg " + jpg);
    WriteAll(jpeg_upper, ReadAll(jpg) + "tail");
    WriteAll(empty, "");
    WriteAll(unlisted, ReadAll(asf));
  }
  void Write(MediaFileKind kind, const std::string& path) {
    AvFormat f{};
    f.video_fourcc = MakeFourCC('H', '2', '6', '4');
    f.width = 176;
    f.height = 144;
    std::unique_ptr<CMediaFile> w(CreateMediaFile(kind, nullptr));
    w->SetStreams(&f);
    w->OpenWrite(1, path.c_str(), nullptr);
    for (std::size_t i = 0; i < units.size(); ++i)
      w->WriteFrame(units[i].data(), u32(units[i].size()), nullptr, 0, 5000 + 40 * u32(i), keys[i],
                    176, 144);
    w->CloseWrite();
  }
};

Fixture& Files() {
  static Fixture* f = new Fixture;
  return *f;
}

// The host: admits admin and guest with their passwords, answers a query for device "cam" with
// its list (for every user), counts what it is told.
struct Host {
  std::vector<RecordFileEntry> files;
  std::string guest_password = "guest-pw";
  std::atomic<int> logins{0}, refused{0}, ended{0}, messages{0}, stop_result{1};
  std::atomic<bool> refuse_files{false}, stop_on_message{false};
  std::mutex lock;
  std::vector<void*> sessions;
  void* listener = nullptr;

  void List(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      RecordFileEntry e{};
      CopyText(e.name, sizeof e.name, n.c_str());
      e.size = 1;
      files.push_back(e);
    }
  }

  static int Callback(void* listener, void* session, u32 command, const void* payload, u32 length,
                      void* user) {
    auto* host = static_cast<Host*>(user);
    switch (command) {
      case CMD_VAULT_LOGIN: {
        const auto* login = static_cast<const LoginRequest*>(payload);
        const std::string_view who = ReadText(login->user, 32);
        const std::string_view password = ReadText(login->password, 32);
        const bool ok = (who == kUser && ConstantTimeEquals(password, kPassword)) ||
                        (who == "guest" && ConstantTimeEquals(password, host->guest_password));
        (ok ? host->logins : host->refused)++;
        if (ok) {
          std::lock_guard<std::mutex> g(host->lock);
          host->sessions.push_back(session);
        }
        return ok ? 0 : 1;
      }
      case CMD_VAULT_QUERY: {
        const auto* query = static_cast<const RecordFileQuery*>(payload);
        const bool cam = ReadText(query->device, 32) == "cam";
        VAULTSERVER_SendFilesInfoToClient(
            session, reinterpret_cast<const VAULTSERVER_RECORDFILEQUERY*>(query),
            reinterpret_cast<const VAULTSERVER_RECORDFILEENTRY*>(host->files.data()),
            cam ? u32(host->files.size()) : 0);
        return 0;
      }
      case CMD_VAULT_FILE:
        return host->refuse_files ? 1 : 0;
      case CMD_USER_MESSAGE:
        host->messages++;
        if (host->stop_on_message) host->stop_result = VAULTSERVER_Stop(listener);
        return 0;
      case CMD_SESSION_ENDED:
        host->ended++;
        return 0;
      default:
        return 0;
    }
  }
};

struct Server {
  using Callback = int (*)(void*, void*, u32, const void*, u32, void*);
  explicit Server(Host& host, Callback callback = &Host::Callback) : host_(host) {
    EXPECT_EQ(VAULTSERVER_Start(0, reinterpret_cast<VAULTSERVER_ServiceCallback>(callback), &host,
                                &handle, "127.0.0.1", nullptr), 0);
    host.listener = handle;
    port = ListenerPortForTesting(handle);
  }
  ~Server() {
    if (handle) VAULTSERVER_Stop(handle);
  }
  void Stop() {
    EXPECT_EQ(VAULTSERVER_Stop(handle), 0);
    handle = nullptr;
  }
  Host& host_;
  void* handle = nullptr;
  u16 port = 0;
};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Header(u32 command, u32 length, const char* magic = "QVEX") {
  PacketHeader h = MakeHeader(command, length, 0);
  std::memcpy(h.magic, magic, 4);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

std::string LoginBytes(const std::string& user, const std::string& password) {
  LoginRequest r;
  CopyText(r.user, 32, user.c_str());
  CopyText(r.password, 32, password.c_str());
  return Header(CMD_VAULT_LOGIN, 64) + std::string(reinterpret_cast<const char*>(&r), 64);
}

struct Client {
  PySimulator sim{"vault_sim.py"};
  u16 port;
  explicit Client(u16 p) : port(p) { EXPECT_TRUE(sim.running()); }
  std::string Do(const std::string& json, const std::string& event) {
    EXPECT_TRUE(sim.Steer(json)) << json;
    return event.empty() ? std::string() : sim.NextEvent(event, 10000);
  }
  std::string Login(int conn = 1, const std::string& user = kUser, const std::string& pw = kPassword,
                    const std::string& source = "127.0.0.1") {
    return Do("{\"cmd\":\"login\",\"conn\":" + std::to_string(conn) + ",\"port\":" +
                  std::to_string(port) + ",\"user\":\"" + user + "\",\"password\":\"" + pw +
                  "\",\"source\":\"" + source + "\"}",
              "login_reply");
  }
  std::string Open(const std::string& name, int conn = 1) {
    return Do("{\"cmd\":\"open\",\"conn\":" + std::to_string(conn) + ",\"name\":\"" + name + "\"}",
              "open_reply");
  }
  std::string Query(const std::string& device, int conn = 1) {
    return Do("{\"cmd\":\"query\",\"conn\":" + std::to_string(conn) + ",\"device\":\"" + device +
                  "\",\"channel\":2,\"value\":77}",
              "query_reply");
  }
};

// The whole service path: logins, queries, opens of every kind, reads that ffmpeg confirms
// frame for frame, chunking, seek, reads past the end, missing files, unknown operations.
TEST(VaultServer, ServesLoginsQueriesAndFilesToTheRecordClient) {
  Fixture& f = Files();
  VX_NEED_ORACLE(f.have_clip, "ffmpeg cannot make an H.264 clip here");
  Host host;
  host.List({f.asf, f.vxr, f.big, f.jpg, f.jpeg_upper, f.empty, f.missing});
  Server server(host);
  ASSERT_NE(server.port, 0);
  Client c(server.port);

  std::string refused = c.Login(1, kUser, "wrong");
  EXPECT_EQ(JsonInt(refused, "status"), 0x9002);
  EXPECT_EQ(JsonInt(refused, "length"), 0);
  std::string ok = c.Login(1);
  EXPECT_EQ(JsonInt(ok, "status"), 0);
  EXPECT_NE(JsonInt(ok, "value"), 0);

  std::string q = c.Query("cam");
  EXPECT_EQ(JsonInt(q, "n"), 7);
  EXPECT_EQ(JsonInt(q, "length"), 56 + 7 * 296);
  EXPECT_EQ(JsonText(q, "echo_ok"), "true");
  std::string none = c.Query("nobody");
  EXPECT_EQ(JsonInt(none, "length"), 56);
  EXPECT_EQ(JsonInt(none, "n"), 0);

  const auto want = testing::FfmpegCopyMd5s(f.asf);
  ASSERT_EQ(want.size(), 30u);
  for (const std::string& file : {f.asf, f.vxr}) {
    std::string open = c.Open(file);
    EXPECT_EQ(JsonInt(open, "status"), 0) << file;
    EXPECT_EQ(JsonInt(open, "length"), 608);
    EXPECT_EQ(JsonInt(open, "fourcc"), MakeFourCC('H', '2', '6', '4'));
    EXPECT_EQ(JsonInt(open, "width"), 176);
    EXPECT_EQ(JsonString(open, "name"), file);
    EXPECT_EQ(JsonInt(open, "duration"), 29 * 40);
    // The size is the media bytes, what a client counts.
    i64 media = 0;
    for (const std::string& unit : f.units) media += i64(unit.size());
    EXPECT_EQ(JsonInt(open, "size"), media) << file;
    EXPECT_GE(JsonInt(open, "year"), 2020);
    std::string read = c.Do("{\"cmd\":\"read\"}", "read_done");
    EXPECT_EQ(JsonInt(read, "frames"), 30);
    EXPECT_EQ(JsonText(read, "end"), "true");
    std::string md5s;
    for (const std::string& m : want) md5s += (md5s.empty() ? "[\"" : ",\"") + m + "\"";
    EXPECT_EQ(JsonText(read, "md5s"), md5s + "]") << file;
    // Past the end: the end-of-data reply alone.
    std::string past = c.Do("{\"cmd\":\"op\",\"operation\":3}", "reply");
    EXPECT_EQ(JsonInt(past, "operation"), 5);
    EXPECT_EQ(JsonInt(past, "length"), 272);
    // Back to the start: the seek's reply, then the first key frame.
    std::string seek = c.Do("{\"cmd\":\"seek\",\"ms\":0}", "seek_reply");
    EXPECT_EQ(JsonInt(seek, "status"), 0);
    std::string frame = c.sim.NextEvent("frame");
    EXPECT_EQ(JsonInt(frame, "key"), 1);
    EXPECT_EQ(JsonString(frame, "md5"), want[0]);
    // Up to the duration a seek succeeds; past it, it fails.
    for (const auto& [ms, status] : {std::pair{29 * 40, 0ll}, {29 * 40 + 1, 0xFFFFFFFFll},
                                     {100000, 0xFFFFFFFFll}}) {
      const std::string s = c.Do("{\"cmd\":\"op\",\"operation\":4,\"value\":" +
                                 std::to_string(ms) + "}", "reply");
      EXPECT_EQ(JsonInt(s, "status"), status) << file << " " << ms;
    }
  }

  std::string big = c.Open(f.big);
  EXPECT_EQ(JsonInt(big, "status"), 0);
  std::string chunks = c.Do("{\"cmd\":\"read\",\"frames\":1}", "read_done");
  EXPECT_EQ(JsonText(chunks, "chunks"), "[[4096,4294967295],[4096,0],[1808,0]]");
  EXPECT_EQ(JsonText(chunks, "sizes"), "[10000]");

  const std::string jpg = ReadAll(f.jpg);
  ASSERT_FALSE(jpg.empty());
  for (const std::string& name : {f.jpg, f.jpeg_upper}) {
    std::string open = c.Open(name);
    EXPECT_EQ(JsonInt(open, "status"), 0) << name;
    EXPECT_EQ(JsonInt(open, "fourcc"), 0);
    EXPECT_EQ(JsonInt(open, "size"), i64(ReadAll(name).size()));
    std::string pic = c.Do("{\"cmd\":\"read\"}", "picture");
    EXPECT_EQ(JsonInt(pic, "size"), i64(ReadAll(name).size()));
    EXPECT_EQ(JsonText(pic, "end"), "true");
    EXPECT_EQ(CommandOutput("md5sum " + name).substr(0, 32), JsonString(pic, "md5"));
  }
  std::string empty = c.Open(f.empty);
  EXPECT_EQ(JsonInt(empty, "status"), 0);
  EXPECT_EQ(JsonInt(empty, "size"), 0);
  std::string end = c.Do("{\"cmd\":\"op\",\"operation\":3}", "reply");
  EXPECT_EQ(JsonInt(end, "operation"), 5);

  std::string gone = c.Open(f.missing);
  EXPECT_EQ(JsonInt(gone, "status"), 0xFFFFFFFFll);
  EXPECT_EQ(JsonInt(gone, "length"), 272);
  std::string seek_none = c.Do("{\"cmd\":\"op\",\"operation\":4,\"value\":0}", "reply");
  EXPECT_EQ(JsonInt(seek_none, "status"), 0xFFFFFFFFll);
  std::string six = c.Do("{\"cmd\":\"op\",\"operation\":6,\"wait_ms\":300}", "no_reply");
  EXPECT_FALSE(six.empty());
  std::string close = c.Do("{\"cmd\":\"op\",\"operation\":2}", "reply");
  EXPECT_EQ(JsonInt(close, "status"), 0);

  // A host that refuses files: the 20-byte refusal.
  host.refuse_files = true;
  std::string refusal = c.Open(f.asf);
  EXPECT_EQ(JsonInt(refusal, "status"), 0xFFFFFFFFll);
  EXPECT_EQ(JsonInt(refusal, "length"), 0);
  host.refuse_files = false;

  // Its end is told once.
  c.Do("{\"cmd\":\"close\"}", "");
  for (int i = 0; i < 200 && host.ended < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host.ended.load(), 1);
}

// Hostile bytes as first packets close the connection unanswered; on a session they are refused
// or end it. One row per input.
TEST(VaultServer, HostileInputIsClosedOrRefused) {
  Fixture& f = Files();
  testing::ScaledWaits fast(0.05);
  Host host;
  host.List({f.asf});
  Server server(host);
  Client c(server.port);
  const std::string p = std::to_string(server.port);

  struct First {
    const char* what;
    std::string bytes;
  } firsts[] = {
      {"bad magic", LoginBytes(kUser, kPassword).replace(0, 4, "QVEY")},
      {"short header", Header(CMD_VAULT_LOGIN, 64).substr(0, 10)},
      {"huge length", Header(CMD_VAULT_LOGIN, 0xFFFFFFF0u)},
      {"no login first", Header(CMD_VAULT_QUERY, 56) + std::string(56, '\0')},
      {"short login", Header(CMD_VAULT_LOGIN, 10) + std::string(10, 'a')},
      {"empty login", Header(CMD_VAULT_LOGIN, 0)},
      {"silence", ""},
  };
  for (const First& row : firsts) {
    std::string r = c.Do("{\"cmd\":\"raw\",\"conn\":9,\"port\":" + p + ",\"data\":\"" + Hex(row.bytes) +
                             "\",\"wait_ms\":2000}",
                         "raw_closed");
    EXPECT_FALSE(r.empty()) << row.what;
    EXPECT_EQ(JsonString(r, "received"), "") << row.what;
  }
  EXPECT_EQ(host.logins + host.refused, 0);

  ASSERT_EQ(JsonInt(c.Login(1), "status"), 0);
  ASSERT_EQ(JsonInt(c.Login(2, "guest", host.guest_password), "status"), 0);
  ASSERT_EQ(JsonInt(c.Query("cam", 1), "n"), 1);

  // Packets on a session that get nothing back.
  for (const std::string& send : std::vector<std::string>{
           "{\"cmd\":\"send\",\"command\":36868}",              // empty 0x9004
           "{\"cmd\":\"send\",\"command\":33268}",                            // empty message
           "{\"cmd\":\"send\",\"command\":36865,\"payload\":\"" + Hex(LoginBytes(kUser, kPassword).substr(20)) + "\"}",
       }) {
    c.Do(send, "");
    std::string r = c.Do("{\"cmd\":\"expect\",\"wait_ms\":200}", "silent");
    EXPECT_FALSE(r.empty()) << send;
  }

  struct Open {
    const char* what;
    std::string order;
    int conn;
    long long status, length;
  } opens[] = {
      {"short request", "{\"cmd\":\"op\",\"operation\":1,\"length\":100", 1, 0xFFFFFFFFll, 0},
      {"unterminated", "{\"cmd\":\"op\",\"operation\":1,\"name_hex\":\"" + Hex(std::string(260, 'a')) + "\"", 1, 0xFFFFFFFFll, 272},
      {"unissued", "{\"cmd\":\"op\",\"operation\":1,\"name\":\"" + f.unlisted + "\"", 1, 0xFFFFFFFFll, 272},
      {"traversing", "{\"cmd\":\"op\",\"operation\":1,\"name\":\"" + f.dir.Path() + "/x/../clip.asf\"", 1, 0xFFFFFFFFll, 272},
      {"dot part", "{\"cmd\":\"op\",\"operation\":1,\"name\":\"" + f.dir.Path() + "/./clip.asf\"", 1, 0xFFFFFFFFll, 272},
      {"relative", "{\"cmd\":\"op\",\"operation\":1,\"name\":\"clip.asf\"", 1, 0xFFFFFFFFll, 272},
      {"another user's", "{\"cmd\":\"op\",\"operation\":1,\"name\":\"" + f.asf + "\"", 2, 0xFFFFFFFFll, 272},
      {"listed", "{\"cmd\":\"op\",\"operation\":1,\"name\":\"" + f.asf + "\"", 1, 0, 608},
  };
  for (const Open& row : opens) {
    std::string r = c.Do(row.order + ",\"conn\":" + std::to_string(row.conn) + "}", "reply");
    EXPECT_EQ(JsonInt(r, "status"), row.status) << row.what;
    EXPECT_EQ(JsonInt(r, "length"), row.length) << row.what;
  }
  EXPECT_EQ(host.ended.load(), 0);

  // Over 8 KiB ends the session.
  c.Do("{\"cmd\":\"send\",\"command\":33268,\"length\":9000}", "");
  EXPECT_FALSE(c.Do("{\"cmd\":\"expect\",\"wait_ms\":2000}", "closed").empty());
  for (int i = 0; i < 200 && host.ended < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host.ended.load(), 1);
  // A broken session's handle is forgotten once reaped.
  void* first;
  {
    std::lock_guard<std::mutex> g(host.lock);
    first = host.sessions.at(0);
  }
  VAULTSERVER_CLIENTINFO info{28};
  int r = 0;
  for (int i = 0; i < 200 && (r = VAULTSERVER_GetClientInfo(first, &info)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(r, -3);
}

int SendLogin(u16 port, const std::string& user, const std::string& password, u32* status) {
  int fd = ConnectTcp(testing::Loopback(), port, 0, 2000, nullptr);
  if (fd == kNoSocket) return fd;
  const std::string login = LoginBytes(user, password);
  SendAll(fd, login.data(), login.size(), nullptr);
  PacketHeader reply{};
  *status = RecvExact(fd, &reply, sizeof reply, nullptr, 5000) == int(sizeof reply) ? reply.status : 0xDEAD;
  return fd;
}

// A connection that sends nothing holds up nobody's login (designed waits, not scaled).
TEST(VaultServer, ASilentConnectionDelaysNoLogin) {
  Host host;
  Server server(host);
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(ConnectTcp(testing::Loopback(), server.port, 0, 2000, nullptr));
  // A connect past the backlog is retried a second later: the clock starts once all are in.
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::AcceptQueue(server.port) == 0; }, 2000));
  const auto begun = std::chrono::steady_clock::now();
  u32 status = 0;
  int fd = SendLogin(server.port, kUser, kPassword, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1500));

  CloseSocket(fd);
  for (int& s : silent) CloseSocket(s);
}

// What a query answer listed stays openable for its user: an answer of 5000 names keeps its
// early entries, and another user's flood of such answers pushes out none of them (the names
// are kept per user, 4096 each). The client opens on a connection of its own, also after the
// search's has closed.
TEST(VaultServer, ListedNamesAreKeptPerUserSoNoAnswerPushesOutAnother) {
  Fixture& f = Files();
  VX_NEED_ORACLE(f.have_clip, "ffmpeg cannot make an H.264 clip here");
  Host host;
  std::vector<std::string> names = {f.asf};
  for (int i = 0; i < 5000; ++i) names.push_back("/rec/many/" + std::to_string(i) + ".asf");
  host.List(names);
  Server server(host);
  Client c(server.port);
  ASSERT_EQ(JsonInt(c.Login(1), "status"), 0);
  EXPECT_EQ(JsonInt(c.Query("cam", 1), "n"), 5001);
  ASSERT_EQ(JsonInt(c.Login(3, "guest", host.guest_password), "status"), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(JsonInt(c.Query("cam", 3), "n"), 5001);
  const std::size_t heap = testing::HeapInUse();
  for (int i = 0; i < 20; ++i) c.Query("cam", 3);
  const long long grew = (long long)testing::HeapInUse() - (long long)heap;
  std::printf("heap after 20 more answers of 5001 names to one user: %+lld KiB\n", grew / 1024);
  EXPECT_LT(grew, 1ll << 20);  // bounded per user: the same 4096 names again
  c.Do("{\"cmd\":\"close\",\"conn\":1}", "");
  ASSERT_EQ(JsonInt(c.Login(2), "status"), 0);
  EXPECT_EQ(JsonInt(c.Open(f.asf, 2), "status"), 0);
  // The guest, who was sent the same answers, opens its own copy; nobody opens what no answer
  // of theirs listed.
  ASSERT_EQ(JsonInt(c.Login(4, "guest", host.guest_password), "status"), 0);
  EXPECT_EQ(JsonInt(c.Open(f.asf, 4), "status"), 0);
  EXPECT_EQ(JsonInt(c.Open(f.unlisted, 4), "status"), 0xFFFFFFFFll);
}

// One account searching from a hundred addresses, one after the other, keeps its listings in
// its own list: the guest's listed file still opens on the guest's next connection.
TEST(VaultServer, OneAccountFromManyAddressesPushesOutNoOtherUsersListing) {
  Fixture& f = Files();
  VX_NEED_ORACLE(f.have_clip, "ffmpeg cannot make an H.264 clip here");
  Host host;
  host.List({f.asf});
  Server server(host);
  Client c(server.port);
  ASSERT_EQ(JsonInt(c.Login(1, "guest", host.guest_password), "status"), 0);
  ASSERT_EQ(JsonInt(c.Query("cam", 1), "n"), 1);
  c.Do("{\"cmd\":\"close\",\"conn\":1}", "");
  for (int i = 1; i <= 100; ++i) {
    const int conn = 100 + i;
    ASSERT_EQ(JsonInt(c.Login(conn, kUser, kPassword, "127.0.2." + std::to_string(i)), "status"), 0);
    ASSERT_EQ(JsonInt(c.Query("cam", conn), "n"), 1);
    c.Do("{\"cmd\":\"close\",\"conn\":" + std::to_string(conn) + "}", "");
  }
  ASSERT_EQ(JsonInt(c.Login(2, "guest", host.guest_password), "status"), 0);
  EXPECT_EQ(JsonInt(c.Open(f.asf, 2), "status"), 0);
  // The account's own listing from its latest address holds too.
  ASSERT_EQ(JsonInt(c.Login(3, kUser, kPassword, "127.0.2.100"), "status"), 0);
  EXPECT_EQ(JsonInt(c.Open(f.asf, 3), "status"), 0);
}

// A picture goes out a chunk at a time as it is read: six sessions that each read a 4 MiB
// picture and stay open hold no more heap than a small part of one, and every copy is whole.
TEST(VaultServer, PicturesStreamInChunksAndNoSessionKeepsOne) {
  Fixture& f = Files();
  const std::string huge = f.dir.File("huge.jpg");
  {
    std::string bytes(4u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
    WriteAll(huge, bytes);
  }
  const std::string md5 = CommandOutput("md5sum " + huge).substr(0, 32);
  Host host;
  host.List({huge});
  Server server(host);
  Client c(server.port);
  const std::size_t before = testing::HeapInUse();
  for (int conn = 1; conn <= 6; ++conn) {
    SCOPED_TRACE(conn);
    EXPECT_EQ(JsonInt(c.Login(conn), "status"), 0);
    EXPECT_EQ(JsonInt(c.Query("cam", conn), "n"), 1);
    EXPECT_EQ(JsonInt(c.Open(huge, conn), "status"), 0);
    const std::string pic =
        c.Do("{\"cmd\":\"read\",\"conn\":" + std::to_string(conn) + "}", "picture");
    EXPECT_EQ(JsonInt(pic, "size"), 4 << 20);
    EXPECT_EQ(JsonString(pic, "md5"), md5);
  }
  const std::size_t after = testing::HeapInUse();
  const long long grew = (long long)after - (long long)before;
  std::printf("heap in use after six 4 MiB pictures: %+lld KiB\n", grew / 1024);
  EXPECT_LT(grew, 3ll << 20);
  ::remove(huge.c_str());
}

// The service fails closed: no start without a callback or with a bind host that names no
// address, no callback taken away from a running service, and a listener left without one
// refuses every login.
TEST(VaultServer, WithoutItsHostsCallbackTheServiceRefuses) {
  VAULTSERVER_HANDLE handle = nullptr;
  EXPECT_EQ(VAULTSERVER_Start(0, nullptr, nullptr, &handle, "127.0.0.1", nullptr), ERR_PARAM);
  EXPECT_EQ(handle, nullptr);
  Host host;
  const auto callback = reinterpret_cast<VAULTSERVER_ServiceCallback>(&Host::Callback);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(VAULTSERVER_Start(0, callback, &host, &handle, "no-such-host.invalid", nullptr), ERR_FAIL);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(5000));
  EXPECT_EQ(handle, nullptr);

  Server server(host);
  EXPECT_EQ(VAULTSERVER_SetMsgCallback(server.handle, nullptr, nullptr), ERR_PARAM);
  u32 status = 0;
  int fd = SendLogin(server.port, kUser, "wrong", &status);
  EXPECT_EQ(status, kLoginRefused);
  CloseSocket(fd);
  fd = SendLogin(server.port, kUser, kPassword, &status);
  EXPECT_EQ(status, kLoginAccepted);  // the host still decides
  CloseSocket(fd);
  EXPECT_EQ(host.refused.load(), 1);
  EXPECT_EQ(host.logins.load(), 1);

  CRecordListener bare(SystemClock());
  ASSERT_EQ(bare.Start(0, testing::Loopback(), nullptr, nullptr), 0);
  fd = SendLogin(bare.port(), kUser, kPassword, &status);
  EXPECT_EQ(status, kLoginRefused);
  CloseSocket(fd);
  EXPECT_EQ(bare.session_count(), 0u);
  bare.Stop();
}

// Five refused logins from one address within 60 s: its connections are closed unanswered for
// 30 s, on the listener's clock.
TEST(VaultServer, RefusedLoginsBackOffTheAddress) {
  VirtualClock clock(1000);
  UseClockForTesting(&clock);
  Host host;
  Server server(host);
  UseClockForTesting(nullptr);
  u32 status = 0;
  auto refused = [&](int count) {
    for (int i = 0; i < count; ++i) {
      int fd = SendLogin(server.port, kUser, "bad", &status);
      EXPECT_EQ(status, kLoginRefused);
      CloseSocket(fd);
    }
  };
  refused(4);
  clock.Advance(60000);  // out of the window
  refused(5);
  int fd = SendLogin(server.port, kUser, kPassword, &status);
  EXPECT_EQ(status, 0xDEADu);  // closed unanswered
  CloseSocket(fd);
  clock.Advance(30000);
  fd = SendLogin(server.port, kUser, kPassword, &status);
  EXPECT_EQ(status, 0u);
  CloseSocket(fd);
}

// Wrong logins sent together from one address: only the limit's five reach the host, the rest
// are closed unanswered; once the block has passed, the right password logs in.
TEST(VaultServer, PipelinedWrongLoginsReachTheHostOnlyUpToTheLimit) {
  VirtualClock clock(1000);
  UseClockForTesting(&clock);
  Host host;
  Server server(host);
  UseClockForTesting(nullptr);
  const std::string login = LoginBytes(kUser, "bad");
  std::vector<int> fds;
  for (int i = 0; i < 9; ++i) {
    fds.push_back(ConnectTcp(testing::Loopback(), server.port, 0, 2000, nullptr));
    SendAll(fds.back(), login.data(), login.size(), nullptr);
  }
  int refused = 0, unanswered = 0;
  for (int& fd : fds) {
    PacketHeader reply{};
    if (RecvExact(fd, &reply, sizeof reply, nullptr, 5000) == int(sizeof reply)) {
      EXPECT_EQ(reply.status, kLoginRefused);
      ++refused;
    } else {
      ++unanswered;
    }
    CloseSocket(fd);
  }
  EXPECT_EQ(host.refused.load(), 5);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(unanswered, 4);
  clock.Advance(30000);
  u32 status = 1;
  int fd = SendLogin(server.port, kUser, kPassword, &status);
  EXPECT_EQ(status, kLoginAccepted);
  CloseSocket(fd);
}

// While the host takes its time over a login, whole logins wait in a queue of 64; those past it
// are refused at once rather than held without bound.
TEST(VaultServer, TheLoginQueueIsBounded) {
  static Event gate(Event::Reset::Manual);
  static std::atomic<int> held{0};
  gate.Reset();
  held = 0;
  struct Slow {
    static int Callback(void* listener, void* session, u32 command, const void* payload, u32 length,
                        void* user) {
      if (command == CMD_VAULT_LOGIN) {
        ++held;
        gate.Wait(120000);
      }
      return Host::Callback(listener, session, command, payload, length, user);
    }
  };
  // A connection the accept loop is slow to read is not closed for it here: what is counted is
  // the queue, not a loaded machine's pace.
  vx::testing::ScaledWaits unhurried{20.0};
  Host host;
  Server server(host, &Slow::Callback);
  const std::string login = LoginBytes(kUser, kPassword);
  std::vector<int> fds;
  for (int i = 0; i < 80; ++i) {
    // Beyond the listen backlog a connect waits for the accept loop: a loaded machine needs long.
    fds.push_back(ConnectTcp(testing::Loopback(), server.port, 0, 30000, nullptr));
    ASSERT_NE(fds.back(), kNoSocket);
    ASSERT_EQ(SendAll(fds.back(), login.data(), login.size(), nullptr), int(login.size()));
  }
  // One login is held by the host, the second worker waits for its verdict on the same address,
  // the queue takes 64: the rest are turned away while the host still holds the first, most
  // with a refusal, those the accept loop could not keep waiting closed unanswered.
  constexpr int kQueued = 64 + 2;
  std::vector<bool> answered(fds.size());
  int turned_away = 0, refused = 0;
  auto poll_answers = [&] {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      pollfd p{fds[i], POLLIN, 0};
      if (answered[i] || poll(&p, 1, 0) != 1) continue;
      answered[i] = true;
      ++turned_away;
      PacketHeader reply{};
      if (RecvExact(fds[i], &reply, sizeof reply, nullptr, 1000) == int(sizeof reply) &&
          reply.status == kLoginRefused)
        ++refused;
    }
    return turned_away >= 80 - kQueued;
  };
  // The refusals can come before the worker's first login reaches the host: wait for both.
  ASSERT_TRUE(vx::testing::WaitUntil([&] { return poll_answers() && held.load() >= 1; }, 60000))
      << turned_away << " turned away, " << held.load() << " held";
  EXPECT_EQ(held.load(), 1);
  poll_answers();
  // The queue is bounded. How many are refused and how many closed unanswered depends on pace:
  // the accept loop keeps at most 64 connections whose login has not come whole, so when it
  // accepts faster than it reads (ThreadSanitizer, a loaded machine) those past 64 are closed
  // before their login is read. So the bound is checked, not the exact count or kind.
  EXPECT_GE(turned_away, 80 - kQueued);
  std::printf("logins refused by the full queue: %d, closed unanswered: %d\n", refused,
              turned_away - refused);
  gate.Set();
  // Every login the queue took is served once the host lets go.
  ASSERT_TRUE(vx::testing::WaitUntil([&] { return host.logins.load() >= 80 - turned_away; }, 60000))
      << host.logins.load();
  u32 status = 1;
  int fd = kNoSocket;
  for (int i = 0; i < 100 && status != kLoginAccepted; ++i) {
    CloseSocket(fd);
    fd = SendLogin(server.port, kUser, kPassword, &status);
  }
  EXPECT_EQ(status, kLoginAccepted);
  CloseSocket(fd);
  for (int& f : fds) CloseSocket(f);
  server.Stop();
}

// At most 100 sessions; ended sessions are reaped, so 500 login-close cycles leave the
// descriptors where they were.
TEST(VaultServer, SessionCapAndReaping) {
  Host host;
  Server server(host);
  auto count_fds = [] {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (readdir(d)) ++n;
      closedir(d);
    }
    return n;
  };
  std::vector<int> fds;
  u32 status = 0;
  for (int i = 0; i < 100; ++i) {
    fds.push_back(SendLogin(server.port, kUser, kPassword, &status));
    ASSERT_EQ(status, 0u) << i;
  }
  int extra = SendLogin(server.port, kUser, kPassword, &status);
  EXPECT_EQ(status, kLoginRefused);
  CloseSocket(extra);
  for (int& fd : fds) CloseSocket(fd);
  auto listener = Listeners().Find(server.handle);
  ASSERT_TRUE(vx::testing::WaitUntil([&] { return listener->session_count() == 0; }, 10000));
  const int before = count_fds();
  // Each closed session is reaped before the next login: on a busy machine the service may
  // notice closes later than a client makes new logins, and the cap would then refuse one.
  for (int i = 0; i < 500; ++i) {
    int fd = SendLogin(server.port, kUser, kPassword, &status);
    ASSERT_EQ(status, 0u) << i;
    CloseSocket(fd);
    ASSERT_TRUE(vx::testing::WaitUntil([&] { return listener->session_count() == 0; }, 10000)) << i;
  }
  EXPECT_LE(count_fds(), before + 2);
  EXPECT_EQ(host.ended.load(), 600);
}

// Stop ends sessions (their host hears the end once); from the callback it is refused.
TEST(VaultServer, StopWithClientsAndFromTheCallback) {
  Host host;
  Server server(host);
  Client c(server.port);
  ASSERT_EQ(JsonInt(c.Login(1), "status"), 0);
  host.stop_on_message = true;
  c.Do("{\"cmd\":\"message\",\"code\":5,\"data\":\"0102\"}", "");
  for (int i = 0; i < 200 && host.messages < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 200 && host.stop_result == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host.stop_result.load(), -1);
  server.Stop();
  EXPECT_EQ(host.ended.load(), 1);
  EXPECT_FALSE(c.Do("{\"cmd\":\"expect\",\"wait_ms\":2000}", "closed").empty());
  EXPECT_EQ(VAULTSERVER_Stop(host.listener), -3);
}

// No byte of a password in what the library prints, nor in anything the peer gets back.
TEST(VaultServer, PasswordsAppearInNoTrace) {
  Host host;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  {
    Server server(host);
    Client c(server.port);
    c.Login(1, kUser, "wrong-Pa55");
    c.Login(2);
    c.Query("cam", 2);
  }
  const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find(kPassword), std::string::npos);
  EXPECT_EQ(out.find("wrong-Pa55"), std::string::npos);
}

// The recorder: fragments of the H.264 clip, as a device sends them.
std::vector<std::string> Fragments(const std::string& frame, u32 ts, bool key) {
  std::vector<std::string> out;
  for (u32 at = 0, index = 0; at < frame.size() || index == 0; at += kFragmentSize, ++index) {
    StreamPacketHeader h{};
    h.first_fragment = index == 0;
    h.data_length = u16(std::min<std::size_t>(kFragmentSize, frame.size() - at));
    h.fragment_index = index;
    h.frame.timestamp = ts;
    h.frame.video_length = i32(frame.size());
    h.frame.width = 176;
    h.frame.height = 144;
    h.frame.key_frame = key;
    out.push_back(std::string(reinterpret_cast<const char*>(&h), sizeof h) + frame.substr(at, h.data_length));
  }
  return out;
}

// A session stopped during a send to a client that does not read, and after it: the send is a
// failure, not the part that went, and what sends through it says so.
TEST(VaultSession, AStoppedSessionsSendIsAFailure) {
  CRecordListener listener(SystemClock());
  testing::LoopbackPair pair;
  auto session = std::make_unique<CRecordSession>(listener, pair.server, 0, 0, "user");
  pair.server = kNoSocket;
  ASSERT_TRUE(session->StartThread());
  const u8 word[4] = {1, 2, 3, 4};
  EXPECT_EQ(4, session->Send(word, sizeof word));
  std::vector<u8> payload(4u << 20, 7);  // far more than the socket buffers hold
  int result = 1;
  std::thread sender([&] {
    result = SendPacket(*session, CMD_VAULT_FILE, 0, 0, {{payload.data(), payload.size()}});
  });
  // The send has begun: the client has bytes.
  ASSERT_EQ(SocketWait::kReadable, WaitReadable(pair.client, 5000, nullptr));
  session->End();
  sender.join();
  EXPECT_LT(result, 0);
  EXPECT_NE(ERR_PARAM, result);
  EXPECT_EQ(-1, session->Send(word, sizeof word));
  EXPECT_LT(SendPacket(*session, CMD_VAULT_FILE, 0, 0, {Bytes(word)}), 0);
}

struct Cut {
  testing::TempFolder* dir;
  int n = 0;
  static int Callback(void*, VAULTSERVER_RECORDFILEENTRY* entry, const VAULTSERVER_FRAMEHEAD*, void* user) {
    auto* cut = static_cast<Cut*>(user);
    CopyText(entry->name, sizeof entry->name, cut->dir->File("part" + std::to_string(++cut->n) + ".asf").c_str());
    entry->new_file = 1;
    return 0;
  }
};

TEST(VaultRecorder, WritesFromTheFirstKeyFrameAndSwitchesFilesOnRequest) {
  Fixture& f = Files();
  VX_NEED_ORACLE(f.have_clip, "ffmpeg cannot make an H.264 clip here");
  testing::TempFolder dir("vault-rec");
  VEXA_AVFORMAT format{};
  format.video_fourcc = MakeFourCC('H', '2', '6', '4');
  format.width = 176;
  format.height = 144;
  void* rec = nullptr;
  EXPECT_EQ(VAULTSERVER_StartRecord(dir.File("x.asf").c_str(), 3, &format, nullptr, nullptr, &rec), -3);
  EXPECT_EQ(rec, nullptr);
  EXPECT_NE(VAULTSERVER_StartRecord(dir.File("no/such/folder/x.asf").c_str(), 1, &format, nullptr, nullptr, &rec), 0);
  EXPECT_EQ(rec, nullptr);

  // Type 2 on a ".asf" name writes .vxr; the entry has the final name and nothing yet.
  ASSERT_EQ(VAULTSERVER_StartRecord(dir.File("a.asf").c_str(), 2, &format, nullptr, nullptr, &rec), 0);
  VAULTSERVER_RECORDFILEENTRY entry{};
  ASSERT_EQ(VAULTSERVER_GetRecordInfo(rec, &entry), 0);
  EXPECT_EQ(std::string(entry.name), dir.File("a.vxr"));
  EXPECT_EQ(entry.size, 0u);
  // A stream that starts mid-frame: nothing before the next key frame's first fragment.
  auto mid = Fragments(f.units[0], 5000, true);
  ASSERT_GT(mid.size(), 1u);
  EXPECT_EQ(VAULTSERVER_SendOnePacket(rec, mid[1].data()), -1);
  for (const auto& p : Fragments(f.units[1], 5040, false)) EXPECT_EQ(VAULTSERVER_SendOnePacket(rec, p.data()), -1);
  ASSERT_EQ(VAULTSERVER_GetRecordInfo(rec, &entry), 0);
  EXPECT_EQ(entry.size, 0u);
  for (std::size_t i = 10; i < 20; ++i)
    for (const auto& p : Fragments(f.units[i], 5000 + 40 * u32(i), f.keys[i])) EXPECT_EQ(VAULTSERVER_SendOnePacket(rec, p.data()), 0);
  ASSERT_EQ(VAULTSERVER_GetRecordInfo(rec, &entry), 0);
  EXPECT_EQ(entry.duration, 9u * 40);
  EXPECT_EQ(VAULTSERVER_StopRecord(rec), 0);
  EXPECT_EQ(VAULTSERVER_StopRecord(rec), -3);
  struct stat st {};
  EXPECT_EQ(stat(dir.File("a.vxr").c_str(), &st), 0);

  // A new file for every frame: one ffprobe-readable file a frame.
  Cut cut{&dir};
  ASSERT_EQ(VAULTSERVER_StartRecord(dir.File("part0.asf").c_str(), 1, &format, nullptr, nullptr, &rec), 0);
  EXPECT_EQ(VAULTSERVER_SetBeforeFrameCallback(rec, &Cut::Callback, &cut), 0);
  // Key frames only: a new .asf file takes nothing before its first key frame.
  for (std::size_t i = 0; i < 30; i += 10)
    for (const auto& p : Fragments(f.units[i], 5000 + 40 * u32(i), f.keys[i])) EXPECT_EQ(VAULTSERVER_SendOnePacket(rec, p.data()), 0);
  EXPECT_EQ(VAULTSERVER_StopRecord(rec), 0);
  EXPECT_EQ(cut.n, 3);
  for (int i = 1; i <= 3; ++i) {
    int status = 0;
    const std::string frames = CommandOutput("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                              dir.File("part" + std::to_string(i) + ".asf"), &status);
    EXPECT_EQ(status, 0) << i;
    EXPECT_EQ(frames, "1\n") << i;
  }
}

TEST(VaultServerSdk, ExportsExactlyTheDocumentedNames) {
  EXPECT_EQ(testing::DefinedExports(VAULT_SERVER_SDK_PATH), testing::NamesInFile(VAULT_SERVER_EXPORTS));
  testing::LoadedLibrary lib(VAULT_SERVER_SDK_PATH);
  ASSERT_TRUE(lib.loaded());
  auto start = SDK_FN(lib, VAULTSERVER_Start);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start(0, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  auto info = SDK_FN(lib, VAULTSERVER_GetClientInfo);
  VAULTSERVER_CLIENTINFO ci{};
  EXPECT_EQ(info(reinterpret_cast<void*>(0x1234), &ci), -3);
}

}  // namespace
}  // namespace vx::vault
