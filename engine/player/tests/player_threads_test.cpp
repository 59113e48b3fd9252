// What hosts may do to a player from other threads while it plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "player/player.h"
#include "player_test_support.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "video_test_support.h"
#include "vx/sound.h"

namespace vx {
namespace {

AvFormat Cif() {
  AvFormat f{};
  f.video_fourcc = kFourCC_HISI;
  f.width = 352;
  f.height = 288;
  return f;
}

int FeedFrame(CPlayer& player, const std::vector<u8>& unit, u32 ts) {
  return player.InputOneFrame(test::HasIdr(unit), unit.data(), u32(unit.size()), nullptr, 0, ts,
                              352, 288, 0);
}

struct StopFromCallback {
  CPlayer* player = nullptr;
  std::atomic<int> result{1};
  std::atomic<int> calls{0};
};

void VX_STDCALL CallStop(const u8*, const u8*, const u8*, i32, i32, i32, std::uintptr_t user) {
  auto* s = reinterpret_cast<StopFromCallback*>(user);
  if (s->calls++ == 0) s->result = s->player->Stop(false);
}

TEST(PlayerThreads, StopFromTheCallbackIsRefusedInsteadOfDeadlocking) {
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  VirtualClock clock;
  FakeSoundBackend sound;
  CPlayer player(0, CPlayer::kPacingLive, clock, &sound);
  StopFromCallback state;
  state.player = &player;
  player.SetYUVCallBack(CallStop, reinterpret_cast<std::uintptr_t>(&state));
  player.OpenStream();
  AvFormat f = Cif();
  ASSERT_EQ(0, player.SetAvFormat(&f));
  for (std::size_t i = 0; i < 6; ++i) FeedFrame(player, units[i], u32(i * 40));
  ASSERT_EQ(0, player.Start());
  for (int i = 0; i < 5000 && state.calls < 2; ++i) SleepMs(1);
  EXPECT_EQ(-1, state.result.load());
  EXPECT_GE(state.calls.load(), 2);  // and it played on
  EXPECT_EQ(0, player.Stop(false));
}

struct FromCallback {
  CPlayer* player = nullptr;
  CVideoDisplay* display = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> result{1};
};

void VX_STDCALL SetFormatFromCallback(const u8*, const u8*, const u8*, i32, i32, i32,
                                      std::uintptr_t user) {
  auto* s = reinterpret_cast<FromCallback*>(user);
  AvFormat f = Cif();
  if (s->calls++ < 3) s->result = s->player->SetAvFormat(&f);  // decoders in use further up
}

void VX_STDCALL RemoveFromDrawCallback(const DrawCanvas*, std::uintptr_t, const PictureSize*,
                                       std::uintptr_t user) {
  auto* s = reinterpret_cast<FromCallback*>(user);
  if (s->calls++ == 0) s->result = s->player->RemoveDisplayWnd(s->display);
}

TEST(PlayerThreads, CallbacksThatReplaceWhatIsDrawing) {
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  {
    // A format set from the YUV callback is taken up at the next round, not under the draw.
    VirtualClock clock;
    FakeSoundBackend sound;
    auto presenter = std::make_shared<testing::RecordingPresenter>();
    testing::RecordingWindow window(presenter);
    CPlayer player(0, CPlayer::kPacingLive, clock, &sound);
    FromCallback state;
    state.player = &player;
    player.SetYUVCallBack(SetFormatFromCallback, reinterpret_cast<std::uintptr_t>(&state));
    player.OpenStream();
    AvFormat f = Cif();
    ASSERT_EQ(0, player.SetAvFormat(&f));
    CVideoDisplay* display = nullptr;
    ASSERT_EQ(0, player.AddDisplayWnd(window.id(), &display));
    for (std::size_t i = 0; i < 12; ++i) FeedFrame(player, units[i], u32(i * 40));
    ASSERT_EQ(0, player.Start());
    for (int i = 0; i < 5000 && state.calls < 2; ++i) SleepMs(1);
    SleepMs(50);
    EXPECT_EQ(0, state.result.load());
    // Each call set the decoders up afresh before the next frame, so the pictures between the
    // key frames at 0 and 10 could not be decoded: it was applied, and not under the draw.
    EXPECT_EQ(2, state.calls.load());
    player.Stop(false);
  }
  {
    // A display cannot be removed from its own draw callback.
    VirtualClock clock;
    FakeSoundBackend sound;
    auto presenter = std::make_shared<testing::RecordingPresenter>();
    testing::RecordingWindow window(presenter);
    CPlayer player(0, CPlayer::kPacingLive, clock, &sound);
    FromCallback state;
    state.player = &player;
    player.OpenStream();
    AvFormat f = Cif();
    ASSERT_EQ(0, player.SetAvFormat(&f));
    ASSERT_EQ(0, player.AddDisplayWnd(window.id(), &state.display));
    ASSERT_EQ(0, player.SetDrawCallBack(RemoveFromDrawCallback,
                                        reinterpret_cast<std::uintptr_t>(&state), state.display));
    for (std::size_t i = 0; i < 4; ++i) FeedFrame(player, units[i], u32(i * 40));
    ASSERT_EQ(0, player.Start());
    for (int i = 0; i < 5000 && state.calls < 3; ++i) SleepMs(1);
    EXPECT_EQ(-1, state.result.load());
    player.Stop(false);
    EXPECT_EQ(0, player.RemoveDisplayWnd(state.display));  // from a host thread it goes
  }
}

TEST(PlayerThreads, FormatChangeOnARunningPlayerRestartsIt) {
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  VirtualClock clock;
  FakeSoundBackend sound;
  test::SeenPictures seen;
  CPlayer player(0, CPlayer::kPacingLive, clock, &sound);
  seen.Watch(player, clock);
  player.OpenStream();
  AvFormat f = Cif();
  ASSERT_EQ(0, player.SetAvFormat(&f));
  ASSERT_EQ(0, player.Start());
  for (std::size_t i = 0; i < 10; ++i) FeedFrame(player, units[i], u32(i * 40));
  for (int i = 0; i < 5000 && seen.Count() < 9; ++i) SleepMs(1);
  ASSERT_EQ(9u, seen.Count());
  // Same FourCC: the decoder stays, the thread is stopped around the change and runs again.
  ASSERT_EQ(0, player.SetAvFormat(&f));
  EXPECT_TRUE(player.IsRunning());
  for (std::size_t i = 10; i < 21; ++i) FeedFrame(player, units[i], u32(i * 40));
  for (int i = 0; i < 5000 && seen.Count() < 19; ++i) SleepMs(1);
  SleepMs(20);
  // The new thread starts at a key frame: 9 is passed over, 10 to 19 shown, 20 is the newest.
  EXPECT_EQ(19u, seen.Count());
  player.Stop(false);
}

TEST(PlayerThreads, InputRacesWithCloseAndReopen) {
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  FakeSoundBackend sound;
  CPlayer player(0, CPlayer::kPacingLive, SystemClock(), &sound);
  AvFormat f = Cif();
  player.OpenStream();
  ASSERT_EQ(0, player.SetAvFormat(&f));
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0}, refused{0};
  std::thread feeder([&] {
    for (u32 i = 0; !done; ++i) {
      const int r = FeedFrame(player, units[i % units.size()], i * 40);
      (r == 0 ? accepted : refused)++;
    }
  });
  for (int round = 0; round < 40; ++round) {
    player.Start();
    SleepMs(2);
    EXPECT_EQ(0, player.CloseStream());
    SleepMs(1);
    EXPECT_EQ(0, player.OpenStream());
  }
  done = true;
  feeder.join();
  EXPECT_GT(accepted.load(), 0);
  EXPECT_GT(refused.load(), 0);  // -23 while closed, never a crash
}

TEST(PlayerThreads, FramesWithAnotherCodecByteSwitchTheDecoder) {
  VirtualClock clock;
  FakeSoundBackend sound;
  test::SeenPictures seen;
  CPlayer player(0, CPlayer::kPacingLive, clock, &sound);
  seen.Watch(player, clock);
  player.OpenStream();
  player.SetBuffer(1, 100);
  AvFormat f = Cif();
  ASSERT_EQ(0, player.SetAvFormat(&f));
  // Motion JPEG frames announced by their codec byte while the format says "HISI"; codec byte
  // 255 does not name a coding and switches nothing.
  const std::vector<u8> jpeg = test::ReadFixture("jpeg_420.jpg");
  for (u32 i = 0; i < 3; ++i)
    ASSERT_EQ(0, test::FeedAsPackets(player, jpeg, true, i * 40, 321, 241, kCodecMjpeg));
  ASSERT_EQ(0, test::FeedAsPackets(player, jpeg, true, 120, 321, 241, kCodecNone));
  ASSERT_EQ(0, test::FeedAsPackets(player, jpeg, true, 160, 321, 241, kCodecMjpeg));
  ASSERT_EQ(0, player.Start());
  for (int i = 0; i < 3000 && seen.Count() < 4; ++i) SleepMs(1);
  player.Stop(false);
  EXPECT_EQ(4u, seen.Count());
  EXPECT_EQ(kFourCC_MJPG, player.GetAvFormat().video_fourcc);
  EXPECT_EQ(321u, player.GetAvFormat().width);
}

}  // namespace
}  // namespace vx
