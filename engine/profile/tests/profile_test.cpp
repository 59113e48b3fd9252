// The player library's profile: its decoder and codec tables and its rules, as the engine was
// first designed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_sound_backend.h"
#include "player/player.h"
#include "profile/net_client_profile.h"
#include "profile/player_library_profile.h"
#include "profile/record_client_profile.h"
#include "records/media_records.h"
#include "video/video_decoder.h"

namespace vx {
namespace {

// Compares maker pointers, so a wrong table row shows even where two decoders would behave alike.
// The match is on the exact code: upper-case XVID has a row, while lower-case xvid falls through
// to the H.264 fallback, as 0 does.
TEST(PlayerLibraryProfile, FourCCPicksTheDecoder) {
  const VideoDecoderTable& video = PlayerLibraryProfile().video;
  struct Case {
    u32 fourcc;
    VideoDecoderMaker make;
  };
  const Case cases[] = {
      {kFourCC_XVID, NewMpeg4Decoder}, {kFourCC_DIVX, NewMpeg4Decoder},
      {kFourCC_MP4V, NewMpeg4Decoder}, {kFourCC_MP4X, NewMpeg4Decoder},
      {kFourCC_MJPG, NewMjpegDecoder}, {kFourCC_HISI, NewH264Decoder},
      {kFourCC_DX50, NewH264Decoder},  {0, NewH264Decoder},
      {MakeFourCC('x', 'v', 'i', 'd'), NewH264Decoder},
      {MakeFourCC('H', '2', '6', '4'), NewH264Decoder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindVideoDecoderMaker(video, c.fourcc), c.make) << std::hex << c.fourcc;
    // The caller owns the new decoder; the unique_ptr frees it at the end of each round.
    std::unique_ptr<CVideoDecoder> decoder(CreateVideoDecoder(video, c.fourcc));
    EXPECT_NE(decoder, nullptr);
  }
}

// The tags are plain numbers here, so a changed kAudio constant fails the test instead of moving
// along with it.
TEST(PlayerLibraryProfile, TagPicksTheCodec) {
  const AudioCodecTable& audio = PlayerLibraryProfile().audio;
  struct Case {
    u32 tag;
    AudioCodecMaker make;
  };
  const Case cases[] = {{1, NewPcmCodec},   {2, NewAdpcmCodec},  {37, NewG711Codec},
                        {85, NewMp3Decoder}, {100, NewG726Codec}, {101, NewG722Codec},
                        {254, NewAmrDecoder}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindAudioCodecMaker(audio, c.tag), c.make) << c.tag;
    std::unique_ptr<CAudioCodec> codec(CreateAudioCodec(audio, c.tag));
    EXPECT_NE(codec, nullptr) << c.tag;
  }
  // With no fallback maker in the audio table, a tag without a row gives a null codec. Several of
  // these sit right beside a real tag, such as 3 after 2, 36 before 37 and 99 before 100.
  for (u32 tag : {0u, 3u, 6u, 7u, 36u, 99u, 255u, 0xFFFFFFFFu})
    EXPECT_EQ(CreateAudioCodec(audio, tag), nullptr) << tag;
}

// The constants the buffer and the play loop had before they became rules.
TEST(PlayerLibraryProfile, RulesAsFirstDesigned) {
  const EngineProfile& p = PlayerLibraryProfile();
  EXPECT_STREQ(p.name, "VexaPlayerSDK");
  // 0x200000 is 2097152 bytes, so three queued frames of 600000 bytes fit and a fourth does not.
  EXPECT_EQ(p.stream.budget, 0x200000u);
  EXPECT_TRUE(p.stream.held_frames_count);
  EXPECT_EQ(p.stream.unfinished, StreamBufferRules::Unfinished::kQueue);
  EXPECT_EQ(p.pacing.idle_wait_ms, 5u);
  EXPECT_EQ(p.pacing.rebase_wait_ms, 35);
  // Equal to the wait above, so after a timestamp jump both pacing modes wait the same 35 ms.
  EXPECT_EQ(p.pacing.interval_rebase_wait_ms, 35);
  // Both drop limits are exclusive and must be passed together: a wait of -51 ms with 26 frames
  // left drops the picture, while -50 with 26 or -51 with 25 shows it.
  EXPECT_EQ(p.pacing.drop_late_ms, 50);
  EXPECT_EQ(p.pacing.drop_frames_left, 25);
  EXPECT_FALSE(p.pacing.drop_needs_drawn);
  // Zero turns the re-set off: however many decodes fail in a row, the play loop does not close
  // the decoder.
  EXPECT_EQ(p.pacing.decoder_reset_after, 0u);
  // The frame interval is shortened by the previous round's time, which is seeded with 20 ms, so a
  // first 40 ms interval waits 20.
  EXPECT_EQ(p.pacing.interval_base, PacingRules::IntervalBase::kLastLoop);
  EXPECT_EQ(p.play_thread_priority, ThreadPriority::kNormal);
  EXPECT_EQ(p.snapshot_sampling, JpegSampling::k420);
  EXPECT_EQ(p.snapshot_table_order, JpegTableOrder::kTablesFirst);
  EXPECT_TRUE(p.asf_audio.adpcm);
  EXPECT_EQ(p.draw_callback, DrawCallbackForm::kWithFrameUser);
}

// The video table has a single row, so all but Motion JPEG reach the fallback maker.
TEST(NetClientProfile, FourCCAndTagPickTheMaker) {
  const EngineProfile& p = NetClientProfile();
  struct VideoCase {
    u32 fourcc;
    VideoDecoderMaker make;
  };
  // The MPEG-4 FourCCs reach the H.264 decoder: this build carries no MPEG-4 decoder.
  const VideoCase video[] = {
      {kFourCC_MJPG, NewMjpegDecoder}, {kFourCC_MP4V, NewH264Decoder},
      {kFourCC_XVID, NewH264Decoder},  {kFourCC_DIVX, NewH264Decoder},
      {kFourCC_MP4X, NewH264Decoder},  {kFourCC_HISI, NewH264Decoder},
      {0, NewH264Decoder},
  };
  for (const VideoCase& c : video) {
    EXPECT_EQ(FindVideoDecoderMaker(p.video, c.fourcc), c.make) << std::hex << c.fourcc;
    std::unique_ptr<CVideoDecoder> decoder(CreateVideoDecoder(p.video, c.fourcc));
    EXPECT_NE(decoder, nullptr);
  }
  EXPECT_EQ(FindAudioCodecMaker(p.audio, 1), NewPcmCodec);
  EXPECT_EQ(FindAudioCodecMaker(p.audio, 100), NewG726Codec);
  // Tags 2, 37, 85, 101 and 254 have codecs in the player library's table; here they must give
  // null like the unknown ones.
  for (u32 tag : {0u, 2u, 37u, 85u, 101u, 254u, 0xFFFFFFFFu})
    EXPECT_EQ(CreateAudioCodec(p.audio, tag), nullptr) << tag;
}

TEST(NetClientProfile, Rules) {
  const EngineProfile& p = NetClientProfile();
  EXPECT_STREQ(p.name, "VexaNetClient");
  // The profile does not set the budget, the 35 ms rebase wait or the two drop limits, so these
  // checks guard the shared defaults.
  EXPECT_EQ(p.stream.budget, 0x200000u);
  EXPECT_FALSE(p.stream.held_frames_count);
  EXPECT_EQ(p.stream.unfinished, StreamBufferRules::Unfinished::kAbandon);
  EXPECT_EQ(p.pacing.idle_wait_ms, 1u);
  EXPECT_EQ(p.pacing.rebase_wait_ms, 35);
  // Applies to frame interval mode alone; the timestamp clock still waits the 35 ms above.
  EXPECT_EQ(p.pacing.interval_rebase_wait_ms, 1);
  EXPECT_EQ(p.pacing.drop_late_ms, 50);
  EXPECT_EQ(p.pacing.drop_frames_left, 25);
  EXPECT_TRUE(p.pacing.drop_needs_drawn);
  EXPECT_EQ(p.pacing.decoder_reset_after, 20u);
  // The interval is shortened by the time already spent in the current round: 40 ms less 7 ms
  // leaves 33.
  EXPECT_EQ(p.pacing.interval_base, PacingRules::IntervalBase::kThisRound);
  EXPECT_EQ(p.play_thread_priority, ThreadPriority::kHighest);
  EXPECT_EQ(p.snapshot_sampling, JpegSampling::k444);
  EXPECT_EQ(p.snapshot_table_order, JpegTableOrder::kFrameFirst);
  EXPECT_FALSE(p.asf_audio.adpcm);
  EXPECT_EQ(p.draw_callback, DrawCallbackForm::kWithoutFrameUser);
}

// The relay and camera libraries carry this build: the player library's decoders, codecs and
// rules under a name of its own.
TEST(RecordClientProfile, EveryDecoderAndTheFirstRules) {
  const EngineProfile& p = RecordClientProfile();
  const EngineProfile& first = PlayerLibraryProfile();
  EXPECT_STREQ(p.name, "VaultClientSDK");
  EXPECT_EQ(FindVideoDecoderMaker(p.video, kFourCC_MP4V), NewMpeg4Decoder);
  EXPECT_EQ(FindVideoDecoderMaker(p.video, kFourCC_MJPG), NewMjpegDecoder);
  EXPECT_EQ(FindVideoDecoderMaker(p.video, kFourCC_HISI), NewH264Decoder);
  // Two null makers would also compare equal, so the checks against named makers around this loop
  // are needed as well.
  for (u32 tag : {1u, 2u, 37u, 85u, 100u, 101u, 254u})
    EXPECT_EQ(FindAudioCodecMaker(p.audio, tag), FindAudioCodecMaker(first.audio, tag)) << tag;
  EXPECT_EQ(FindAudioCodecMaker(p.audio, 85), NewMp3Decoder);
  EXPECT_EQ(CreateAudioCodec(p.audio, 0), nullptr);
  EXPECT_EQ(p.stream.budget, first.stream.budget);
  EXPECT_EQ(p.stream.held_frames_count, first.stream.held_frames_count);
  EXPECT_EQ(p.stream.unfinished, first.stream.unfinished);
  EXPECT_EQ(p.pacing.idle_wait_ms, 5u);
  EXPECT_EQ(p.pacing.rebase_wait_ms, 35);
  EXPECT_EQ(p.pacing.drop_late_ms, 50);
  EXPECT_EQ(p.pacing.drop_frames_left, 25);
  EXPECT_EQ(p.pacing.interval_base, first.pacing.interval_base);
  EXPECT_EQ(p.snapshot_sampling, JpegSampling::k420);
  EXPECT_TRUE(p.asf_audio.adpcm);
  EXPECT_EQ(p.draw_callback, DrawCallbackForm::kWithFrameUser);
}

// A decoder that only notes the flags of each decode.
std::atomic<int> g_decodes{0};
// Atomic because the play loop's decodes write it while the test body reads it.
std::atomic<bool> g_last_deinterlace{false};

class FlagDecoder final : public CVideoDecoder {
 public:
  int Decode(const u8*, i32, DecodedPicture*, DecodeFlags flags) override {
    // The flag is stored before the count goes up, so whoever sees the new count also sees the
    // flag of that decode or of a later one.
    g_last_deinterlace = flags.deinterlace;
    ++g_decodes;
    // Reporting failure means no picture has to be filled in, and this profile does not re-set its
    // decoder after failures.
    return -1;
  }
  void Close() override {}
  void SetSize(i32, i32) override {}
  void GetSize(i32* w, i32* h) override {
    if (w) *w = 0;
    if (h) *h = 0;
  }
};

// The player makes the decoder itself through this function, so the test has no pointer to it and
// the notes are kept in globals.
CVideoDecoder* NewFlagDecoder() { return new FlagDecoder; }

// Feeds frames to a live player whose only decoder records its flags, and flips the switch between
// batches to see that running decodes pick up the change.
TEST(RecordClientProfile, PlayerPassesTheDeinterlaceSwitchToEachDecode) {
  static const VideoDecoderEntry video[] = {{kFourCC_MJPG, NewFlagDecoder}};
  // A copy, because the shared profile is const. It and the sound backend are declared before the
  // player and so are destroyed after it.
  EngineProfile profile = RecordClientProfile();
  // No fallback maker: only the Motion JPEG code set in the format below finds a decoder.
  profile.video = {video, nullptr};
  FakeSoundBackend sound;
  CPlayer player(profile, 0, CPlayer::kPacingLive, SystemClock(), &sound);
  AvFormat format{};
  format.video_fourcc = kFourCC_MJPG;
  ASSERT_EQ(player.OpenStream(), 0);
  ASSERT_EQ(player.SetupDecoders(&format), 0);
  ASSERT_EQ(player.SetBuffer(1, 100), 0);
  ASSERT_EQ(player.Start(), 0);
  // The JPEG start-of-image marker followed by zeros; it need not be a whole picture, as the
  // decoder above never reads it.
  const u8 frame[16] = {0xFF, 0xD8};
  // Feeds frames until `count` decodes have happened (the play loop paces them).
  auto decode_until = [&](int count) {
    // The limit is 5000 turns of at least 5 ms, some 25 seconds, after which a stuck player fails
    // the test instead of hanging it. Each call starts again at timestamp 0.
    for (u32 ts = 0; g_decodes < count && ts < 40 * 5000; ts += 40) {
      // The result is not checked, since the next turn feeds another frame anyway. One frame is
      // not enough for a decode, as the buffer holds back the newest.
      player.InputOneFrame(1, frame, sizeof frame, nullptr, 0, ts, 16, 16, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return g_decodes >= count;
  };
  ASSERT_TRUE(decode_until(1));
  EXPECT_FALSE(g_last_deinterlace);  // off from construction
  // Any value but zero switches it on; the decoder sees a plain true.
  EXPECT_EQ(player.SetDeinterlace(7), 0);
  const int seen = g_decodes;
  // Two more decodes, not one: the next to be counted may have taken its flags before the switch
  // changed. If 3 were seen, the 4th can still carry the old value, but the 5th starts after it
  // and carries the new one.
  ASSERT_TRUE(decode_until(seen + 2));
  EXPECT_TRUE(g_last_deinterlace);
  player.SetDeinterlace(0);
  // The count runs on through the whole test, so each batch is measured from its value just after
  // the switch.
  const int again = g_decodes;
  ASSERT_TRUE(decode_until(again + 2));
  EXPECT_FALSE(g_last_deinterlace);
  player.Stop(false);
}

}  // namespace
}  // namespace vx
