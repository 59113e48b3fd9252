// The record-server adapter against the record server simulator, over the record client
// library loaded at run time: the query's bytes, rows, a download, a playback, the credential
// code page and the time records refused before any connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "oracle_tool.h"
#include "command_output.h"
#include "devices/vault_device.h"
#include "devsim_support.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "test_device.h"
#include "net_testing.h"
#include "vx/code_page.h"
#include "vx/socket.h"

namespace devices {
namespace {

using testing::Eventually;
using testing::RecordingHost;
using vx::sim::PySimulator;

// These tests drive a CVaultDevice against a record server simulator started for each test. The
// fixture encodes a short clip, has the simulator list it as one recording and builds a device
// that is not yet logged in. Each test logs in, starts an operation, polls until it ends and then
// compares the device's answers with the events the simulator logged. Rows come in through a
// callback into a locked collector whose address travels as the user value, so it has to outlive
// the search. The last two tests need no server: they check the export names and the bytes of a
// query.
struct Rows {
  std::mutex mutex;
  struct Row {
    int channel;
    std::string name;
    u32 size, duration;
    std::vector<u16> time;
    std::uintptr_t user;
  };
  std::vector<Row> rows;
  // Static, so that it fits a plain function pointer; the collector is found again through the
  // user value. The start time is read as eight 16-bit words, year first, so the pointer must lead
  // to at least 16 bytes. The words are copied because the test looks at them after the callback
  // has returned.
  static void Callback(std::uintptr_t, int channel, const char* name, u32 size, u32 duration,
                       const void* start, std::uintptr_t user) {
    auto* self = reinterpret_cast<Rows*>(user);
    const auto* t = static_cast<const u16*>(start);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->rows.push_back({channel, name, size, duration, std::vector<u16>(t, t + 8), user});
  }
  // Takes the same lock as the callback, so a count never reads the vector while a row is being
  // added.
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return rows.size();
  }
};

// The member order matters. Members are destroyed from the last to the first, so the device goes
// before the host it was given, and the simulator goes last, after everything that may still talk
// to it.
class VaultDevice : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use the binding and
  // the device without checking them again.
  void SetUp() override {
    ASSERT_TRUE(sim.running());
    binding = BindVaultClient(VX_VAULT_SDK_PATH);
    ASSERT_NE(binding, nullptr);
    clip = dir.File("clip.h264");
    // Starts as a failure, so the clip counts as made only if the command reports status 0.
    int status = 1;
    // One second of video: 25 frames at 25 per second, a key frame at least every 10 frames and no
    // B-frames, so decode order is display order. The path goes into the command unquoted and must
    // hold no spaces.
    vx::testing::CommandOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=25 "
                               "-frames 25 -c:v libx264 -pix_fmt yuv420p -g 10 -bf 0 "
                               "-x264-params aud=1 -f h264 " + clip + " 2>&1", &status);
    VX_NEED_ORACLE(status == 0, "ffmpeg with libx264 is needed");
    // The catalogue has one recording made of one clip with its width and height. The path is
    // pasted into the JSON as it stands, so a quote or a backslash in it would break the command.
    ASSERT_TRUE(sim.Steer(R"({"cmd":"catalogue","files":[{"name":"/rec/Gate/ch01/10-30-00.asf","clips":[[")" +
                          clip + R"(",176,144]]}]})"));
    device = std::make_unique<CVaultDevice>(*binding, host, u"Gate", u"127.0.0.1",
                                            u16(sim.Port()), false);
  }
  // The log is searched for the exact text of the pair, such as "event":"login" with no space
  // after the colon. The result covers the whole log since the simulator started, so counts grow
  // through a test.
  std::vector<std::string> Events(const std::string& event) {
    return sim.LogWith({"\"event\":\"" + event + "\""});
  }
  PySimulator sim{"vault_sim.py", {"--serve"}};
  vx::testing::TempFolder dir{"vault_device"};
  std::string clip;
  RecordingHost host{vx::SystemClock()};
  const VaultClientBinding* binding = nullptr;
  std::unique_ptr<CVaultDevice> device;
};

TEST_F(VaultDevice, SearchSendsTheQueryAndRowsCarryTheDurationInMs) {
  // The login leaves no standing connection behind: right after it succeeds IsOpen is still 0 and
  // there is no handle. Each later operation connects for itself.
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  EXPECT_EQ(device->IsOpen(), 0);
  EXPECT_EQ(device->GetHandle(), nullptr);
  const u32 from[5] = {2009, 3, 1, 10, 30}, to[5] = {2009, 3, 1, 23, 59};
  Rows rows;
  VEXANET_HANDLE find = nullptr;
  // The call only starts the search; a result of 0 does not mean that rows have come. Channel 2
  // and kind 0 are looked for again in the logged query below.
  ASSERT_EQ(device->ServerFindFile(2, 0, 255, from, to, &Rows::Callback,
                                   reinterpret_cast<std::uintptr_t>(&rows), &find),
            0);
  int state = 0;
  // State 1 means finished. Looking at the rows before that could find none yet.
  ASSERT_TRUE(Eventually([&] { return device->GetFindFileState(find, &state) == 0 && state == 1; },
                         10000));
  const auto queries = Events("query");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(vx::sim::JsonString(queries[0], "device"), "Gate");
  EXPECT_EQ(vx::sim::JsonInt(queries[0], "channel"), 2);
  EXPECT_EQ(vx::sim::JsonInt(queries[0], "value"), 0);
  EXPECT_EQ(vx::sim::JsonText(queries[0], "start"), "[2009,3,1,10,30]");
  EXPECT_EQ(vx::sim::JsonText(queries[0], "end"), "[2009,3,1,23,59]");
  ASSERT_EQ(rows.Count(), 1u);
  // The encoded size depends on the encoder, so the expected size is taken from what the simulator
  // logged about its catalogue and not written here as a number.
  const std::string catalogue = sim.LogWith({"\"catalogue\""}).at(0);
  EXPECT_EQ(rows.rows[0].name, "/rec/Gate/ch01/10-30-00.asf");
  EXPECT_EQ(rows.rows[0].duration, u32(vx::sim::JsonInt(catalogue, "duration")));
  // There are 24 gaps between 25 frames, and 24 * 40 = 960; the last frame adds no time of its
  // own.
  EXPECT_EQ(rows.rows[0].duration, 960u);  // 25 frames 40 ms apart
  EXPECT_EQ(rows.rows[0].size, u32(vx::sim::JsonInt(catalogue, "size")));
  // The year is the one the server put in its row, not the 2009 that was asked for, so the adapter
  // passes the row's time on and does not fill it from the query.
  EXPECT_EQ(rows.rows[0].time[0], 2026);
  // Closed while the collector still exists, because the search holds its address.
  EXPECT_EQ(device->CloseFindFile(find), 0);
}

// The login reaches the server: a refused password, or no server at all, is no login.
TEST_F(VaultDevice, ALoginIsTriedAtTheServerAndItsRefusalKept) {
  EXPECT_NE(device->Login(u"admin", u"wrong"), 0);
  EXPECT_FALSE(device->LoggedIn());
  auto logins = Events("login");
  // One logged attempt shows that the refusal came from the server and was not decided in the
  // client.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(vx::sim::JsonText(logins[0], "accepted"), "false");
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  EXPECT_TRUE(device->LoggedIn());
  logins = Events("login");
  // Two, because the refused attempt is still in the log; the new one is the last.
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(vx::sim::JsonText(logins[1], "accepted"), "true");

  // Nothing listens on the port: the login fails, the device stays logged out.
  const u16 closed_port = vx::testing::ReservedPort();
  // A second device with its own port, sharing the binding and the host. The fixture's device
  // stays logged in and is not touched.
  CVaultDevice nowhere(*binding, host, u"Gate", u"127.0.0.1", closed_port, false);
  EXPECT_NE(nowhere.Login(u"admin", u"secret"), 0);
  EXPECT_FALSE(nowhere.LoggedIn());
}

TEST_F(VaultDevice, TimeRecordsTheQueryCannotCarryGiveMinusTwoBeforeAnyConnection) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  // Taken after the login as the base line, so the test need not know how many connections a login
  // makes.
  const std::size_t connections = Events("connected").size();  // the login's
  const u32 good[5] = {2009, 3, 1, 10, 30};
  struct Case {
    u32 t[5];
  };
  // Each case breaks one field: month 13 and 0, a year above 65535 that would not fit the query's
  // 16 bits (70000 would narrow to 4464), day 32 and 0, hour 24 and minute 60.
  for (Case c : {Case{{2009, 13, 1, 10, 30}}, Case{{2009, 0, 1, 10, 30}}, Case{{70000, 3, 1, 0, 0}},
                 Case{{2009, 3, 32, 0, 0}}, Case{{2009, 3, 0, 0, 0}}, Case{{2009, 3, 1, 24, 0}},
                 Case{{2009, 3, 1, 0, 60}}}) {
    VEXANET_HANDLE find = nullptr;
    // Every bad time is tried once as the start and once as the end, beside a good one, so a check
    // on only one side would show.
    EXPECT_EQ(device->ServerFindFile(0, 0, 255, c.t, good, nullptr, 0, &find), -2);
    EXPECT_EQ(device->ServerFindFile(0, 0, 255, good, c.t, nullptr, 0, &find), -2);
  }
  VEXANET_HANDLE find = nullptr;
  EXPECT_EQ(device->ServerFindFile(0, 0, 255, nullptr, good, nullptr, 0, &find), -2);
  // That nothing happens cannot be polled for. The pause gives a connection made in the background
  // time to reach the log before the count.
  vx::SleepMs(100);
  EXPECT_EQ(Events("connected").size(), connections);
}

TEST_F(VaultDevice, ADownloadFfprobeReadsAndAPlaybackOnARecordingPresenter) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  VEXANET_HANDLE download = nullptr;
  const std::string local = dir.File("got.asf");
  DownloadValues values;
  values.type = 1;
  ASSERT_EQ(device->DownloadByName("/rec/Gate/ch01/10-30-00.asf", local.c_str(), values, 0,
                                   &download),
            0);
  int progress = 0;
  // The wait ends on an error as well as on -1, the value for a finished download, so a failure
  // does not use up the ten seconds. The check that follows tells the two apart.
  ASSERT_TRUE(Eventually([&] {
    return device->GetDownloadProgress(download, &progress) != 0 || progress == -1;
  }, 10000));
  EXPECT_EQ(progress, -1);
  // Stopping lets the writer finish the file, so it has to come before ffprobe reads it.
  EXPECT_EQ(device->StopDownloadFile(download), 0);
  int status = 1;
  // With -count_frames ffprobe decodes the stream and counts what it gets, so the number does not
  // rest on the file's header. Error text is merged into the output and shows up in the failure
  // message.
  const std::string frames = vx::testing::CommandOutput(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 " + local + " 2>&1", &status);
  EXPECT_EQ(status, 0) << frames;
  EXPECT_EQ(std::atoi(frames.c_str()), 25) << frames;

  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window{presenter};
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(device->PlayFileByName("/rec/Gate/ch01/10-30-00.asf", 1, window.id(), 0, &play), 0);
  ASSERT_EQ(device->PlayFileSetMsgHWnd(play, 0x7EC, window.id()), 0);
  ASSERT_EQ(device->ControlPlayFile(play, 1, 0, nullptr), 0);
  // More than five pictures are enough to show that playback runs; this test does not wait for the
  // end.
  ASSERT_TRUE(Eventually([&] { return presenter->PresentCount() > 5; }, 10000));
  EXPECT_EQ(presenter->LastFrame().width, 176);
  EXPECT_EQ(device->ClosePlayFile(play), 0);
  // What the record server cannot do.
  EXPECT_EQ(device->DownloadSetName(download, "n"), -1);
  // Both handles are closed by now. The -1 is a fixed answer given without a library call, so it
  // does not depend on the handle.
  EXPECT_EQ(device->PlayFileSetName(play, "n"), -1);
  EXPECT_EQ(device->OpenChannel(0, 0), -1);
  EXPECT_EQ(device->TalkOpen(), -1);
  EXPECT_EQ(device->GetDeviceKind(), -1);
}

TEST_F(VaultDevice, ACjkUserArrivesAsTheSameBytesForSearchDownloadAndPlay) {
  const std::u16string user = u"\u7ba1\u7406\u5458";  // three CJK characters
  const std::string cp936 = vx::EncodeText(user, 936).value();
  std::string hex;
  // The bytes go through unsigned char, as a signed one from 0x80 up would give a negative index.
  // Byte 0xB9 becomes "b9".
  for (unsigned char c : cp936) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // The server knows the user by the name's bytes (its log reads them one to a character).
  std::string latin1;
  for (unsigned char c : cp936) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
    latin1 += escaped;
  }
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","users":{")" + latin1 + R"(":"pw"}})"));
  ASSERT_EQ(device->Login(user, u"pw"), 0);
  const u32 day[5] = {2026, 3, 14, 0, 0}, end[5] = {2026, 3, 14, 23, 59};
  VEXANET_HANDLE handle = nullptr;
  // The results of these calls are ignored on purpose; only the login that each of them makes is
  // of interest. Each handle is closed before the variable is used again.
  device->ServerFindFile(0, 0, 255, day, end, nullptr, 0, &handle);
  device->CloseFindFile(handle);
  device->DownloadByName("/rec/Gate/ch01/10-30-00.asf", dir.File("x.asf").c_str(), {}, 0, &handle);
  device->StopDownloadFile(handle);
  device->PlayFileByName("/rec/Gate/ch01/10-30-00.asf", 0, 0, 0, &handle);
  device->ClosePlayFile(handle);
  // Four logins: the one from Login, then one each for the search, the download and the playback.
  // They may reach the log late, hence the wait.
  ASSERT_TRUE(Eventually([&] { return Events("login").size() >= 4; }, 10000));
  for (const std::string& login : Events("login")) EXPECT_EQ(vx::sim::JsonString(login, "user_hex"), hex);
}

}  // namespace
}  // namespace devices

namespace devices {
namespace {

// The library is bound by name at run time, so the compiler cannot notice a wrong name; the export
// list can. If the list cannot be opened the set stays empty and every name fails.
TEST(VaultBinding, NamesOnlyListedExports) {
  std::ifstream in(VX_VAULT_EXPORTS);
  std::set<std::string> listed;
  for (std::string name; in >> name;) listed.insert(name);
  EXPECT_EQ(kVaultClientBindingCount, 13);
  for (int i = 0; i < kVaultClientBindingCount; ++i)
    EXPECT_TRUE(listed.count(kVaultClientBindingNames[i])) << kVaultClientBindingNames[i];
}

TEST(VaultQuery, TheFiveWordTimesNarrowedIntoTheFiftySixBytes) {
  const u32 from[5] = {2009, 3, 1, 10, 30}, to[5] = {65535, 12, 31, 23, 59};
  VAULTCLIENT_RECORDFILEQUERY q;
  // Filled with a pattern first, so a byte the builder leaves unwritten shows as 0xEE. This
  // matters for the four bytes at the end, which must be zero.
  std::memset(&q, 0xEE, sizeof q);
  // A name of more than 31 bytes is cut on a character boundary and keeps its terminator.
  const std::u16string name = u"a" + std::u16string(16, u'\u95e8');  // 33 bytes in 936
  ASSERT_TRUE(BuildRecordFileQuery(name, 3, 1, from, to, &q));
  const auto* b = reinterpret_cast<const u8*>(&q);
  // One byte for the letter and 15 * 2 for the whole characters that fit make 31. The 16th
  // character would need bytes 32 and 33.
  EXPECT_EQ(strnlen(q.device, 32), 31u);
  EXPECT_EQ(vx::DecodeText(std::string_view(q.device, 31), 936), name.substr(0, 16));
  EXPECT_EQ(b[31], 0);
  // Everything after the 32-byte name: channel 3 and kind 1 as 32-bit values, then two times of
  // six bytes each, then four zeros, 24 bytes in all. The low byte comes first, so 2009 (0x07D9)
  // is D9 07. The year 65535 is the largest that fits and is accepted.
  const u8 tail[] = {3, 0, 0, 0, 1, 0, 0, 0, 0xD9, 0x07, 3, 1, 10, 30, 0xFF, 0xFF, 12, 31, 23, 59, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b + 32, tail, sizeof tail), 0);
}

}  // namespace
}  // namespace devices
