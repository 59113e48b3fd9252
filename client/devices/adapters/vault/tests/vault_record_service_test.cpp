// Installation B's record-server adapter against installation A's record service on loopback:
// the rows of a search follow A's days and drive order, a found recording plays on a recording
// presenter and downloads frame for frame, and an operator without the right to connect video
// gets nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "command_output.h"
#include "devices/device_factory.h"
#include "eventually.h"
#include "framemd5.h"
#include "record_service_fixture.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "test_device.h"
#include "vx/file.h"

namespace devices {
namespace {

using testing::Day;
using vx::testing::CommandOutput;
using vx::testing::Eventually;

constexpr u32 kPlayMessage = 0x7EC;  // the remote-file window's

struct Row {
  std::string name;
  u32 size, duration;
  vx::SystemTime time;
};

struct Rows {
  std::mutex lock;
  std::vector<Row> rows;
  static void Callback(std::uintptr_t, int, const char* name, u32 size, u32 duration,
                       const void* time, std::uintptr_t user) {
    auto* self = reinterpret_cast<Rows*>(user);
    Row row{name, size, duration, {}};
    std::memcpy(&row.time, time, sizeof row.time);
    std::lock_guard guard(self->lock);
    self->rows.push_back(row);
  }
};

class InstallationB : public testing::RecordServiceFixture {
 protected:
  void SetUp() override {
    RecordServiceFixture::SetUp();
    ASSERT_FALSE(vx::sim::ClipDir().empty());
    AdapterBindings bindings;
    bindings.vault = BindVaultClient(VX_VAULT_SDK_PATH);
    ASSERT_NE(bindings.vault, nullptr);
    device_ = MakeRecordServerDevice(u"cam", u"127.0.0.1", port_, device_host_, bindings);
    ASSERT_NE(device_, nullptr);
  }
  // The rows of one search (kind 0 recordings, 1 pictures) once it has finished; state out: the
  // search's last state.
  std::vector<Row> Find(const u32 (&from)[5], const u32 (&to)[5], int kind = 0,
                        int* state_out = nullptr) {
    Rows rows;
    VEXANET_HANDLE find = nullptr;
    EXPECT_EQ(device_->ServerFindFile(kChannel, kind, 0xFF, from, to, &Rows::Callback,
                                      reinterpret_cast<std::uintptr_t>(&rows), &find),
              0);
    int state = 0;
    EXPECT_TRUE(Eventually([&] { return device_->GetFindFileState(find, &state) != 0 || state != 0; },
                           10000));
    if (state_out) *state_out = state;
    device_->CloseFindFile(find);
    std::lock_guard guard(rows.lock);
    return rows.rows;
  }
  std::vector<std::string> Search(const u32 (&from)[5], const u32 (&to)[5], int* state = nullptr) {
    std::vector<std::string> names;
    for (const Row& r : Find(from, to, 0, state)) names.push_back(r.name);
    return names;
  }

  vx::VirtualClock device_clock_;
  devices::testing::RecordingHost device_host_{device_clock_};
  std::unique_ptr<CDevice> device_;
};

// Days in date order, from the start time on the first day to the end time on the last; within
// a day the drives in the order SelDisks stores them.
TEST_F(InstallationB, SearchRowsFollowTheDaysAndTheDriveOrder) {
  const auto [e1, d1, d2, e3] = RecordThreeDays();
  const std::string eve = Record('D', Day(2008, 12, 31, 23, 30));
  const std::string new_year = Record('E', Day(2009, 1, 1, 0, 10));
  ASSERT_EQ(device_->Login(u"viewer", u"look"), 0);

  struct Case {
    const char* what;
    const char* drives;
    u32 from[5], to[5];
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"three days", "DE", {2009, 3, 1, 10, 30}, {2009, 3, 3, 8, 0}, {d1, e1, d2, e3}},
      {"drives in their stored order", "ED", {2009, 3, 1, 10, 30}, {2009, 3, 3, 8, 0},
       {e1, d1, d2, e3}},
      {"one drive", "E", {2009, 3, 1, 10, 30}, {2009, 3, 3, 8, 0}, {e1, e3}},
      {"one day: both times", "DE", {2009, 3, 1, 10, 30}, {2009, 3, 1, 11, 59}, {e1}},
      {"the end the day before the start", "DE", {2009, 3, 2, 0, 0}, {2009, 3, 1, 23, 59}, {}},
      {"across the year's end", "DE", {2008, 12, 31, 23, 0}, {2009, 1, 1, 23, 59}, {eve, new_year}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectDisks(c.drives);
    int state = 0;
    EXPECT_EQ(Search(c.from, c.to, &state), c.rows);
    EXPECT_EQ(state, 1);  // finished, also with no rows
  }
}

// A row carries what A's Index says of the file: its start, its stream bytes, its length in ms.
TEST_F(InstallationB, ARowCarriesTheIndexEntrysStartSizeAndDuration) {
  Record('D', Day(2009, 3, 2, 23, 0));
  ASSERT_EQ(device_->Login(u"viewer", u"look"), 0);
  const auto rows = Find({2009, 3, 2, 0, 0}, {2009, 3, 2, 23, 59});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size, u32(std::filesystem::file_size(Clip())));
  EXPECT_EQ(rows[0].duration, u32((kClipFrames - 1) * 40));
  EXPECT_EQ((std::vector<int>{rows[0].time.wYear, rows[0].time.wMonth, rows[0].time.wDay,
                              rows[0].time.wHour, rows[0].time.wMinute}),
            (std::vector<int>{2009, 3, 2, 23, 0}));
}

// An operator of A with a CJK name: the search (texts in the ANSI code page) and the download
// (code page 936) both log in.
TEST_F(InstallationB, ACjkOperatorOfALogsInForSearchAndDownload) {
  const std::string file = Record('D', Day(2009, 3, 2, 23, 0));
  ASSERT_EQ(device_->Login(kCjkUser, u"pw"), 0);
  EXPECT_EQ(Search({2009, 3, 2, 0, 0}, {2009, 3, 2, 23, 59}), std::vector<std::string>{file});
  DownloadValues values;
  values.type = 1;
  VEXANET_HANDLE download = nullptr;
  ASSERT_EQ(device_->DownloadByName(file.c_str(), home_.File("copy.asf").c_str(), values, 0,
                                    &download),
            0);
  EXPECT_EQ(device_->StopDownloadFile(download), 0);
}

// A picture search lists the snapshots of the day's time range, width and height in the
// duration; a found picture is fetched byte for byte.
TEST_F(InstallationB, APictureSearchListsSnapshotsAndFetchesThemWhole) {
  const std::string noon = Snapshot('E', Day(2009, 3, 1, 12, 0));
  Snapshot('E', Day(2009, 3, 1, 9, 0));  // before the start time
  Record('D', Day(2009, 3, 1, 12, 30));  // a recording is no picture
  ASSERT_EQ(device_->Login(u"viewer", u"look"), 0);
  const auto rows = Find({2009, 3, 1, 10, 0}, {2009, 3, 1, 23, 59}, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, noon);
  EXPECT_EQ(rows[0].duration, u32(320 * 65536 + 240));

  const std::string local = home_.File("noon.jpg");
  VEXANET_HANDLE fetch = nullptr;
  ASSERT_EQ(device_->DownloadByName(noon.c_str(), local.c_str(), DownloadValues{}, 1, &fetch), 0);
  int progress = 0;
  EXPECT_TRUE(Eventually([&] {
    return device_->GetDownloadProgress(fetch, &progress) != 0 || progress == -1;
  }, 10000));
  EXPECT_EQ(device_->StopDownloadFile(fetch), 0);
  std::string want, got;
  ASSERT_TRUE(vx::ReadWholeFile(noon, want));
  EXPECT_TRUE(Eventually([&] { return vx::ReadWholeFile(local, got) && got.size() == want.size(); }));
  EXPECT_EQ(got, want);
}

// A found recording plays on a presenter to its end and downloads into an .asf file that ffprobe
// reads and whose frames ffmpeg sums as it sums the clip the recording was written from.
TEST_F(InstallationB, AFoundRecordingPlaysAndDownloadsFrameForFrame) {
  Record('D', Day(2009, 3, 2, 23, 0));
  ASSERT_EQ(device_->Login(u"viewer", u"look"), 0);
  const auto rows = Search({2009, 3, 2, 0, 0}, {2009, 3, 2, 23, 59});
  ASSERT_EQ(rows.size(), 1u);

  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window{presenter};
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(device_->PlayFileByName(rows[0].c_str(), 1, window.id(), 0, &play), 0);
  ASSERT_EQ(device_->PlayFileSetMsgHWnd(play, kPlayMessage, window.id()), 0);
  ASSERT_EQ(device_->ControlPlayFile(play, 1, 0, nullptr), 0);
  // The end is posted once the player has shown what it holds, to the last frame, each once.
  int presents_at_end = -1;
  EXPECT_TRUE(Eventually([&] {
    for (const auto& m : window.poster().Messages())
      if (m.message == kPlayMessage && m.lparam == -1) {
        presents_at_end = m.presents;
        return true;
      }
    return false;
  }, 120000));
  // A loaded machine may make the player drop late pictures, by design, but never while 25 or
  // fewer wait, and nothing shows after the end.
  EXPECT_GT(presents_at_end, 25);
  EXPECT_LE(presents_at_end, kClipFrames);
  vx::SleepMs(100);
  EXPECT_EQ(presenter->PresentCount(), presents_at_end);
  EXPECT_EQ(presenter->LastFrame().width, kClipWidth);
  EXPECT_EQ(presenter->LastFrame().height, kClipHeight);
  EXPECT_EQ(device_->ClosePlayFile(play), 0);

  const std::string local = home_.File("copy.asf");
  DownloadValues values;
  values.type = 1;  // .asf
  VEXANET_HANDLE download = nullptr;
  ASSERT_EQ(device_->DownloadByName(rows[0].c_str(), local.c_str(), values, 0, &download), 0);
  int progress = 0;
  EXPECT_TRUE(Eventually([&] {
    return device_->GetDownloadProgress(download, &progress) != 0 || progress == -1;
  }, 10000));
  EXPECT_EQ(progress, -1);
  EXPECT_EQ(device_->StopDownloadFile(download), 0);  // the writer finishes the file
  int status = 1;
  const std::string probe = CommandOutput(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + local + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << probe;
  EXPECT_EQ(probe, "h264,352,288,50\n");
  const auto want = vx::testing::FrameMd5(Clip(), "h264");
  ASSERT_EQ(want.size(), std::size_t(kClipFrames));
  EXPECT_EQ(vx::testing::FrameMd5(local), want);
}

// An operator of A without right 8: the search ends without rows, and neither a download nor a
// playback of a recording it names gets a file.
TEST_F(InstallationB, AnOperatorWithoutTheRightToConnectVideoGetsNothing) {
  const std::string file = Record('D', Day(2009, 3, 2, 23, 0));
  ASSERT_EQ(device_->Login(u"viewer", u"look"), 0);
  ASSERT_EQ(Search({2009, 3, 2, 0, 0}, {2009, 3, 2, 23, 59}), std::vector<std::string>{file});
  ASSERT_EQ(device_->Login(u"guest", u"in"), 0);
  int state = 0;
  EXPECT_TRUE(Search({2009, 3, 2, 0, 0}, {2009, 3, 2, 23, 59}, &state).empty());
  EXPECT_NE(state, 0);  // ended, not left waiting
  const std::string local = home_.File("copy.asf");
  DownloadValues values;
  values.type = 1;
  VEXANET_HANDLE handle = nullptr;
  EXPECT_NE(device_->DownloadByName(file.c_str(), local.c_str(), values, 0, &handle), 0);
  EXPECT_FALSE(std::filesystem::exists(local));
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window{presenter};
  EXPECT_NE(device_->PlayFileByName(file.c_str(), 1, window.id(), 0, &handle), 0);
  EXPECT_EQ(presenter->PresentCount(), 0);
}

}  // namespace
}  // namespace devices
