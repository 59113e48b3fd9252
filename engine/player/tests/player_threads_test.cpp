// What hosts and callbacks may do to a player from other threads while it plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fake_sound_backend.h"
#include "player/player.h"
#include "profile/player_library_profile.h"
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

// A live CIF player with its stream open and its format set, and one display window at hand.
class PlayerThreads : public ::testing::Test {
 protected:
  explicit PlayerThreads(bool real_clock = false)
      : player_(PlayerLibraryProfile(), 0, CPlayer::kPacingLive,
                real_clock ? SystemClock() : static_cast<Clock&>(virtual_clock_), &sound_) {
    player_.OpenStream();
    AvFormat f = Cif();
    EXPECT_EQ(0, player_.SetAvFormat(&f));
  }
  ~PlayerThreads() override { player_.Stop(false); }

  int Feed(std::size_t index, u32 ts) {
    const auto& unit = units_[index % units_.size()];
    return player_.InputOneFrame(test::HasIdr(unit), unit.data(), u32(unit.size()), nullptr, 0,
                                 ts, 352, 288, 0);
  }
  void FeedRange(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) Feed(i, u32(i * 40));
  }
  static void WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) SleepMs(1);
  }
  // Until the queue holds only the newest frame (never handed out) and the play thread has
  // idled since: its idle waits move the virtual clock by more than any pacing wait, so it is
  // done with every frame it took.
  void WaitUntilDrained() {
    WaitFor([&] {
      i32 queued = -1;
      player_.GetBuffer(&queued, nullptr, nullptr);
      return queued <= 1;
    });
    const u64 slept = virtual_clock_.Slept();
    WaitFor([&] { return virtual_clock_.Slept() > slept + 1100; });
    ASSERT_GT(virtual_clock_.Slept(), slept + 1100) << "the play thread did not go idle";
  }

  VirtualClock virtual_clock_;
  const std::vector<std::vector<u8>> units_ = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  FakeSoundBackend sound_;
  std::shared_ptr<testing::RecordingPresenter> presenter_ =
      std::make_shared<testing::RecordingPresenter>();
  testing::RecordingWindow window_{presenter_};
  CPlayer player_;
};

// What a callback did to its player, and how often it was called.
struct FromCallback {
  CPlayer* player = nullptr;
  CVideoDisplay* display = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> result{1};
};

void VX_STDCALL StopFromCallback(const u8*, const u8*, const u8*, i32, i32, i32,
                                 std::uintptr_t user) {
  auto* s = reinterpret_cast<FromCallback*>(user);
  if (s->calls++ == 0) s->result = s->player->Stop(false);
}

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

TEST_F(PlayerThreads, StopFromTheCallbackIsRefusedInsteadOfDeadlocking) {
  FromCallback state;
  state.player = &player_;
  player_.SetYUVCallBack(StopFromCallback, reinterpret_cast<std::uintptr_t>(&state));
  FeedRange(0, 6);
  ASSERT_EQ(0, player_.Start());
  WaitFor([&] { return state.calls >= 2; });
  EXPECT_EQ(-1, state.result.load());
  EXPECT_GE(state.calls.load(), 2);  // and it played on
  EXPECT_EQ(0, player_.Stop(false));
}

TEST_F(PlayerThreads, FormatSetFromTheCallbackIsTakenUpAtTheNextRound) {
  FromCallback state;
  state.player = &player_;
  player_.SetYUVCallBack(SetFormatFromCallback, reinterpret_cast<std::uintptr_t>(&state));
  CVideoDisplay* display = nullptr;
  ASSERT_EQ(0, player_.AddDisplayWnd(window_.id(), &display));
  FeedRange(0, 12);
  i32 queued = 0;
  player_.GetBuffer(&queued, nullptr, nullptr);
  ASSERT_EQ(12, queued);  // every frame is in before the thread runs: the rounds are the frames'
  ASSERT_EQ(0, player_.Start());
  ASSERT_NO_FATAL_FAILURE(WaitUntilDrained());
  EXPECT_EQ(0, state.result.load());
  // Each call set the decoders up afresh before the next frame, so the pictures between the key
  // frames at 0 and 10 could not be decoded: it was applied, and not under the draw.
  EXPECT_EQ(2, state.calls.load());
}

TEST_F(PlayerThreads, DisplayCannotBeRemovedFromItsOwnDrawCallback) {
  FromCallback state;
  state.player = &player_;
  ASSERT_EQ(0, player_.AddDisplayWnd(window_.id(), &state.display));
  ASSERT_EQ(0, player_.SetDrawCallBack(RemoveFromDrawCallback,
                                       reinterpret_cast<std::uintptr_t>(&state), state.display));
  FeedRange(0, 4);
  ASSERT_EQ(0, player_.Start());
  WaitFor([&] { return state.calls >= 3; });
  EXPECT_EQ(-1, state.result.load());
  player_.Stop(false);
  EXPECT_EQ(0, player_.RemoveDisplayWnd(state.display));  // from a host thread it goes
}

// What a draw callback does when it runs on a host thread (inside a refresh).
struct FromRefresh {
  CPlayer* player = nullptr;
  CVideoDisplay* display = nullptr;
  std::function<int(CPlayer&, CVideoDisplay*)> act;
  std::atomic<int> draws{0};
  std::atomic<int> result{1};
};

void VX_STDCALL ActFromRefresh(const DrawCanvas*, std::uintptr_t, const PictureSize*,
                               std::uintptr_t user) {
  auto* s = reinterpret_cast<FromRefresh*>(user);
  ++s->draws;
  if (!s->player->IsPlayThread() && s->act) s->result = s->act(*s->player, s->display);
}

// A refresh runs the display's draw callback on the host's thread, under the display's lock
// that the play thread's next draw waits for: what would wait for the play thread, or delete
// the display being refreshed, is refused there as on the play thread.
TEST_F(PlayerThreads, CallsFromADrawCallbackInARefreshAreRefused) {
  struct Case {
    const char* name;
    std::function<int(CPlayer&, CVideoDisplay*)> act;
    int want;
  } cases[] = {
      {"Stop", [](CPlayer& p, CVideoDisplay*) { return p.Stop(false); }, -1},
      {"CloseStream", [](CPlayer& p, CVideoDisplay*) { return p.CloseStream(); }, -1},
      {"remove the refreshed display",
       [](CPlayer& p, CVideoDisplay* d) { return p.RemoveDisplayWnd(d); }, -1},
      // These touch no thread: they go, without the control lock.
      {"Pause and Resume", [](CPlayer& p, CVideoDisplay*) { return p.Pause() | p.Resume(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FromRefresh state;
    state.player = &player_;
    ASSERT_EQ(0, player_.AddDisplayWnd(window_.id(), &state.display));
    ASSERT_EQ(0, player_.SetDrawCallBack(ActFromRefresh, reinterpret_cast<std::uintptr_t>(&state),
                                         state.display));
    FeedRange(0, 40);
    ASSERT_EQ(0, player_.Start());
    WaitFor([&] { return state.draws > 0; });
    ASSERT_GT(state.draws.load(), 0);
    state.act = c.act;
    std::atomic<bool> done{false};
    std::thread refresh([&] {
      player_.RefreshWnd(state.display);
      done = true;
    });
    WaitFor([&] { return done.load(); });
    if (!done) {
      std::fprintf(stderr, "%s: the refresh did not return (deadlock)\n", c.name);
      std::_Exit(3);
    }
    refresh.join();
    EXPECT_EQ(c.want, state.result.load());
    state.act = nullptr;
    EXPECT_EQ(0, player_.Stop(false));
    EXPECT_EQ(0, player_.RemoveDisplayWnd(state.display));  // from a host thread it goes
  }
}


// A draw callback that drives another player.
struct OtherFromDraw {
  CPlayer* other = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> start_result{1};
};

void VX_STDCALL DriveOtherFromDraw(const DrawCanvas*, std::uintptr_t, const PictureSize*,
                                   std::uintptr_t user) {
  auto* s = reinterpret_cast<OtherFromDraw*>(user);
  if (s->calls++ == 0) s->start_result = s->other->Start();
  s->other->Pause();
  s->other->Resume();
}

// Inside one player's draw callback another player's members take that player's control lock
// like any host call: its start makes its thread, and its pause and resume never run beside a
// stop or start of it on a host thread (the thread sanitizer watches the thread object).
TEST_F(PlayerThreads, ADrawCallbackDrivesAnotherPlayerUnderThatPlayersLock) {
  CPlayer other(PlayerLibraryProfile(), 0, CPlayer::kPacingLive, virtual_clock_, &sound_);
  ASSERT_EQ(0, other.OpenStream());
  OtherFromDraw state;
  state.other = &other;
  CVideoDisplay* display = nullptr;
  ASSERT_EQ(0, player_.AddDisplayWnd(window_.id(), &display));
  ASSERT_EQ(0, player_.SetDrawCallBack(DriveOtherFromDraw, reinterpret_cast<std::uintptr_t>(&state),
                                       display));
  FeedRange(0, 200);
  ASSERT_EQ(0, player_.Start());
  // Until the first draw's start has returned: a stop here before it would leave the thread
  // ended, and a start inside a draw callback refuses to join it (-1).
  WaitFor([&] { return state.start_result.load() != 1; });
  ASSERT_EQ(0, state.start_result.load());
  for (int i = 0; i < 100; ++i) {
    other.Stop(false);
    other.Start();
  }
  EXPECT_EQ(0, player_.Stop(false));
  EXPECT_EQ(0, other.Stop(false));
  EXPECT_EQ(0, player_.RemoveDisplayWnd(display));
}

TEST_F(PlayerThreads, FormatChangeOnARunningPlayerRestartsIt) {
  test::SeenPictures seen;
  seen.Watch(player_, virtual_clock_);
  ASSERT_EQ(0, player_.Start());
  FeedRange(0, 10);
  WaitFor([&] { return seen.Count() >= 9; });
  ASSERT_EQ(9u, seen.Count());
  // Same FourCC: the decoder stays, the thread is stopped around the change and runs again.
  AvFormat f = Cif();
  ASSERT_EQ(0, player_.SetAvFormat(&f));
  EXPECT_TRUE(player_.IsRunning());
  FeedRange(10, 21);
  ASSERT_NO_FATAL_FAILURE(WaitUntilDrained());
  // The new thread starts at a key frame: 9 is passed over, 10 to 19 shown, 20 is the newest.
  EXPECT_EQ(19u, seen.Count());
}

class PlayerThreadsRealClock : public PlayerThreads {
 protected:
  PlayerThreadsRealClock() : PlayerThreads(true) {}
};

TEST_F(PlayerThreadsRealClock, InputRacesWithCloseAndReopen) {
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0}, refused{0};
  std::thread feeder([&] {
    for (u32 i = 0; !done; ++i) (Feed(i, i * 40) == 0 ? accepted : refused)++;
  });
  for (int round = 0; round < 40; ++round) {
    player_.Start();
    SleepMs(2);
    EXPECT_EQ(0, player_.CloseStream());
    SleepMs(1);
    EXPECT_EQ(0, player_.OpenStream());
  }
  done = true;
  feeder.join();
  EXPECT_GT(accepted.load(), 0);
  EXPECT_GT(refused.load(), 0);  // -23 while closed, never a crash
}

TEST_F(PlayerThreads, FramesWithAnotherCodecByteSwitchTheDecoder) {
  test::SeenPictures seen;
  seen.Watch(player_, virtual_clock_);
  player_.SetBuffer(1, 100);
  // Motion JPEG frames announced by their codec byte while the format says "HISI"; codec byte
  // 255 does not name a coding and switches nothing.
  const std::vector<u8> jpeg = test::ReadFixture("jpeg_420.jpg");
  for (u32 i = 0; i < 3; ++i)
    ASSERT_EQ(0, test::FeedAsPackets(player_, jpeg, true, i * 40, 321, 241, kCodecMjpeg));
  ASSERT_EQ(0, test::FeedAsPackets(player_, jpeg, true, 120, 321, 241, kCodecNone));
  ASSERT_EQ(0, test::FeedAsPackets(player_, jpeg, true, 160, 321, 241, kCodecMjpeg));
  ASSERT_EQ(0, player_.Start());
  WaitFor([&] { return seen.Count() >= 4; });
  player_.Stop(false);
  EXPECT_EQ(4u, seen.Count());
  EXPECT_EQ(kFourCC_MJPG, player_.GetAvFormat().video_fourcc);
  EXPECT_EQ(321u, player_.GetAvFormat().width);
}

// Two YUV and two draw callbacks, each knowing the user value it was set with.
struct Swapped {
  std::atomic<int> calls{0};
  std::atomic<int> wrong_user{0};
  std::atomic<int> running{0};
};
Swapped g_yuv[2], g_draw[2];

void Enter(Swapped& s, std::uintptr_t user) {
  ++s.running;
  if (user != reinterpret_cast<std::uintptr_t>(&s)) ++s.wrong_user;
  ++s.calls;
  std::this_thread::yield();  // a little time inside, for the swaps to meet
  --s.running;
}
template <int N>
void VX_STDCALL OnYuv(const u8*, const u8*, const u8*, i32, i32, i32, std::uintptr_t user) {
  Enter(g_yuv[N], user);
}
template <int N>
void VX_STDCALL OnDraw(const DrawCanvas*, std::uintptr_t, const PictureSize*, std::uintptr_t user) {
  Enter(g_draw[N], user);
}

// A host thread swaps the callbacks while frames play: every call gets its own callback's user
// value, and once a swap returns the callback it replaced is not running.
TEST_F(PlayerThreads, CallbackSwapsKeepEachCallWithItsOwnUserValue) {
  CVideoDisplay* display = nullptr;
  ASSERT_EQ(0, player_.AddDisplayWnd(window_.id(), &display));
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (u32 i = 0; !done;) {
      i32 queued = 0;
      player_.GetBuffer(&queued, nullptr, nullptr);
      if (queued < 20) {
        Feed(i, i * 40);
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  ASSERT_EQ(0, player_.Start());
  auto as_user = [](Swapped& s) { return reinterpret_cast<std::uintptr_t>(&s); };
  int still_running = 0;
  const u32 start = TickCount();
  for (int k = 0; g_yuv[0].calls + g_yuv[1].calls < 1500 && TickCount() - start < 20000; ++k) {
    const int n = k % 2;
    ASSERT_EQ(0, player_.SetYUVCallBack(n ? OnYuv<1> : OnYuv<0>, as_user(g_yuv[n])));
    still_running += g_yuv[1 - n].running.load();
    ASSERT_EQ(0, player_.SetDrawCallBack(n ? OnDraw<1> : OnDraw<0>, as_user(g_draw[n]), display));
    still_running += g_draw[1 - n].running.load();
    std::this_thread::yield();
  }
  done = true;
  feeder.join();
  player_.Stop(false);
  // The loop aims at 1500 calls; a loaded machine plays fewer in its 20 s, still hundreds of swaps.
  EXPECT_GE(g_yuv[0].calls + g_yuv[1].calls, 200);
  EXPECT_GT(g_draw[0].calls + g_draw[1].calls, 0);
  for (const Swapped* s : {&g_yuv[0], &g_yuv[1], &g_draw[0], &g_draw[1]})
    EXPECT_EQ(0, s->wrong_user.load());
  EXPECT_EQ(0, still_running);
}

}  // namespace
}  // namespace vx
