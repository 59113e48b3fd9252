// SDL's disk driver in place of a sound card: what is played lands in a file, what is captured
// comes from one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "sound_test_util.h"
#include "vx/clock.h"
#include "vx/sound.h"

namespace vx {
namespace {

const PcmFormat kMono16{8000, 1, 16};

class DiskDriver : public testing::Environment {
 public:
  // Before SDL's audio comes up in this process, whichever test is first.
  void SetUp() override { setenv("SDL_AUDIODRIVER", "disk", 1); }
};
const auto* const kDiskDriver = testing::AddGlobalTestEnvironment(new DiskDriver);

bool AllSilent(std::vector<u8>::const_iterator begin, std::vector<u8>::const_iterator end) {
  return std::all_of(begin, end, [](u8 b) { return b == 0; });
}

TEST(SdlSound, DiskDriverPlaysWhatWasWritten) {
  const std::string out = sound_test::BuildPath("sound_disk_out.raw");
  std::remove(out.c_str());
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  ASSERT_TRUE(SdlSoundBackend().Open()) << "SDL has no disk audio driver";
  auto ring = SdlSoundBackend().CreateRing(kMono16, 48000);
  ASSERT_TRUE(ring);

  const std::vector<u8> pcm = sound_test::Noise16(4000, 99);  // half a second
  ASSERT_TRUE(ring->Write(0, pcm.data(), static_cast<u32>(pcm.size())));
  ASSERT_TRUE(ring->Play());
  const u32 start = TickCount();
  while (ring->PlayCursor() < pcm.size() + 1600 && TickCount() - start < 10000) SleepMs(10);
  ring->Stop();
  EXPECT_GE(ring->PlayCursor(), pcm.size() + 1600) << "the device did not play";
  ring.reset();  // closes the device: the file is complete

  const std::vector<u8> played = sound_test::ReadBytes(out);
  // Played from the start of the ring, after whatever silence the device began with.
  auto at = std::search(played.begin(), played.end(), pcm.begin(), pcm.end());
  ASSERT_NE(at, played.end()) << "written samples not found among " << played.size() << " bytes";
  EXPECT_EQ((at - played.begin()) % 2, 0);
  EXPECT_TRUE(AllSilent(played.begin(), at));
  EXPECT_TRUE(AllSilent(at + static_cast<std::ptrdiff_t>(pcm.size()), played.end()));
}

// The device thread renders while others write, move the cursor, play and stop: nothing may
// deadlock between the ring's lock and the device's.
TEST(SdlSound, RingServesDeviceAndWritersAtOnce) {
  setenv("SDL_DISKAUDIOFILE", sound_test::BuildPath("sound_disk_busy.raw").c_str(), 1);
  auto ring = SdlSoundBackend().CreateRing(kMono16, 48000);
  ASSERT_TRUE(ring);
  const std::vector<u8> pcm = sound_test::Noise16(160, 1);
  std::thread writer([&] {
    for (u32 i = 0; i < 3000; ++i) {
      ring->Write((i * 320) % 48000, pcm.data(), 320);
      if (i % 7 == 0) ring->SetPlayCursor((i * 1234) % 48000);
      if (i % 50 == 0) SleepMs(1);
    }
  });
  std::thread switcher([&] {
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(ring->Play());
      ring->SetVolume(-(i * 100));
      SleepMs(2);
      ring->Stop();
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_LT(ring->PlayCursor(), 48000u);
    EXPECT_LT(ring->WriteCursor(), 48000u);
    EXPECT_EQ(ring->PlayCursor() % 2, 0u);
    SleepMs(1);
  }
  writer.join();
  switcher.join();
  EXPECT_FALSE(ring->IsPlaying());
}

TEST(SdlSound, DiskDriverCapturesTheInputFile) {
  const std::vector<u8> pcm = sound_test::Noise16(3200, 5);  // 10 blocks of 40 ms
  const std::string in = sound_test::BuildPath("sound_disk_in.raw");
  ASSERT_TRUE(sound_test::WriteBytes(in, pcm));
  setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
  auto capture = OpenSdlCapture();
  ASSERT_TRUE(capture) << "SDL has no disk audio driver";
  ASSERT_TRUE(capture->Start(kMono16, 640, 25));
  bool whole_blocks = false;
  const std::vector<u8> got =
      sound_test::CollectBlocks(*capture, pcm.size() + 640, 5000, &whole_blocks);
  capture->Stop();
  // SDL hands over chunks of its own size; the reader still takes whole blocks only.
  EXPECT_EQ(got.size() % 640, 0u);
  auto at = std::search(got.begin(), got.end(), pcm.begin(), pcm.end());
  ASSERT_NE(at, got.end()) << "file samples not among " << got.size() << " captured bytes";
  EXPECT_TRUE(AllSilent(got.begin(), at));
}

// A device that cannot be opened takes the SDL audio subsystem down with it: nothing stays up.
TEST(SdlSound, AFailedOpenLeavesNothingUp) {
  setenv("SDL_DISKAUDIOFILE", "/nonexistent/out.raw", 1);
  setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/in.raw", 1);
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(SdlSoundBackend().CreateRing(kMono16, 48000), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  auto capture = OpenSdlCapture();
  ASSERT_TRUE(capture);
  EXPECT_FALSE(capture->Start(kMono16, 640, 25));
  capture.reset();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace
}  // namespace vx
