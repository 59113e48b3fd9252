// A live stream's sound on the virtual clock: 30 frames of H.264 pictures with 40 ms of G.711
// sound each, and what the sound ring holds after speed changes, sound switched off, gaps in
// the sound and a pause. The expected sound is ffmpeg's decoding of the same A-law codes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "fake_sound_backend.h"
#include "player/player.h"
#include "player_test_support.h"
#include "profile/player_library_profile.h"
#include "video_test_support.h"
#include "vx/sound.h"

namespace vx {
namespace {

constexpr std::size_t kFrames = 30;
constexpr u32 kRingBytes = 3 * 16000;  // three seconds of 8000 Hz 16-bit mono

enum class Action { kSpeed15, kSpeed1, kAudioOff, kAudioOn, kPause };

// Done from the YUV callback of the picture of frame `frame`, on the play thread.
struct Cue {
  std::size_t frame;
  Action action;
};

// The sound of frames first..last lies in the ring from byte `at` on.
struct Piece {
  std::size_t first, last;
  u32 at;
};

struct Row {
  const char* name;
  bool audio = true;         // EnableAudio before Start
  std::size_t quiet_from = 0, quiet_to = 0;  // frames [from, to) carry no sound
  std::vector<Cue> events;
  std::vector<Piece> ring;   // everything else is silence
  bool playing_at_end = true;
};

struct Host {
  CPlayer* player = nullptr;
  FakeSoundBackend* sound = nullptr;
  const Row* row = nullptr;
  std::atomic<std::size_t> pictures{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> playing_at_end{false};
};

void VX_STDCALL OnPicture(const u8*, const u8*, const u8*, i32, i32, i32, std::uintptr_t user) {
  auto* host = reinterpret_cast<Host*>(user);
  const std::size_t frame = host->pictures.load();
  for (const Cue& e : host->row->events) {
    if (e.frame != frame) continue;
    switch (e.action) {
      case Action::kSpeed15: host->player->SetSpeed(1.5); break;
      case Action::kSpeed1: host->player->SetSpeed(1.0); break;
      case Action::kAudioOff: host->player->EnableAudio(0); break;
      case Action::kAudioOn: host->player->EnableAudio(1); break;
      case Action::kPause:
        host->player->Pause();
        host->paused = true;
        break;
    }
  }
  // The newest frame stays queued, so the last picture is frame 28. The player is paused there:
  // left idle the virtual clock would run on and the 500 ms rule silence the ring.
  if (frame == kFrames - 2) {
    host->playing_at_end = host->sound->ring() && host->sound->ring()->IsPlaying();
    host->player->Pause();
  }
  host->pictures = frame + 1;
}

std::vector<u8> RingBytes(FakeSoundBackend& sound) {
  SoundRing* ring = sound.ring();
  if (!ring) return {};
  RingSpan span = ring->Lock(0, ring->size());
  return std::vector<u8>(span.data1, span.data1 + span.size1);
}

std::vector<u8> Expected(const test::AlawSound& clip, const std::vector<Piece>& pieces) {
  std::vector<u8> ring(kRingBytes, 0);
  for (const Piece& p : pieces)
    for (std::size_t f = p.first; f <= p.last; ++f)
      std::memcpy(ring.data() + p.at + (f - p.first) * 640, clip.pcm[f].data(), 640);
  return ring;
}

bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 20000 && !flag; ++i) SleepMs(1);
  return flag;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PlayerSound : public testing::TestWithParam<Row> {};

TEST_P(PlayerSound, RingHoldsWhatWasHeard) {
  const Row& row = GetParam();
  const auto units = test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  ASSERT_EQ(kFrames, units.size());
  const test::AlawSound clip = test::ReadAlawSound(kFrames);

  VirtualClock clock(5000);
  FakeSoundBackend sound;
  CPlayer player(PlayerLibraryProfile(), 0, CPlayer::kPacingFile, clock, &sound);
  Host host;
  host.player = &player;
  host.sound = &sound;
  host.row = &row;
  player.SetYUVCallBack(OnPicture, reinterpret_cast<std::uintptr_t>(&host));
  ASSERT_EQ(0, player.OpenStream());
  AvFormat format{};
  format.video_fourcc = kFourCC_HISI;
  format.width = 352;
  format.height = 288;
  format.audio_format = kAudioG711;
  format.audio_channels = 1;
  format.audio_sample_rate = 8000;
  ASSERT_EQ(0, player.SetAvFormat(&format));
  ASSERT_NE(nullptr, sound.ring());
  ASSERT_EQ(kRingBytes, sound.ring()->size());
  if (row.audio) {
    ASSERT_EQ(0, player.EnableAudio(1));
  }
  for (std::size_t i = 0; i < kFrames; ++i) {
    const bool quiet = i >= row.quiet_from && i < row.quiet_to;
    const std::vector<u8>& audio = clip.frames[i];
    ASSERT_EQ(0, player.InputOneFrame(test::HasIdr(units[i]), units[i].data(), u32(units[i].size()),
                                      quiet ? nullptr : audio.data(), quiet ? 0 : u32(audio.size()),
                                      u32(i * 40), 352, 288, 0));
  }
  ASSERT_EQ(0, player.Start());

  for (const Cue& e : row.events) {
    if (e.action != Action::kPause) continue;
    ASSERT_TRUE(WaitFor(host.paused));
    // Stopped where it was: the sound so far stays in the ring, and none of it is played.
    EXPECT_EQ(Expected(clip, {{0, e.frame, 0}}), RingBytes(sound));
    EXPECT_FALSE(sound.ring()->IsPlaying());
    EXPECT_EQ(std::vector<u8>(640, 0), sound.Advance(640));
    ASSERT_EQ(0, player.Resume());
  }
  for (int i = 0; i < 20000 && host.pictures < kFrames - 1; ++i) SleepMs(1);
  ASSERT_EQ(kFrames - 1, host.pictures.load());
  const std::vector<u8> ring = RingBytes(sound);
  EXPECT_EQ(row.playing_at_end, host.playing_at_end.load());
  ASSERT_EQ(0, player.Stop(false));
  const std::vector<u8> expected = Expected(clip, row.ring);
  ASSERT_EQ(expected.size(), ring.size());
  for (u32 at = 0; at < ring.size(); at += 640)
    ASSERT_TRUE(std::equal(ring.begin() + at, ring.begin() + at + 640, expected.begin() + at))
        << "40 ms block at byte " << at;
}

// The frame's sound is written before its picture, so an event at frame k leaves frame k's
// sound in; Stop (speed away from 1.0, sound off, pause) rewinds the write position to 0;
// the ring starts playing once 4800 bytes are written.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerSound,
    testing::Values(
        Row{.name = "AllHeard", .ring = {{0, 28, 0}}},
        Row{.name = "AudioOff", .audio = false, .ring = {}, .playing_at_end = false},
        Row{.name = "Speed15ThenBack",
            .events = {{10, Action::kSpeed15}, {20, Action::kSpeed1}},
            .ring = {{0, 10, 0}, {21, 28, 0}}},
        Row{.name = "Speed15ToTheEnd", .events = {{20, Action::kSpeed15}},
            .ring = {{0, 20, 0}}, .playing_at_end = false},
        Row{.name = "AudioOffThenOn",
            .events = {{10, Action::kAudioOff}, {20, Action::kAudioOn}},
            .ring = {{0, 10, 0}, {21, 28, 0}}},
        // 600 ms without sound: after 500 ms the looping ring is silenced, and the sound
        // after the gap goes on where the writing stopped.
        Row{.name = "Gap600Ms", .quiet_from = 6, .quiet_to = 21, .ring = {{21, 28, 6 * 640}}},
        Row{.name = "Gap400Ms", .quiet_from = 6, .quiet_to = 16,
            .ring = {{0, 5, 0}, {16, 28, 6 * 640}}},
        Row{.name = "PauseResume", .events = {{10, Action::kPause}}, .ring = {{11, 28, 0}}}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx
