// Recordings written by the engine's writers play, loop, seek, step and go back through CPlayer,
// paced on a virtual clock and checked against ffmpeg's decoding of the same clip.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_sound_backend.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "player/player.h"
#include "profile/player_library_profile.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "player_test_support.h"
#include "video_test_support.h"
#include "vx/sound.h"

namespace vx {
namespace {

constexpr u32 kMessage = 0x0401;
constexpr u32 kFrameMs = 80;  // key frames every 10 frames: 0, 800 and 1600 ms

// Writes the CIF clip with the writer of the name's kind; the name actually created.
// Frames from jump_at on are jump_ms later.
std::string WriteRecording(const std::string& path, std::size_t jump_at = 0, u32 jump_ms = 0) {
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  std::unique_ptr<CMediaFile> made(CreateMediaFile(MediaFileKindForName(path.c_str()), nullptr));
  CMediaFile& writer = *made;
  AvFormat format{};
  format.video_fourcc = kFourCC_HISI;
  format.width = 352;
  format.height = 288;
  EXPECT_EQ(0, writer.SetStreams(&format));
  char name[260] = {};
  EXPECT_EQ(0, writer.OpenWrite(1, path.c_str(), name));
  for (std::size_t i = 0; i < units.size(); ++i)
    EXPECT_EQ(0, writer.WriteFrame(units[i].data(), u32(units[i].size()), nullptr, 0,
                                   u32(10000 + i * kFrameMs + (jump_ms && i >= jump_at ? jump_ms : 0)),
                                   test::HasIdr(units[i]), 352, 288));
  EXPECT_EQ(0, writer.CloseWrite());
  return name;
}

class PlayerFile : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    reference_ = test::ReadFrameMd5("h264_cif.framemd5");
    // A folder per test: ctest runs them side by side, and a file being written is locked.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::string dir = test::FixtureDir() + "/player/" + test;
    std::filesystem::create_directories(dir);
    const std::string kind = GetParam();
    path_ = WriteRecording(dir + "/clip." + kind);
    player_ = std::make_unique<CPlayer>(PlayerLibraryProfile(), video_.id(), CPlayer::kPacingLive, clock_, &sound_);
    seen_.Watch(*player_, clock_);
    player_->SetNotifyWindow(kMessage, host_.id());
    const char* names[] = {path_.c_str()};
    ASSERT_EQ(0, player_->OpenMediaFile(names, 1));
  }
  void TearDown() override { player_.reset(); }

  // Seconds of the position messages, -1 for the end; size records are left out.
  std::vector<std::intptr_t> Positions() {
    std::vector<std::intptr_t> out;
    for (const auto& m : host_.poster().Messages())
      if (m.message == kMessage && m.wparam != 0) out.push_back(m.lparam);
    return out;
  }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      SleepMs(1);
    }
    return false;
  }
  std::string Last() { return seen_.Last(); }

  std::vector<std::string> reference_;
  std::string path_;
  VirtualClock clock_{1000};
  FakeSoundBackend sound_;
  test::SeenPictures seen_;
  std::shared_ptr<testing::RecordingPresenter> presenter_ =
      std::make_shared<testing::RecordingPresenter>();
  testing::RecordingWindow video_{presenter_};
  testing::RecordingWindow host_;
  std::unique_ptr<CPlayer> player_;
};

TEST_P(PlayerFile, PlaysToTheEndOnTheTimestamps) {
  u32 seconds = 0;
  ASSERT_EQ(0, player_->GetFileTime(&seconds));
  EXPECT_EQ(2u, seconds);  // 29 x 80 ms
  AvFormat format{};
  ASSERT_EQ(0, player_->GetFileAvFormat(&format));
  EXPECT_EQ(kFourCC_HISI, format.video_fourcc);
  ASSERT_EQ(0, player_->Start());
  ASSERT_TRUE(WaitFor([&] { return !Positions().empty() && Positions().back() == -1; }));
  EXPECT_EQ((std::vector<std::intptr_t>{1, 2, -1}), Positions());
  ASSERT_EQ(reference_.size(), seen_.md5.size());
  EXPECT_EQ(reference_, seen_.md5);
  // Each picture is shown, then waited for: the clock starts at the first frame past 0.
  for (std::size_t i = 3; i < seen_.times.size(); ++i)
    EXPECT_EQ(kFrameMs, seen_.times[i] - seen_.times[i - 1]) << i;
  EXPECT_EQ(int(reference_.size()), presenter_->PresentCount());
  // The size went to the host as a record of its own.
  const auto messages = host_.poster().Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(0u, messages[0].wparam);
  ASSERT_EQ(sizeof(PlayerSizeRecord), messages[0].record.size());
  PlayerSizeRecord size;
  std::memcpy(&size, messages[0].record.data(), sizeof size);
  EXPECT_EQ(352, size.width);
  EXPECT_EQ(288, size.height);
}

TEST_P(PlayerFile, AfterTheEndResumeRefusesAndStartPlaysAgain) {
  ASSERT_EQ(0, player_->Start());
  ASSERT_TRUE(WaitFor([&] { return !Positions().empty() && Positions().back() == -1; }));
  ASSERT_TRUE(WaitFor([&] { return !player_->IsRunning(); }));
  EXPECT_EQ(-1, player_->Resume());  // the thread has ended
  EXPECT_EQ(0, player_->Pause());
  EXPECT_FALSE(player_->IsRunning());
  // Stopping rewinds; a new start plays the recording again.
  ASSERT_EQ(0, player_->Stop(true));
  ASSERT_EQ(0, player_->Start());
  ASSERT_TRUE(WaitFor([&] { return seen_.Count() >= 2 * reference_.size(); }));
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(reference_[0], seen_.md5[reference_.size()]);
}

TEST_P(PlayerFile, DoubleSpeedHalvesTheGaps) {
  ASSERT_EQ(0, player_->Start());
  ASSERT_EQ(0, player_->SetSpeed(2.0));
  ASSERT_TRUE(WaitFor([&] { return !Positions().empty() && Positions().back() == -1; }));
  ASSERT_EQ(reference_.size(), seen_.md5.size());
  for (std::size_t i = 3; i < seen_.times.size(); ++i)
    EXPECT_EQ(kFrameMs / 2, seen_.times[i] - seen_.times[i - 1]) << i;
}

TEST_P(PlayerFile, LoopRestartsWithoutAnEndMessage) {
  player_->SetLoop(1);
  ASSERT_EQ(0, player_->Start());
  ASSERT_TRUE(WaitFor([&] { return seen_.Count() > reference_.size() + 5; }));
  ASSERT_EQ(0, player_->Stop(true));
  for (auto p : Positions()) EXPECT_NE(-1, p);
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(reference_[0], seen_.md5[reference_.size()]);
  EXPECT_EQ(reference_[3], seen_.md5[reference_.size() + 3]);
}

TEST_P(PlayerFile, SeekAndStep) {
  // One second: the key frame at 800 ms builds up to the first frame at or after 1000 ms.
  ASSERT_EQ(0, player_->SeekSecond(1));
  EXPECT_EQ(1u, seen_.Count());  // only the target is shown
  EXPECT_EQ(reference_[13], Last());
  u32 seconds = 0;
  ASSERT_EQ(0, player_->GetPlayPos(&seconds));
  EXPECT_EQ(1u, seconds);
  ASSERT_EQ(0, player_->FrameFront());
  EXPECT_EQ(reference_[14], Last());
  // The first step back shows the current frame again, each further one the frame before.
  ASSERT_EQ(0, player_->FrameBack());
  EXPECT_EQ(reference_[14], Last());
  ASSERT_EQ(0, player_->FrameBack());
  EXPECT_EQ(reference_[13], Last());
  ASSERT_EQ(0, player_->FrameBack());
  EXPECT_EQ(reference_[12], Last());
  EXPECT_FALSE(player_->IsRunning());

  ASSERT_EQ(0, player_->SeekSecond(0));
  EXPECT_EQ(reference_[0], Last());
  EXPECT_EQ(-1, player_->SeekSecond(5));  // past the end

  u8 bmp[352 * 288 * 3 + 54];
  u32 size = sizeof bmp;
  ASSERT_EQ(0, player_->CaptureImage(0, 0, bmp, &size));
  EXPECT_EQ(304182u, size);
}

TEST_P(PlayerFile, SeekOnARunningPlayerContinuesAtNormalSpeed) {
  ASSERT_EQ(0, player_->Start());
  ASSERT_EQ(0, player_->SetSpeed(4.0));
  ASSERT_TRUE(WaitFor([&] { return seen_.Count() >= 3; }));
  ASSERT_EQ(0, player_->SeekSecond(0));
  EXPECT_EQ(1.0, player_->GetSpeed());
  ASSERT_TRUE(WaitFor([&] { return !Positions().empty() && Positions().back() == -1; }));
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(reference_.back(), seen_.md5.back());
}

TEST_P(PlayerFile, PausedSeekStaysPausedAndResumesThere) {
  ASSERT_EQ(0, player_->Start());
  ASSERT_TRUE(WaitFor([&] { return seen_.Count() >= 2; }));
  ASSERT_EQ(0, player_->Pause());
  ASSERT_EQ(0, player_->SeekSecond(2));  // key frame at 1600 ms, shown: 2000 ms
  const std::size_t shown = seen_.Count();
  EXPECT_EQ(reference_[25], Last());
  SleepMs(30);
  EXPECT_EQ(shown, seen_.Count());
  ASSERT_EQ(0, player_->Resume());
  ASSERT_TRUE(WaitFor([&] { return !Positions().empty() && Positions().back() == -1; }));
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(reference_[26], seen_.md5[shown]);
}

TEST_P(PlayerFile, FastBackWalksKeyFramesAndEndsSilently) {
  // An .asf index points at packets, and a packet's first key frame is the one a seek finds: in
  // this small clip the key frame at 800 ms shares its packet with the one at 0.
  const std::vector<std::size_t> expected =
      GetParam() == std::string("vxr") ? std::vector<std::size_t>{20, 10, 0}
                                       : std::vector<std::size_t>{20, 0};
  ASSERT_EQ(0, player_->SeekSecond(2));  // 2000 ms
  const std::size_t before = seen_.Count();
  ASSERT_EQ(0, player_->FastBack(500));
  ASSERT_TRUE(WaitFor([&] { return !player_->IsRunning(); }));
  std::lock_guard<std::mutex> lock(seen_.mutex);
  ASSERT_EQ(before + expected.size(), seen_.md5.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reference_[expected[i]], seen_.md5[before + i]) << i;
    if (i) {
      EXPECT_EQ(500u, seen_.times[before + i] - seen_.times[before + i - 1]) << i;
    }
  }
  for (auto p : Positions()) EXPECT_NE(-1, p);
}

TEST_P(PlayerFile, NamesAreMatchedByExtensionWithoutCase) {
  std::string upper = path_;
  for (std::size_t i = upper.rfind('.'); i < upper.size(); ++i) upper[i] = char(toupper(upper[i]));
  std::filesystem::copy_file(path_, upper, std::filesystem::copy_options::overwrite_existing);
  const char* names[] = {upper.c_str()};
  EXPECT_EQ(0, player_->OpenMediaFile(names, 1));
  const char* avi[] = {"clip.avi"};
  EXPECT_EQ(-21, player_->OpenMediaFile(avi, 1));
  u32 seconds;
  EXPECT_EQ(-22, player_->GetPlayPos(&seconds));  // the previous file is closed all the same
}

TEST(PlayerFileClock, LongWaitsAreCutToOneSecond) {
  const std::string dir = test::FixtureDir() + "/player/LongWaits";
  std::filesystem::create_directories(dir);
  const std::string path = WriteRecording(dir + "/gap.vxr", 15, 5000);
  VirtualClock clock;
  FakeSoundBackend sound;
  test::SeenPictures seen;
  CPlayer player(PlayerLibraryProfile(), 0, CPlayer::kPacingLive, clock, &sound);
  seen.Watch(player, clock);
  const char* names[] = {path.c_str()};
  ASSERT_EQ(0, player.OpenMediaFile(names, 1));
  ASSERT_EQ(0, player.Start());
  for (int i = 0; i < 20000 && player.IsRunning(); ++i) SleepMs(1);
  std::lock_guard<std::mutex> lock(seen.mutex);
  ASSERT_EQ(30u, seen.times.size());
  std::vector<u32> gaps;
  for (std::size_t i = 15; i < 22; ++i) gaps.push_back(seen.times[i] - seen.times[i - 1]);
  // The frame before the gap waits its 80 ms; the 5 s then pass in waits of at most 1 s.
  EXPECT_EQ((std::vector<u32>{80, 1000, 1000, 1000, 1000, 1000, 480}), gaps);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayerFile, ::testing::Values("vxr", "asf"));

}  // namespace
}  // namespace vx
