/*
 * Checks the sound ring that a caller fills and a device drains, with a fake backend in the
 * device's place. Its Advance plays the number of bytes asked for and returns what would have been
 * heard, so a test can state output and cursors to the byte. The usual order is to make a ring,
 * write to it, start it and then advance. Attenuated output is compared with sox as an independent
 * reference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "oracle_tool.h"
#include "fake_sound_backend.h"
#include "sound_test_util.h"
#include "vx/sound.h"

namespace vx {
namespace {

const PcmFormat kMono16{8000, 1, 16};

// EXPECT records a failure but does not stop the test, so the returned ring can still be null.
// Callers declare the backend first, so that the ring is destroyed before it.
std::unique_ptr<SoundRing> MakeRing(FakeSoundBackend& backend, u32 size,
                                    const PcmFormat& format = kMono16) {
  auto ring = backend.CreateRing(format, size);
  EXPECT_TRUE(ring);
  return ring;
}

TEST(SoundRing, CreateRefusesBadFormatsAndSizes) {
  struct Case {
    PcmFormat format;
    u32 size;
  };
  // A 16-bit stereo frame is 4 bytes, so 48002 leaves a remainder of 2.
  const Case cases[] = {
      {{8000, 1, 24}, 48000},  // only 8 and 16 bits
      {{8000, 0, 16}, 48000},  // no channel
      {{8000, 9, 16}, 48000},  // too many channels
      {{50, 1, 16}, 48000},    // rate too low
      {{8000, 2, 16}, 48002},  // not whole frames
      {{8000, 1, 16}, 0},
      {{8000, 1, 16}, 0x7FFFFFFE},  // beyond any sane ring
  };
  FakeSoundBackend backend;
  for (const Case& c : cases) {
    EXPECT_FALSE(backend.CreateRing(c.format, c.size))
        << c.format.rate << " Hz " << c.format.channels << " ch " << c.format.bits << " bits, "
        << c.size << " bytes";
  }
  EXPECT_EQ(backend.rings_created(), 0);
  backend.set_available(false);
  EXPECT_FALSE(backend.Open());
  // This format and size break none of the rules above, so the refusal comes from the missing
  // device alone.
  EXPECT_FALSE(backend.CreateRing(kMono16, 48000));
}

TEST(SoundRing, NewRingIsStoppedSilenceAtFullVolume) {
  FakeSoundBackend backend;
  // Both depths are tried because their silence differs: 0 for 16 bits but 0x80 for 8, so a ring
  // merely filled with zeros would fail.
  for (const PcmFormat& format : {kMono16, PcmFormat{8000, 1, 8}}) {
    auto ring = MakeRing(backend, 800, format);
    RingSpan span = ring->Lock(0, 800);
    ASSERT_TRUE(span);
    for (u32 i = 0; i < span.size1; ++i) ASSERT_EQ(span.data1[i], format.SilenceByte()) << i;
    span.Unlock();
    EXPECT_FALSE(ring->IsPlaying());
    EXPECT_EQ(ring->PlayCursor(), 0u);
    EXPECT_EQ(ring->Volume(), kVolumeFull);
  }
}

TEST(SoundRing, LockSplitsAtTheEnd) {
  struct Case {
    u32 offset, length;
    u32 size1, size2;  // 0, 0: refused
  };
  // In a ring of 100, offset 90 with length 30 gives 10 bytes up to the end and 20 from the start.
  // A length equal to the ring is allowed, one byte more is refused.
  const Case cases[] = {
      {0, 100, 100, 0},  {90, 10, 10, 0}, {90, 30, 10, 20}, {99, 100, 1, 99},
      {100, 1, 0, 0},  // offset past the end
      {0, 0, 0, 0},      {0, 101, 0, 0},
  };
  FakeSoundBackend backend;
  auto ring = MakeRing(backend, 100);
  // The span is a temporary that is gone after this statement; its address is kept only to compare
  // with, not to read through.
  const u8* base = ring->Lock(0, 1).data1;
  for (const Case& c : cases) {
    RingSpan span = ring->Lock(c.offset, c.length);
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    EXPECT_EQ(static_cast<bool>(span), c.size1 != 0);
    EXPECT_EQ(span.size1, c.size1);
    EXPECT_EQ(span.size2, c.size2);
    if (span) {
      EXPECT_EQ(span.data1, base + c.offset);
      EXPECT_EQ(span.data2, c.size2 ? base : nullptr);
    }
  }
}

TEST(SoundRing, PlaysFromTheCursorRoundTheLoop) {
  FakeSoundBackend backend;
  // The lead is how far the write cursor runs ahead of the play cursor while the ring plays. When
  // stopped, the two are equal.
  backend.set_lead(8);
  auto ring = MakeRing(backend, 16);
  const std::vector<u8> pcm = sound_test::Noise16(8, 7);  // the whole ring
  ASSERT_TRUE(ring->Write(0, pcm.data(), 16));

  // Stopped: silence, and the cursor stays.
  EXPECT_EQ(backend.Advance(6), std::vector<u8>(6, 0));
  EXPECT_EQ(ring->PlayCursor(), 0u);
  EXPECT_EQ(ring->WriteCursor(), 0u);

  ASSERT_TRUE(ring->SetPlayCursor(11));  // inside a sample: rounded down
  EXPECT_EQ(ring->PlayCursor(), 10u);
  // 16 is the ring's size, one past the last valid offset. The refusal leaves the cursor at 10, as
  // the write cursor below shows.
  EXPECT_FALSE(ring->SetPlayCursor(16));
  ASSERT_TRUE(ring->Play());
  EXPECT_EQ(ring->WriteCursor(), 2u);  // 10 + 8, wrapped

  // 10 bytes: 6 up to the end, 4 from the start.
  std::vector<u8> expected(pcm.begin() + 10, pcm.end());
  expected.insert(expected.end(), pcm.begin(), pcm.begin() + 4);
  EXPECT_EQ(backend.Advance(10), expected);
  EXPECT_EQ(ring->PlayCursor(), 4u);

  // More than the ring in one go plays it again.
  std::vector<u8> twice(pcm.begin() + 4, pcm.end());
  twice.insert(twice.end(), pcm.begin(), pcm.end());
  // From 4 there are 12 bytes to the end, then the whole 16 once more: 28 in all, which brings the
  // cursor back to 0.
  EXPECT_EQ(backend.Advance(28), twice);
  EXPECT_EQ(ring->PlayCursor(), 0u);

  ring->Stop();
  EXPECT_FALSE(ring->IsPlaying());
  EXPECT_EQ(backend.Advance(4), std::vector<u8>(4, 0));
  EXPECT_EQ(ring->PlayCursor(), 0u);
}

TEST(SoundRing, PlayedOnceStopsAtItsEnd) {
  FakeSoundBackend backend;
  auto ring = MakeRing(backend, 16, PcmFormat{8000, 1, 8});
  std::vector<u8> pcm(16);
  for (u8 i = 0; i < 16; ++i) pcm[i] = u8(i + 1);
  ASSERT_TRUE(ring->Write(0, pcm.data(), 16));
  ASSERT_TRUE(ring->SetPlayCursor(10));
  ASSERT_TRUE(ring->Play(false));

  // Six bytes to the end, then 8-bit silence; stopped, the cursor at 0.
  std::vector<u8> expected(pcm.begin() + 10, pcm.end());
  expected.resize(10, 0x80);
  EXPECT_EQ(backend.Advance(10), expected);
  EXPECT_FALSE(ring->IsPlaying());
  EXPECT_EQ(ring->PlayCursor(), 0u);
  EXPECT_EQ(backend.Advance(4), std::vector<u8>(4, 0x80));

  // Asked to loop while it plays once, it goes on round the end.
  ASSERT_TRUE(ring->Play(false));
  ASSERT_TRUE(ring->Play(true));
  // Starting at 0, 20 bytes go once round the 16 and 4 further, so the cursor ends at 4 and the
  // ring still plays.
  EXPECT_EQ(backend.Advance(20).size(), 20u);
  EXPECT_TRUE(ring->IsPlaying());
  EXPECT_EQ(ring->PlayCursor(), 4u);
}

TEST(SoundRing, FakeForgetsADestroyedRing) {
  FakeSoundBackend backend;
  auto first = MakeRing(backend, 16);
  auto second = MakeRing(backend, 16);
  // The backend plays the ring made last. When that one is destroyed it does not fall back to the
  // first, although the first still exists.
  EXPECT_EQ(backend.ring(), second.get());
  second.reset();
  EXPECT_EQ(backend.ring(), nullptr);
  // Without a ring the result is empty, unlike a stopped ring, which gives silence of the length
  // asked for.
  EXPECT_TRUE(backend.Advance(4).empty());
  EXPECT_EQ(backend.rings_created(), 2);
}

TEST(SoundRing, VolumeOutOfRangeIsRefused) {
  FakeSoundBackend backend;
  auto ring = MakeRing(backend, 16);
  // Volume is in hundredths of a decibel, so -600 lowers the sound by 6 dB; values above 0 would
  // amplify and are refused.
  EXPECT_TRUE(ring->SetVolume(-600));
  EXPECT_FALSE(ring->SetVolume(1));
  EXPECT_FALSE(ring->SetVolume(-10001));
  // A refused value leaves the last accepted one in force.
  EXPECT_EQ(ring->Volume(), -600);
}

// What the device plays at a volume, against sox's vol effect on the same samples.
TEST(SoundRing, VolumeMatchesSox) {
  VX_NEED_ORACLE(std::system("sox --version >/dev/null 2>&1") == 0, "sox not installed");
  struct Case {
    u16 bits;
    i32 volume;
  };
  const Case cases[] = {{16, -600}, {16, -2500}, {16, -1}, {8, -600}, {8, -4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.volume);
    const PcmFormat format{8000, 1, c.bits};
    std::vector<u8> pcm = sound_test::Noise16(2000, 11 + c.volume);  // 4000 bytes either way
    FakeSoundBackend backend;
    auto ring = MakeRing(backend, 4000, format);
    ASSERT_TRUE(ring->Write(0, pcm.data(), 4000));
    ASSERT_TRUE(ring->SetVolume(c.volume));
    ASSERT_TRUE(ring->Play());
    const std::vector<u8> played = backend.Advance(4000);

    const std::string in = sound_test::BuildPath("sound_volume_in.raw");
    const std::string out = sound_test::BuildPath("sound_volume_out.raw");
    ASSERT_TRUE(sound_test::WriteBytes(in, pcm));
    const std::string type = c.bits == 8 ? "-e unsigned -b 8" : "-e signed -b 16";
    char gain[32];
    // Two decimals are needed to keep the smallest step: -600 becomes -6.00dB and -1 becomes
    // -0.01dB.
    std::snprintf(gain, sizeof gain, "%.2fdB", c.volume / 100.0);
    // The -D option turns off sox's dither, which would add noise to the reference and spoil a
    // comparison this close.
    const std::string command = "sox -D -t raw -r 8000 -c 1 " + type + " " + in + " -t raw " +
                                type + " " + out + " vol " + gain;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<u8> reference = sound_test::ReadBytes(out);
    // The loop below indexes both buffers by the length of played, so the sizes must agree first.
    ASSERT_EQ(reference.size(), played.size());

    const u32 step = c.bits / 8;
    for (std::size_t i = 0; i < played.size(); i += step) {
      int ours, theirs;
      if (c.bits == 8) {
        ours = played[i];
        theirs = reference[i];
      } else {
        i16 a, b;
        // The samples are copied out because reading the bytes through an i16 pointer would break
        // the language's aliasing rules.
        std::memcpy(&a, &played[i], 2);
        std::memcpy(&b, &reference[i], 2);
        ours = a;
        theirs = b;
      }
      // One step of difference is allowed, since the two sides may round a scaled sample
      // differently.
      ASSERT_LE(std::abs(ours - theirs), 1) << "byte " << i;
    }
  }
}

TEST(SoundRing, SilentVolumeAndFullVolume) {
  FakeSoundBackend backend;
  auto ring = MakeRing(backend, 4000);
  const std::vector<u8> pcm = sound_test::Noise16(2000, 3);
  ASSERT_TRUE(ring->Write(0, pcm.data(), 4000));
  ASSERT_TRUE(ring->Play());
  EXPECT_EQ(backend.Advance(4000), pcm);  // 0 dB: unchanged, bit for bit
  // After 4000 bytes the cursor is back at 0 and the ring still loops, so the same noise would be
  // heard again if the new volume did not take effect during play.
  ASSERT_TRUE(ring->SetVolume(kVolumeSilent));
  EXPECT_EQ(backend.Advance(4000), std::vector<u8>(4000, 0));
}

}  // namespace
}  // namespace vx
