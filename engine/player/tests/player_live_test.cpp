// A live H.264 stream fed packet by packet plays into two windows at its pace, with the pictures
// ffmpeg decodes from the same clip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "fake_sound_backend.h"
#include "player/player.h"
#include "profile/player_library_profile.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "player_test_support.h"
#include "video_test_support.h"
#include "vx/sound.h"

namespace vx {
namespace {

TEST(PlayerLive, H264PacketsPlayIntoTwoWindows) {
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  const auto reference = test::ReadFrameMd5("h264_cif.framemd5");
  ASSERT_EQ(units.size(), reference.size());

  for (int mode : {CPlayer::kPacingFile, CPlayer::kPacingLive}) {
    SCOPED_TRACE(mode);
    VirtualClock clock(5000);
    FakeSoundBackend sound;
    test::SeenPictures seen;
    auto presenter_a = std::make_shared<testing::RecordingPresenter>();
    auto presenter_b = std::make_shared<testing::RecordingPresenter>();
    testing::RecordingWindow window_a(presenter_a), window_b(presenter_b);
    {
      CPlayer player(PlayerLibraryProfile(), 0, mode, clock, &sound);
      seen.Watch(player, clock);
      ASSERT_EQ(0, player.OpenStream());
      ASSERT_EQ(0, player.SetBuffer(3, 100));
      AvFormat format{};
      format.video_fourcc = kFourCC_HISI;
      format.width = 352;
      format.height = 288;
      ASSERT_EQ(0, player.SetAvFormat(&format));
      CVideoDisplay *a = nullptr, *b = nullptr;
      ASSERT_EQ(0, player.AddDisplayWnd(window_a.id(), &a));
      ASSERT_EQ(0, player.AddDisplayWnd(window_b.id(), &b));
      for (std::size_t i = 0; i < units.size(); ++i)
        ASSERT_EQ(0, test::FeedAsPackets(player, units[i], test::HasIdr(units[i]), u32(i * 40), 352, 288, kCodecH264));
      // The stream's end is told after the last picture was drawn in both windows, once.
      struct Told {
        std::atomic<int> calls{0};
        std::atomic<int> drawn_a{-1}, drawn_b{-1};
        testing::RecordingPresenter *a, *b;
      } told{{0}, {-1}, {-1}, presenter_a.get(), presenter_b.get()};
      ASSERT_EQ(0, player.SetStreamEndCallback(
                       [](std::uintptr_t user) {
                         auto* t = reinterpret_cast<Told*>(user);
                         t->drawn_a = t->a->PresentCount();
                         t->drawn_b = t->b->PresentCount();
                         ++t->calls;
                       },
                       reinterpret_cast<std::uintptr_t>(&told)));
      EXPECT_FALSE(player.HasPlayThread());
      ASSERT_EQ(0, player.Start());
      EXPECT_TRUE(player.HasPlayThread());
      // The newest frame waits for one after it, until the end of the input.
      const std::size_t held = units.size() - 1;
      for (int spin = 0; spin < 20000 && seen.Count() < held; ++spin) SleepMs(1);
      SleepMs(100);
      EXPECT_EQ(held, seen.Count());
      EXPECT_EQ(0, told.calls.load());
      ASSERT_EQ(0, player.MarkStreamEnd());
      for (int spin = 0; spin < 20000 && told.calls == 0; ++spin) SleepMs(1);
      SleepMs(100);  // and nothing is shown or told twice
      EXPECT_EQ(1, told.calls.load());
      EXPECT_EQ(int(units.size()), told.drawn_a.load());
      EXPECT_EQ(int(units.size()), told.drawn_b.load());
      ASSERT_EQ(0, player.Stop(false));
      EXPECT_FALSE(player.HasPlayThread());
    }
    ASSERT_EQ(units.size(), seen.md5.size());
    for (std::size_t i = 0; i < seen.md5.size(); ++i) EXPECT_EQ(reference[i], seen.md5[i]) << i;
    EXPECT_EQ(int(units.size()), presenter_a->PresentCount());
    EXPECT_EQ(int(units.size()), presenter_b->PresentCount());
    EXPECT_EQ(352, presenter_a->LastFrame().width);
    // The pace of the frames played before the end (the player's idle waits move the virtual
    // clock on while the test waits to mark it).
    const std::size_t paced = units.size() - 1;
    if (mode == CPlayer::kPacingFile) {
      for (std::size_t i = 2; i < paced; ++i)
        EXPECT_EQ(40u, seen.times[i] - seen.times[i - 1]) << i;  // on the timestamps
    } else {
      // A full queue is played faster than the timestamps, to catch up.
      EXPECT_LT(seen.times[paced - 1] - seen.times.front(), 40u * (paced - 1));
    }
  }
}

}  // namespace
}  // namespace vx
