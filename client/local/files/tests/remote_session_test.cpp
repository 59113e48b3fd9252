// The remote files session on a scripted device: searches, playback codes, downloads and their
// Index entries, and closing while the device holds a call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

#include "local_files/remote_session.h"
#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "recording_window.h"
#include "session_driver.h"
#include "temp_folder.h"
#include "test_device.h"

namespace local_files {
namespace {

using devices::testing::ScriptedFile;
using devices::testing::TestDevice;

const vx::SystemTime kDay{2026, 12, 3, 16, 0, 0, 0, 0};

class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.Path() + "/";
    setenv("VEXA_HOME", folder_.c_str(), 1);
    std::filesystem::create_directories(folder_ + "D");
    std::ofstream(folder_ + "RecordDisks.ini") << "[Disks]\nD=" << folder_ << "D\n";
    disks_.SetSettings("D", false);
    session_ = std::make_unique<RemoteFilesSession>(window_.id(), &disks_);
    session_->SetDevice(&device_, u"server 1");
    window_thread_.emplace(*session_, window_);
  }
  void TearDown() override {
    window_thread_.reset();
    session_.reset();
    unsetenv("VEXA_HOME");
  }

  // The window's thread: delivers what was posted until the view satisfies done.
  template <class Done>
  bool Until(Done done, const std::function<void()>& tick = {}) {
    return window_thread_->Until(done, tick);
  }
  SearchRequest Request(int file_type = kRecordFiles, int channel = 0) {
    SearchRequest r;
    r.file_type = file_type;
    r.channel = channel;
    r.start = kDay;
    r.end = kDay;
    r.end.wHour = 23;
    r.end.wMinute = 59;
    return r;
  }
  // A search run to its end state with these files.
  void Found(std::vector<ScriptedFile> files, int file_type = kRecordFiles, int channel = 0) {
    device_.remote_files = std::move(files);
    const std::size_t count = device_.remote_files.size();
    ASSERT_TRUE(session_->Search(Request(file_type, channel)));
    ASSERT_TRUE(Until([&](const RemoteView& v) { return v.search_polling && v.rows.size() == count; }));
    ASSERT_TRUE(Until([](const RemoteView& v) { return !v.search_polling; },
                      [&] { session_->PollSearch(); }));
  }
  void Playing() {
    Found({{0, "/mnt/CH01/16_00_00.asf", 1 << 20, 90000}});
    session_->Play(0);
    ASSERT_TRUE(Until([](const RemoteView& v) { return v.playing; }));
  }
  // The codes sent since the last look.
  std::vector<std::string> Controls() {
    std::vector<std::string> out;
    const auto calls = device_.Calls();
    for (std::size_t i = looked_; i < calls.size(); ++i)
      if (calls[i].rfind("ControlPlayFile", 0) == 0) out.push_back(calls[i].substr(16));
    looked_ = calls.size();
    return out;
  }
  void Settle() {
    ASSERT_TRUE(Until([&](const RemoteView&) { return session_->Settled(); }));
  }

  vx::testing::TempFolder home_;
  std::string folder_;
  vx::VirtualClock clock_;
  devices::testing::RecordingHost host_{clock_};
  TestDevice device_{host_};
  vx::testing::RecordingWindow window_;
  recording::RecordDisks disks_;
  std::unique_ptr<RemoteFilesSession> session_;
  std::optional<testing::WindowThread> window_thread_;
  std::size_t looked_ = 0;
};

TEST_F(RemoteSessionTest, ASearchSendsItsSpanAndEndsInItsStateText) {
  Found({{0, "a.asf", 1, 1000}, {0, "b.asf", 2, 2000}});
  EXPECT_EQ(u"search completed", session_->View().status);
  EXPECT_EQ("ServerFindFile 0 0 255 2026 12 16 0 0 - 2026 12 16 23 59", device_.Calls()[0]);
  ASSERT_EQ(2u, session_->View().rows.size());
  EXPECT_EQ("b.asf", session_->View().rows[1].name);
  EXPECT_TRUE(device_.WaitCall("CloseFindFile"));

  device_.find_state = 5;
  Found({});
  EXPECT_EQ(u"search failed!:5", session_->View().status);

  device_.find_result = -3;
  ASSERT_TRUE(session_->Search(Request()));
  EXPECT_EQ(u"searching......", session_->View().status);
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.search_enabled; }));
  EXPECT_EQ(u"search failed!", session_->View().status);
  EXPECT_FALSE(session_->View().search_polling);
}

TEST_F(RemoteSessionTest, RowsOfAnEarlierSearchOrChannelNeverReachTheList) {
  device_.remote_files = {{0, "old-1.asf", 1, 1}, {0, "old-2.asf", 1, 1}, {0, "old-3.asf", 1, 1}};
  device_.rows_before_hold = 1;
  ASSERT_TRUE(session_->Search(Request()));
  // The first row may come before the search's start is answered (Search is off until then).
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.rows.size() == 1 && v.search_polling; }));
  // Another channel empties the list at once; what the search still sends is dropped.
  session_->SelectChannel(1);
  EXPECT_TRUE(session_->View().rows.empty());
  device_.ReleaseRows();
  device_.remote_files = {{1, "new.asf", 1, 1}};
  device_.rows_before_hold = std::size_t(-1);
  SearchRequest again = Request();
  again.channel = 1;
  ASSERT_TRUE(session_->Search(again));
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.search_polling && v.rows.size() == 1; }));
  ASSERT_TRUE(Until([](const RemoteView& v) { return !v.search_polling; },
                    [&] { session_->PollSearch(); }));
  ASSERT_EQ(1u, session_->View().rows.size());
  EXPECT_EQ("new.asf", session_->View().rows[0].name);
}

TEST_F(RemoteSessionTest, AHeldSearchLeavesThisThreadFreeAndSearchOff) {
  device_.HoldNextCall("ServerFindFile");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(session_->Search(Request()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_TRUE(device_.WaitHeld());
  EXPECT_EQ(u"searching......", session_->View().status);
  EXPECT_FALSE(session_->View().search_enabled);
  EXPECT_FALSE(session_->Search(Request()));  // Search is off meanwhile
  device_.ReleaseHeld();
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.search_enabled && v.search_polling; }));
}

TEST_F(RemoteSessionTest, PlaybackButtonsSendTheirCodes) {
  Playing();
  EXPECT_EQ(90u, session_->View().length_seconds);
  EXPECT_TRUE(session_->View().sound);
  EXPECT_EQ((std::vector<std::string>{"1 0", "9 0", "11 10000"}), Controls());

  session_->Faster();
  session_->Faster();
  Settle();
  EXPECT_EQ((std::vector<std::string>{"5 2", "5 4"}), Controls());
  session_->Slower();
  session_->Slower();
  session_->Slower();
  Settle();
  EXPECT_EQ((std::vector<std::string>{"5 2", "6 1", "6 2"}), Controls());
  EXPECT_DOUBLE_EQ(0.5, session_->SpeedFactor());
  session_->Step();
  session_->ToggleSound();
  session_->SetVolume(40);
  session_->DragStart();
  session_->DragEnd(61);
  Settle();
  EXPECT_EQ((std::vector<std::string>{"8 0", "10 0", "11 4000", "13 61000"}), Controls());
  EXPECT_TRUE(session_->View().stepping);
  EXPECT_FALSE(session_->View().sound);
  // Play in step mode goes back to normal speed; then pause and resume.
  session_->PlayPause(0);
  Settle();
  session_->PlayPause(0);
  Settle();
  session_->PlayPause(0);
  Settle();
  EXPECT_EQ((std::vector<std::string>{"7 0", "3 0", "4 0"}), Controls());
  EXPECT_FALSE(session_->View().paused);

  // A refused code changes nothing; the factor stays for the next file.
  device_.control_results[6] = -1;  // 0.5 to 1 is code 6 with 1
  session_->Faster();
  Settle();
  EXPECT_DOUBLE_EQ(0.5, session_->SpeedFactor());
  device_.control_results[10] = -1;
  session_->ToggleSound();  // on
  session_->ToggleSound();  // off, refused
  Settle();
  EXPECT_TRUE(session_->View().sound);
  session_->Play(0);
  Settle();
  EXPECT_DOUBLE_EQ(0.5, session_->SpeedFactor());
}

TEST_F(RemoteSessionTest, TheSpeedStaysWithinItsBounds) {
  Playing();
  for (int i = 0; i < 10; ++i) session_->Faster();
  Settle();
  EXPECT_DOUBLE_EQ(64, session_->SpeedFactor());
  for (int i = 0; i < 20; ++i) session_->Slower();
  Settle();
  EXPECT_DOUBLE_EQ(1.0 / 64, session_->SpeedFactor());
  const auto codes = Controls();
  EXPECT_EQ("6 64", codes.back());
}

TEST_F(RemoteSessionTest, PositionAndTheEndOfTheFile) {
  Playing();
  const auto play = std::uintptr_t(0x101);  // the second handle the script gives
  session_->OnPosition(play, 30);
  EXPECT_EQ(30, session_->View().position);
  session_->OnPosition(play + 1, 40);  // another handle's
  session_->OnPosition(play + 1, -1);
  EXPECT_EQ(30, session_->View().position);
  EXPECT_TRUE(session_->View().playing);
  session_->DragStart();
  session_->OnPosition(play, 50);
  EXPECT_EQ(30, session_->View().position);
  session_->DragEnd(45);
  EXPECT_EQ(45, session_->View().position);

  // The data has ended: pictures may still be shown, so the poll waits for the end message.
  device_.play_position = -1;
  auto polls = [&](int n) {
    for (int i = 0; i < n; ++i) {
      session_->PollEnd();
      Settle();
    }
  };
  polls(3);
  EXPECT_TRUE(session_->View().playing);
  session_->OnPosition(play, -1);  // the last picture is shown
  EXPECT_FALSE(session_->View().playing);
  EXPECT_EQ(0, session_->View().position);
  EXPECT_FALSE(session_->View().end_polling);
  EXPECT_TRUE(device_.WaitCall("ClosePlayFile"));

  // Without an end message the poll ends it after its grace, paused polls not counted; below
  // normal speed a poll counts for less.
  Playing();
  session_->PlayPause(0);
  Settle();
  ASSERT_TRUE(session_->View().paused);
  polls(RemoteFilesSession::kEndGracePolls);
  EXPECT_TRUE(session_->View().playing);
  session_->PlayPause(0);
  session_->Slower();
  Settle();
  polls(RemoteFilesSession::kEndGracePolls);
  EXPECT_TRUE(session_->View().playing);
  // A seek back: the data goes on, and its next end starts the grace anew.
  device_.play_position = 5000;
  polls(1);
  device_.play_position = -1;
  polls(RemoteFilesSession::kEndGracePolls);
  EXPECT_TRUE(session_->View().playing);
  polls(RemoteFilesSession::kEndGracePolls);
  EXPECT_FALSE(session_->View().playing);
}

// The Index entries of a download folder.
std::vector<recording::RecordIndexEntry> Entries(const std::string& folder) {
  std::vector<recording::RecordIndexEntry> out;
  recording::ReadIndexEntries(folder, [&](const recording::RecordIndexEntry& e) { out.push_back(e); });
  return out;
}

// A stopped download is entered for what it wrote (its bytes, and the part of the length they
// hold), a whole one for its length; each takes a new name.
TEST_F(RemoteSessionTest, DownloadsAreEnteredForWhatTheyWroteAndEachTakesANewName) {
  vx::SystemTime at = kDay;
  at.wHour = 8;
  at.wMinute = 30;
  // Channel 2 searched; the device's row counts it from 1.
  Found({{3, "/mnt/CH03/08_30_00.asf", 5 << 20, 1800000, at}}, kRecordFiles, 2);
  device_.download_bytes = std::string(3000, 'v');
  const std::string folder =
      recording::RecordDisks::ChannelFolder('D', at, u"server 1", 2, recording::FolderKind::kDownload);

  // Stopped by the operator at 40 %.
  device_.download_progress = {40};
  session_->Download(0);
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.status == u"downloading:08_30_00.asf......"; }));
  session_->PollDownload();
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.progress == 40; }));
  session_->Download(0);
  EXPECT_EQ(u"stopped by user!", session_->View().status);
  EXPECT_FALSE(session_->View().downloading);
  ASSERT_TRUE(device_.WaitCall("StopDownloadFile"));
  ASSERT_TRUE(Until([&](const RemoteView&) { return session_->Settled(); }));

  // Completed twice: two files, one entry each.
  for (const char* name : {"08_30_00_1.asf", "08_30_00_2.asf"}) {
    device_.download_progress = {-1};
    session_->Download(0);
    ASSERT_TRUE(Until([](const RemoteView& v) { return v.status.rfind(u"downloading", 0) == 0; }));
    session_->PollDownload();
    ASSERT_TRUE(Until([](const RemoteView& v) { return !v.downloading; }));
    EXPECT_EQ(u"download completed", session_->View().status);
    EXPECT_EQ(100, session_->View().progress);
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
  }
  const auto entries = Entries(folder);
  ASSERT_EQ(3u, entries.size());
  EXPECT_STREQ("08_30_00.asf", entries[0].file_name);
  EXPECT_EQ(3000u, entries[0].byte_count);
  EXPECT_EQ(1800000ull * 3000 / (5 << 20), entries[0].duration);
  EXPECT_STREQ("08_30_00_1.asf", entries[1].file_name);
  EXPECT_STREQ("08_30_00_2.asf", entries[2].file_name);
  EXPECT_STREQ("dev", entries[1].device_name);
  EXPECT_EQ(2u, entries[1].channel);
  EXPECT_EQ(3000u, entries[1].byte_count);
  EXPECT_EQ(1800000u, entries[1].duration);
  EXPECT_EQ(0xFFFFFFFFu, entries[1].kind_mask);
  EXPECT_EQ(8, entries[1].start.wHour);
}

// A download stopped before it wrote anything, or a picture cut short, leaves no file behind;
// a picture stopped after its last byte stays.
TEST_F(RemoteSessionTest, AStoppedDownloadLeavesNoFileLocalSearchCannotFind) {
  vx::SystemTime at = kDay;
  at.wHour = 9;
  const struct {
    int type;
    std::string bytes;
    int progress;
    bool kept;
  } cases[] = {
      {kRecordFiles, "", 10, false},
      {kPictures, std::string(500, 'j'), 50, false},
      {kPictures, std::string(500, 'j'), -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.bytes.size()) + " " + std::to_string(c.progress));
    Found({{1, c.type == kPictures ? "/mnt/CH01/09_00_00.jpg" : "/mnt/CH01/09_00_00.asf", 5000, 60000, at}}, c.type);
    device_.download_bytes = c.bytes;
    device_.download_progress = {c.progress};
    session_->Download(0);
    ASSERT_TRUE(Until([](const RemoteView& v) { return v.status.rfind(u"downloading", 0) == 0; }));
    session_->Download(0);
    ASSERT_TRUE(Until([&](const RemoteView&) { return session_->Settled(); }));
    const std::string folder = recording::RecordDisks::ChannelFolder(
        'D', at, u"server 1", 0, c.type == kPictures ? recording::FolderKind::kCapture : recording::FolderKind::kDownload);
    std::size_t files = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().filename() != recording::kIndexFileName) ++files;
    EXPECT_EQ(c.kept ? 1u : 0u, files);
    EXPECT_TRUE(Entries(folder).empty());
    if (c.kept) std::filesystem::remove_all(folder);
  }
}

TEST_F(RemoteSessionTest, ClosingStopsADownloadAndWaitsForAHeldPlay) {
  Found({{0, "a.asf", 1, 60000}});
  device_.download_progress = {10};
  session_->Download(0);
  ASSERT_TRUE(Until([](const RemoteView& v) { return v.status.rfind(u"downloading", 0) == 0; }));
  device_.HoldNextCall("PlayFileByName");
  session_->Play(0);
  ASSERT_TRUE(device_.WaitHeld());
  auto closed = std::async(std::launch::async, [&] { session_->Close(); });
  EXPECT_EQ(std::future_status::timeout, closed.wait_for(std::chrono::milliseconds(100)));
  device_.ReleaseHeld();
  closed.get();
  const auto calls = device_.Calls();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "StopDownloadFile"));
  EXPECT_EQ("ClosePlayFile", calls.back());
  const std::string folder =
      recording::RecordDisks::ChannelFolder('D', vx::SystemTime{2024, 5, 0, 6, 10, 0, 0, 0}, u"server 1", 0,
                                            recording::FolderKind::kDownload);
  EXPECT_TRUE(Entries(folder).empty());
}

}  // namespace
}  // namespace local_files
