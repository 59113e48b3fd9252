// The CGI client against the camera simulator, which knows the blocks from the parameter tables.
#include "oracle_tool.h"
#include "camcgi/cam_cgi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"
#include "sim_suite.h"
#include "net_testing.h"
#include "command_output.h"
#include "temp_folder.h"
#include "vx/socket.h"

namespace lumo {
namespace {

using vx::sim::PySimulator;

using vx::testing::Loopback;

// Gives each test its own client with the simulator's good credential. Tests steer the simulator
// with JSON commands and read back what it saw as named events.
class CamCgiTest : public vx::sim::SimulatorSuite<CamCgiTest> {
 public:
  static constexpr const char* kSimScript = "camera_sim.py";

 protected:
  void SetUp() override {
    SimulatorSuite::SetUp();
    // A fatal assertion only leaves the function it stands in, so the base's SetUp can fail and
    // still return here; sim_ must not be used then.
    if (HasFatalFailure()) return;
    // Sent without options so that the test starts from plain replies; the events are cleared
    // after it, so that the first one read belongs to the test.
    Http("");
    sim_->ClearEvents();
    cgi_ = std::make_unique<CCamCgi>(nullptr, Loopback(), sim_->Port());
    cgi_->MakeBasicAuth("admin", "secret");
  }
  // The block's bytes as the camera's tables give them: what a GET must read (served only), or
  // what a SET must have sent.
  std::string Pack(vx::u32 code, bool served_only = false) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(sim_->Steer("{\"cmd\": \"pack\", \"code\": " + std::to_string(code) +
                            ", \"served_only\": " + (served_only ? "true" : "false") + "}"));
    return vx::sim::FromHex(vx::sim::JsonText(sim_->NextEvent("pack"), "hex"));
  }
  // The seed picks the values, so filling again with another seed replaces what the camera held.
  void Fill(vx::u32 code, int seed) {
    sim_->Steer("{\"cmd\": \"fill\", \"code\": " + std::to_string(code) +
                 ", \"seed\": " + std::to_string(seed) + "}");
  }
  // The options are pasted behind the command, so they begin with a comma: ", \"status\": 401"
  // makes {"cmd": "http", "status": 401}.
  void Http(const std::string& options) { sim_->Steer("{\"cmd\": \"http\"" + options + "}"); }

  std::unique_ptr<CCamCgi> cgi_;
};

TEST_F(CamCgiTest, RequestTextByteForByte) {
  CamNetworkBlock net{};
  ASSERT_EQ(0, cgi_->Get(kCamNetwork, &net));
  const std::string event = sim_->NextEvent("http");
  // The request line ends in a space with no HTTP version, and the credential is the Base64 form
  // of admin:secret.
  EXPECT_EQ("GET /get_params.cgi \r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n",
            vx::sim::JsonText(event, "request"));
  CamDateTimeBlock dt{};
  // The space must arrive as %20; the zeroed rest of the block shows that zero fields are sent
  // too, not left out.
  std::strcpy(dt.ntp_svr, "a b");
  ASSERT_EQ(0, cgi_->Set(kCamDateTime, &dt));
  EXPECT_EQ("GET /set_datetime.cgi?ntp_svr=a%20b&tz=0&ntp_enable=0&now=0 \r\nAuthorization: Basic "
            "YWRtaW46c2VjcmV0\r\n\r\n",
            vx::sim::JsonText(sim_->NextEvent("http"), "request"));
}

// Every block read from the camera holds the bytes the camera's tables give, and every block
// written arrives as the same values.
TEST_F(CamCgiTest, BlocksBothWays) {
  struct Row {
    vx::u32 code;
    std::size_t size;
    bool settable;
  };
  // The rows marked false are only read. A new block needs its row here, with the struct's size,
  // to be compared with the camera's tables.
  const Row rows[] = {
      {kCamStatus, sizeof(CamStatusBlock), false},   {kCamAllParams, sizeof(CamAllParams), false},
      {kCamDateTime, sizeof(CamDateTimeBlock), true}, {kCamUsers, 8 * sizeof(CamUserEntry), true},
      {kCamDevices, 8 * sizeof(CamDeviceEntry), true}, {kCamNetwork, sizeof(CamNetworkBlock), true},
      {kCamWifi, sizeof(CamWifiBlock), true},          {kCamPppoe, sizeof(CamPppoeBlock), true},
      {kCamUpnp, sizeof(CamUpnpBlock), true},          {kCamDdns, sizeof(CamDdnsBlock), true},
      {kCamMail, sizeof(CamMailBlock), true},          {kCamFtp, sizeof(CamFtpBlock), true},
      {kCamAlarm, sizeof(CamAlarmBlock), true},        {kCamPtzMisc, sizeof(CamPtzMiscBlock), true},
      {kCamDecoder, sizeof(CamDecoderBlock), true},    {kCamImage, sizeof(CamImageBlock), false},
  };
  int seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.code));
    Fill(r.code, seed++);
    const std::string expected = Pack(r.code, true);
    // Catches a struct whose size differs from the camera's table before the Get writes into a
    // buffer of that size.
    ASSERT_EQ(r.size, expected.size());
    // Starts as zeros, so bytes that the Get leaves alone count as zero in the comparison.
    std::vector<char> block(r.size, 0);
    ASSERT_EQ(0, cgi_->Get(r.code, block.data()));
    EXPECT_EQ(expected, std::string(block.data(), block.size()));
    if (!r.settable) continue;
    // The camera holds other values now; the SET brings back the block's.
    Fill(r.code, seed++);
    // Drops the event of the Get above; otherwise the check after the Set would read that one.
    sim_->ClearEvents();
    ASSERT_EQ(0, cgi_->Set(r.code, block.data()));
    EXPECT_EQ("true", vx::sim::JsonText(sim_->NextEvent("http"), "template_ok"));
    // The full pack this time: a Set must deliver the whole block, not just the fields that a Get
    // serves.
    EXPECT_EQ(std::string(block.data(), block.size()), Pack(r.code));
  }
}

TEST_F(CamCgiTest, RepliesOfEveryShape) {
  // The silent row waits out the whole reply time twice, in the Get and in the Set, at 10 seconds
  // each as designed.
  vx::testing::ScaledWaits fast(0.3);
  struct Row {
    const char* options;
    int result;
    bool filled;
  };
  // The rows lead Request through the reader's ways to end: by Content-Length, by the close
  // (no_length), by the last chunk, by a refused or failed status, and by time-out. The
  // no_semicolon row is a good reply in which no values are found, so the result is 0 but the
  // block stays as it was.
  const Row rows[] = {
      {"", 0, true},
      {", \"split\": true", 0, true},
      {", \"upper\": true", 0, true},
      {", \"pad_kib\": 12", 0, true},
      {", \"no_length\": true", 0, true},
      {", \"no_length\": true, \"pad_kib\": 12", 0, true},
      {", \"chunked\": 5, \"split\": true", 0, true},
      {", \"chunked\": 1000, \"pad_kib\": 12", 0, true},
      {", \"no_semicolon\": true", 0, false},
      {", \"status\": 401", kCgiRefused, false},
      {", \"status\": 500", kCgiNoReply, false},
      {", \"silence\": true", kCgiNoReply, false},
  };
  Fill(kCamPtzMisc, 7);
  const std::string expected = Pack(kCamPtzMisc, true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    Http(r.options);
    CamPtzMiscBlock misc;
    // A pattern that is neither zero nor a likely value shows both an unfilled byte in the good
    // rows and a stray write in the others.
    std::memset(&misc, 0x77, sizeof misc);
    const CamPtzMiscBlock before = misc;
    EXPECT_EQ(r.result, cgi_->Get(kCamPtzMisc, &misc));
    if (r.filled) {
      EXPECT_EQ(expected, std::string(reinterpret_cast<char*>(&misc), sizeof misc));
    } else {
      EXPECT_EQ(0, std::memcmp(&before, &misc, sizeof misc));
    }
    CamDecoderBlock baud{2400};
    // A SET reads the status too; the shapes that carry no values are good replies to it.
    const int set_expected = r.result == 0 ? 0 : r.result;
    EXPECT_EQ(set_expected, cgi_->Set(kCamDecoder, &baud));
  }
  Http("");
  // A credential longer than the 63 characters of the 32-bit layout goes whole.
  const std::string user(40, 'u'), password(50, 'p');
  sim_->Steer("{\"cmd\": \"ctl\", \"user\": \"" + user + "\", \"password\": \"" + password + "\"}");
  cgi_->MakeBasicAuth(user.c_str(), password.c_str());
  CamDecoderBlock long_baud{};
  EXPECT_EQ(0, cgi_->Get(kCamDecoder, &long_baud));
  sim_->Steer("{\"cmd\": \"ctl\", \"user\": \"admin\", \"password\": \"secret\"}");
  cgi_->MakeBasicAuth("admin", "wrong");
  // The 1 must survive: a refused Get may not touch the caller's block.
  CamDecoderBlock baud{1};
  EXPECT_EQ(kCgiRefused, cgi_->Get(kCamDecoder, &baud));
  EXPECT_EQ(1, baud.baud);
}

TEST_F(CamCgiTest, ConnectFailuresAndCodesThatCannotBeSet) {
  // A port nobody listens on.
  const vx::u16 dead_port = vx::testing::ReservedPort();
  CCamCgi nowhere(nullptr, Loopback(), dead_port);
  CamImageBlock image{};
  EXPECT_EQ(kCgiConnectFailed, nowhere.Get(kCamImage, &image));
  // A code that can be set and needs no block reports the failed connection in the same way as a
  // Get.
  EXPECT_EQ(kCgiConnectFailed, nowhere.Set(kCamReboot, nullptr));
  // Unknown codes connect first, as designed, then give -2.
  EXPECT_EQ(kCgiConnectFailed, nowhere.Set(kCamImage, &image));
  EXPECT_EQ(kCgiBadCode, cgi_->Set(kCamImage, &image));
  EXPECT_EQ(kCgiBadCode, cgi_->Set(0x1064, &image));
  // The two bad codes connected and closed without asking anything, so no request may turn up
  // while this waits.
  EXPECT_EQ("", sim_->NextEvent("http", 300));
}

TEST_F(CamCgiTest, CommandsAliasAndPresets) {
  struct Row {
    vx::u32 code;
    const char* line;
  };
  // These codes carry no values, so a null block is enough; kCamRoot asks for the bare "/".
  for (Row r : {Row{kCamRoot, "GET / "}, Row{kCamReboot, "GET /reboot.cgi "},
                Row{kCamRestoreFactory, "GET /restore_factory.cgi "},
                Row{kCamWifiScan, "GET /wifi_scan.cgi "}}) {
    EXPECT_EQ(0, cgi_->Set(r.code, nullptr));
    EXPECT_EQ(r.line, vx::sim::JsonText(sim_->NextEvent("http"), "line"));
  }
  CamAliasBlock alias{};
  // The two bytes are one Chinese character in GBK. The camera must get it as UTF-8, e4 b8 ad,
  // while the caller's block keeps its GBK bytes.
  std::strcpy(alias.alias, "\xd6\xd0");
  ASSERT_EQ(0, cgi_->Set(kCamAlias, &alias));
  EXPECT_EQ("e4b8ad", vx::sim::JsonText(sim_->NextEvent("http"), "alias_bytes"));
  EXPECT_STREQ("\xd6\xd0", alias.alias);

  // Set turns command 31 with 5 into 39 before it builds the query; the check on ptz.command below
  // proves that the new value is also written back.
  CamPtzCommand ptz{31, 5};
  ASSERT_EQ(0, cgi_->Set(kCamPtzCommand, &ptz));
  EXPECT_EQ("GET /decoder_control.cgi?command=39 ",
            vx::sim::JsonText(sim_->NextEvent("http"), "line"));
  EXPECT_EQ(39u, ptz.command);
  // A negative value must go out with its sign, not as a large unsigned number.
  CamControlBlock control{5, -3};
  ASSERT_EQ(0, cgi_->Set(kCamControl, &control));
  EXPECT_EQ("GET /camera_control.cgi?param=5&value=-3 ",
            vx::sim::JsonText(sim_->NextEvent("http"), "line"));

  // Puts the alias straight into the simulator, so the read below does not depend on a Set.
  sim_->Steer("{\"cmd\": \"store\", \"values\": {\"alias\": \"Gate\"}}");
  CamStatusBlock status{};
  ASSERT_EQ(0, cgi_->Get(kCamStatus, &status));
  EXPECT_STREQ("Gate", status.alias);
}

TEST_F(CamCgiTest, WifiScanResult) {
  // The third access point has no security value; it must be left out, not reported with a made-up
  // one.
  sim_->Steer(
      "{\"cmd\": \"wifi\", \"aps\": [{\"bssid\": \"00:11:22:33:44:55\", \"ssid\": \"home\", "
      "\"mode\": 0, \"security\": 4}, {\"bssid\": \"66:77:88:99:aa:bb\", \"ssid\": \"shop\", "
      "\"mode\": 1, \"security\": 0}, {\"bssid\": \"cc\", \"ssid\": \"gap\", \"mode\": 0}]}");
  struct Seen {
    std::vector<std::string> lines;
  } seen;
  // Captures nothing, so that it can serve as a plain function; the list it fills comes in through
  // user.
  auto callback = [](void* camera, const char* bssid, const char* ssid, vx::u32 mode,
                     vx::u32 security, void* user) {
    static_cast<Seen*>(user)->lines.push_back(std::string(bssid) + "|" + ssid + "|" +
                                              std::to_string(mode) + "|" +
                                              std::to_string(security));
  };
  ASSERT_EQ(0, cgi_->WifiScanResult(callback, &seen));
  EXPECT_EQ((std::vector<std::string>{"00:11:22:33:44:55|home|0|4", "66:77:88:99:aa:bb|shop|1|0"}),
            seen.lines);
  EXPECT_EQ("GET /get_wifi_scan_result.cgi ", vx::sim::JsonText(sim_->NextEvent("http"), "line"));
}


// What an upload reported, in order.
struct Progress {
  // Guards calls: the callback adds to it on the upload thread while the test reads it on its own.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CamUpgradeProgress> calls;
  // The returned function keeps a pointer to this object, so the object must stay alive until the
  // last call is over.
  CamUpgradeCallback Callback() {
    return [this](const CamUpgradeProgress& p) {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(p);
      // Notified with the mutex still held: the waiting test cannot go on, and destroy this
      // object, before the notice is through.
      changed.notify_all();
    };
  }
  // Waits for the call with a result or with 100 percent: the last one.
  bool WaitForEnd(int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before the first wait, so an upload that has already ended is not
    // missed. Calls before the last have result 0 and less than 100 percent, so they cannot end it
    // early.
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return !calls.empty() && (calls.back().result != 0 || calls.back().percent == 100);
    });
  }
};

std::string Bytes(std::size_t n, int seed) {
  std::string out(n, '\0');
  // Each byte is 31 above the one before, modulo 256, so every value turns up but CR is never
  // followed by LF: the data cannot hold the boundary text.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 31 + seed) % 256);
  return out;
}

void WriteFile(const std::string& path, const std::string& data) {
  // The temporary stream closes at the end of this statement, so the file is complete before an
  // upload opens it.
  std::ofstream(path, std::ios::binary) << data;
}

std::string Hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned, since a negative char would give an index outside the digits: byte e4
  // becomes 'e' and '4'.
  for (unsigned char c : data) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// The one part the email parser found, as "name|filename|type|hex"; "" unless exactly one.
std::string OnePart(const std::string& summary) {
  const std::string parts = vx::sim::JsonText(summary, "parts");
  // The first and the last "filename" must be the same one; a second part in the body would make
  // them differ.
  if (parts.find("\"filename\"") == std::string::npos ||
      parts.find("\"filename\"") != parts.rfind("\"filename\""))
    return "";
  return vx::sim::JsonString(parts, "name") + "|" + vx::sim::JsonString(parts, "filename") + "|" +
         vx::sim::JsonString(parts, "type") + "|" + vx::sim::JsonString(parts, "hex");
}

constexpr std::size_t kPartOverhead = 146;  // part head and tail

TEST_F(CamCgiTest, UploadHeaderPartPiecesAndStatus) {
  vx::testing::TempFolder dir;
  const std::string file = Bytes(2500, 1);
  WriteFile(dir.File("fw.bin"), file);
  Progress progress;
  ASSERT_EQ(0, cgi_->StartUpgrade(kCamUploadFirmware, dir.File("fw.bin").c_str(), progress.Callback()));
  ASSERT_TRUE(progress.WaitForEnd());
  const std::size_t body = 2500 + kPartOverhead;
  const std::string event = sim_->NextEvent("http");
  EXPECT_EQ("POST /upgrade_firmware.cgi? HTTP/1.1\r\nContent-Length: " + std::to_string(body) +
                "\r\nContent-Type: multipart/form-data; boundary=----ipcamera\r\n"
                "Authorization: Basic YWRtaW46c2VjcmV0\r\n\r\n",
            vx::sim::JsonText(event, "request"));
  const std::string upload = sim_->NextEvent("upload");
  EXPECT_EQ("true", vx::sim::JsonText(upload, "auth_ok"));
  EXPECT_EQ(static_cast<long long>(body), vx::sim::JsonInt(upload, "received"));
  EXPECT_EQ("file|upgrade.bin|application/x-macbinary|" + Hex(file), OnePart(upload));
  std::lock_guard<std::mutex> lock(progress.mutex);
  ASSERT_EQ(3u, progress.calls.size());
  // The body of 2646 bytes goes out as 1024, 1024 and 598, which gives 38, 77 and 100. The 100
  // comes only once, together with the camera's answer.
  const vx::u32 expected[] = {static_cast<vx::u32>(1024 * 100 / body),
                              static_cast<vx::u32>(2048 * 100 / body), 100};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0u, progress.calls[i].kind);
    EXPECT_EQ(expected[i], progress.calls[i].percent);
    EXPECT_EQ(0, progress.calls[i].result);
  }
  // Needs no waiting: the flag is cleared before the last notice, and WaitForEnd has seen that
  // notice.
  EXPECT_FALSE(cgi_->UploadRunning());
}

TEST_F(CamCgiTest, UploadResultsAndRefusals) {
  vx::testing::TempFolder dir;
  WriteFile(dir.File("web.bin"), Bytes(30000, 2));
  WriteFile(dir.File("cut.bin"), "abc\r\n------ipcamera--\r\nrest");
  // One upload per camera while one runs; web pages go to their own page.
  Progress first;
  // The body of 30146 bytes takes 30 pieces with a pause of 10 ms between them, roughly 0.3
  // seconds in all, so the second start below finds this one still running.
  ASSERT_EQ(0, cgi_->StartUpgrade(kCamUploadWebPages, dir.File("web.bin").c_str(), first.Callback()));
  Progress second;
  EXPECT_EQ(kCgiUploadRunning, cgi_->StartUpgrade(0, dir.File("web.bin").c_str(), second.Callback()));
  ASSERT_TRUE(first.WaitForEnd());
  EXPECT_EQ("upgrade_htmls.cgi", vx::sim::JsonString(sim_->NextEvent("upload"), "page"));
  EXPECT_EQ(0, first.calls.back().result);
  // A refused start tells the caller by its return value alone; its callback is not called.
  EXPECT_TRUE(second.calls.empty());

  // Kinds other than firmware and web pages are turned down before a thread is started.
  EXPECT_EQ(kCgiBadCode, cgi_->StartUpgrade(2, dir.File("web.bin").c_str(), nullptr));
  struct Row {
    const char* file;
    const char* password;
    int result;
    vx::u32 percent;
  };
  const Row rows[] = {
      {"web.bin", "wrong", kCgiRefused, 100},  // the camera's 401 in the last call
      {"cut.bin", "secret", kCgiBadFile, 0},   // would end the part early
      {"none.bin", "secret", kCgiBadFile, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    cgi_->MakeBasicAuth("admin", row.password);
    sim_->ClearEvents();
    Progress p;
    // Returns 0 for the bad files too: the file is opened on the upload thread, so its error comes
    // in the notice. The next row can start at once, because StartUpgrade joins the thread that is
    // ending.
    ASSERT_EQ(0, cgi_->StartUpgrade(0, dir.File(row.file).c_str(), p.Callback()));
    ASSERT_TRUE(p.WaitForEnd());
    EXPECT_EQ(row.result, p.calls.back().result);
    EXPECT_EQ(row.percent, p.calls.back().percent);
    // The file is checked before anything is sent, so there is no progress call ahead of the one
    // with the error.
    if (row.result == kCgiBadFile) { EXPECT_EQ(1u, p.calls.size()); }
    if (row.result == kCgiBadFile) { EXPECT_EQ("", sim_->NextEvent("http", 200)); }  // nothing sent
  }
  cgi_->MakeBasicAuth("admin", "secret");
  Http(", \"status\": 500");
  // The whole file is sent, but a status other than 200 or 401 must not pass for a finished
  // restore.
  EXPECT_EQ(kCgiNoReply, cgi_->Restore(dir.File("web.bin").c_str()));
}

TEST_F(CamCgiTest, BackupWholeAndRestore) {
  Http(", \"backup_bytes\": 12288");
  const vx::u8* data = nullptr;
  vx::u32 length = 0;
  ASSERT_EQ(0, cgi_->Backup(&data, &length));
  ASSERT_EQ(12288u, length);
  std::string expected(12288, '\0');
  // The simulator's pattern: it starts with a zero byte and repeats every 251 bytes, so a copy
  // that stops at a zero, or loses a block of a round size, does not match.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i * 7 % 251);
  EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(data), length));
  EXPECT_EQ("GET /backup_params.cgi ", vx::sim::JsonText(sim_->NextEvent("http"), "line"));

  vx::testing::TempFolder dir;
  WriteFile(dir.File("params.bin"), expected);
  // Restore returns only after the camera's answer, so unlike the upgrades it needs no callback to
  // wait for.
  ASSERT_EQ(0, cgi_->Restore(dir.File("params.bin").c_str()));
  const std::string upload = sim_->NextEvent("upload");
  EXPECT_EQ("restore_params.cgi", vx::sim::JsonString(upload, "page"));
  EXPECT_EQ("file|upgrade.bin|application/x-macbinary|" + Hex(expected), OnePart(upload));
  EXPECT_EQ(kCgiBadFile, cgi_->Restore(dir.File("missing.bin").c_str()));
  cgi_->MakeBasicAuth("admin", "wrong");
  // The new credential counts from the next call, since Post copies it afresh each time.
  EXPECT_EQ(kCgiRefused, cgi_->Restore(dir.File("params.bin").c_str()));
}

// The backup's data are the caller's until its next backup: parameter requests on other threads
// (a relay session asking the same camera) while it writes them out leave them whole.
TEST_F(CamCgiTest, ABackupIsNotTornByRequestsOnOtherThreads) {
  // More than the 16384 bytes that Request takes in one receive, so the reply is put together from
  // several.
  Http(", \"backup_bytes\": 30000");
  std::string expected(30000, '\0');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i * 7 % 251);
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::thread asker([&] {
    while (!stop.load()) {
      // Goes through the same client, so each of these requests refills the reply buffer that the
      // backup was copied from.
      CamNetworkBlock net{};
      EXPECT_EQ(0, cgi_->Get(kCamNetwork, &net));
      asked.fetch_add(1);
    }
  });
  int torn = 0;
  for (int i = 0; i < 40; ++i) {
    const vx::u8* data = nullptr;
    vx::u32 length = 0;
    ASSERT_EQ(0, cgi_->Backup(&data, &length));
    // At least one request of the other thread ends between the backup and its use.
    const int before = asked.load();
    while (asked.load() < before + 2) std::this_thread::yield();
    // Two counts are awaited, not one: the first may belong to a request that ended before the
    // backup but was not yet counted. The second began after the backup.
    if (std::string(reinterpret_cast<const char*>(data), length) != expected) ++torn;
  }
  stop = true;
  // The thread uses this function's variables by reference, so it must end before they go.
  asker.join();
  EXPECT_EQ(torn, 0);
}

// A real web server takes the uploads: busybox httpd runs a CGI that saves what the email parser
// finds in the body (it checks the Basic credential itself too).
TEST(CamCgiWebServer, UploadAndRestoreThroughBusybox) {
  VX_NEED_ORACLE(!vx::testing::CommandOutput("command -v busybox").empty(), "no busybox");
  vx::testing::TempFolder dir;
  // The first line has the server run .cgi files with Python; the second demands admin:secret for
  // every path.
  std::ofstream(dir.File("httpd.conf")) << "*.cgi:" << vx::sim::PythonInterpreter() << "\n/:admin:secret\n";
  // One script stands under both page names, and saves what it received as the page's name plus
  // ".json" in the same folder.
  for (const char* page : {"upgrade_firmware.cgi", "restore_params.cgi"})
    ASSERT_EQ(0, symlink(vx::sim::ToolPath("upload_cgi.py").c_str(), dir.File(page).c_str()));
  const vx::u16 port = vx::testing::ReservedPort();
  const std::string command = "busybox httpd -f -p 127.0.0.1:" + std::to_string(port) + " -h " +
                              dir.Path() + " -c " + dir.File("httpd.conf");
  // The exec puts busybox in place of the background shell, and -f keeps it from forking away, so
  // the number echoed is the server's own process.
  FILE* server = popen(("exec " + command + " & echo $!").c_str(), "r");
  ASSERT_NE(nullptr, server);
  int pid = 0;
  ASSERT_EQ(1, std::fscanf(server, "%d", &pid));
  // Waits only for the shell, which is done after the echo; the server runs on.
  pclose(server);
  struct Kill {
    int pid;
    // Stops the server on every way out, a failed assertion included. Declared after dir, it runs
    // before the folder is removed.
    ~Kill() { kill(pid, SIGTERM); }
  } killer{pid};
  // The server needs a moment to listen: up to 200 tries, 10 ms apart, and the first connection
  // that succeeds ends the loop.
  for (int i = 0; i < 200; ++i) {
    int fd = vx::ConnectTcp(Loopback(), port, 0, 100, nullptr);
    if (fd >= 0) {
      vx::CloseSocket(fd);
      break;
    }
    usleep(10000);
  }
  CCamCgi cgi(nullptr, Loopback(), port);
  cgi.MakeBasicAuth("admin", "secret");
  const std::string file = Bytes(2500, 3);
  WriteFile(dir.File("fw.bin"), file);
  Progress progress;
  ASSERT_EQ(0, cgi.StartUpgrade(0, dir.File("fw.bin").c_str(), progress.Callback()));
  // The saved file is read only after this, when the server has answered the upload.
  ASSERT_TRUE(progress.WaitForEnd());
  EXPECT_EQ(0, progress.calls.back().result);
  EXPECT_EQ(100u, progress.calls.back().percent);
  auto saved = [&](const char* page) {
    std::ifstream in(dir.File(std::string(page) + ".json"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string upgrade = saved("upgrade_firmware.cgi");
  EXPECT_EQ("POST", vx::sim::JsonString(upgrade, "method"));
  EXPECT_EQ("file|upgrade.bin|application/x-macbinary|" + Hex(file), OnePart(upgrade));
  ASSERT_EQ(0, cgi.Restore(dir.File("fw.bin").c_str()));
  EXPECT_EQ("file|upgrade.bin|application/x-macbinary|" + Hex(file), OnePart(saved("restore_params.cgi")));
  cgi.MakeBasicAuth("admin", "wrong");
  // Here the refusal comes from the web server's own check against its configuration, not from the
  // simulator.
  EXPECT_EQ(kCgiRefused, cgi.Restore(dir.File("fw.bin").c_str()));
}

}  // namespace
}  // namespace lumo
