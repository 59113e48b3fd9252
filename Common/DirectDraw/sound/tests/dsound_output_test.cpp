/*
 * Drives CDSoundOutput against a fake backend whose device takes bytes when a test calls Advance,
 * so cursor positions and played bytes can be predicted exactly. Most cases write noise, advance
 * the device by a chosen amount and compare positions, play state or ring contents. The fixture
 * starts with a small ring already made, while tests of formats, volume, a lacking device and an
 * omitted Init build their own output.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_sound_backend.h"
#include "sound/dsound_output.h"

namespace vx {
namespace {

// Deterministic 16-bit noise with no zero sample.
std::vector<u8> Noise(std::size_t bytes, u32 seed) {
  std::vector<u8> out(bytes);
  for (u8& b : out) {
    seed = seed * 1664525u + 1013904223u;
    // The set low bit makes each byte odd, so written sound can't be mistaken for the zeros of an
    // empty or silenced 16-bit ring. The top byte is used because the low bits of such a generator
    // repeat quickly.
    b = static_cast<u8>((seed >> 24) | 1);
  }
  return out;
}

// Mono 16-bit 8000 Hz: a ring of 48000 bytes, playing from 4800, late beyond 8000 ahead.
class SoundOutputTest : public testing::Test {
 protected:
  void SetUp() override { out_.Init(8000, 1, 16); }
  SoundRing& ring() { return *backend_.ring(); }
  // Repeats one chunk until at least total bytes are written. A total that is no multiple of chunk
  // is rounded up: 4000 with chunks of 1600 writes 4800.
  void WriteChunks(u32 total, u32 chunk = 1600) {
    const std::vector<u8> pcm = Noise(chunk, total);
    for (u32 done = 0; done < total; done += chunk) out_.Write(pcm.data(), chunk);
  }

  // Declared before out_ so that it is destroyed after it: the output's destructor still stops and
  // releases a ring of this backend.
  FakeSoundBackend backend_;
  CDSoundOutput out_{backend_};
};

TEST(SoundOutputInit, MakesAThreeSecondRingOncePerFormat) {
  struct Case {
    u32 rate;
    u16 channels, bits;
    u32 size;  // 0: no ring
  };
  // Size is 3 x rate x channels x bytes per sample, so 44100 Hz stereo 16-bit gives 3 x 176400 =
  // 529200. The last two formats are refused and leave no ring.
  const Case cases[] = {
      {8000, 1, 16, 48000}, {44100, 2, 16, 529200}, {22050, 1, 8, 66150},
      {11025, 1, 16, 66150}, {8000, 1, 24, 0}, {0, 1, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bits);
    FakeSoundBackend backend;
    CDSoundOutput out(backend);
    out.Init(c.rate, c.channels, c.bits);
    // The repeat must find the ring and format unchanged and return early, which keeps the count
    // at 1.
    out.Init(c.rate, c.channels, c.bits);
    EXPECT_EQ(out.GetBufferSize(), c.size);
    EXPECT_EQ(backend.rings_created(), c.size ? 1 : 0);
    if (c.size) {
      EXPECT_EQ(backend.ring()->size(), c.size);
    }
  }
}

TEST_F(SoundOutputTest, NewFormatStopsAndReplacesTheRing) {
  WriteChunks(4800);
  ASSERT_TRUE(out_.IsPlaying());
  out_.Init(16000, 1, 16);
  EXPECT_EQ(backend_.rings_created(), 2);
  EXPECT_FALSE(out_.IsPlaying());
  EXPECT_EQ(out_.GetWritePosition(), 0u);
  EXPECT_EQ(out_.GetBufferSize(), 96000u);
  EXPECT_EQ(out_.Restart(), 1);  // same format: kept
  EXPECT_EQ(backend_.rings_created(), 2);

  // The old ring is released before the format is checked, so a refusal leaves size 0 and not the
  // earlier 96000.
  out_.Init(8000, 1, 32);  // refused: no ring, writes dropped
  EXPECT_EQ(out_.GetBufferSize(), 0u);
  EXPECT_EQ(backend_.ring(), nullptr);
}

TEST_F(SoundOutputTest, PlaysOnceATenthIsWritten) {
  struct Step {
    u32 block;
    u32 write_position;
    bool playing;
  };
  // The second block stops one byte short of the 4800 threshold, and the single byte after it
  // starts playback.
  const Step steps[] = {
      {1600, 1600, false}, {3199, 4799, false}, {1, 4800, true}, {1600, 6400, true},
  };
  for (const Step& s : steps) {
    const std::vector<u8> pcm = Noise(s.block, s.block);
    out_.Write(pcm.data(), s.block);
    EXPECT_EQ(out_.GetWritePosition(), s.write_position);
    EXPECT_EQ(out_.IsPlaying(), s.playing);
    EXPECT_EQ(ring().IsPlaying(), s.playing);
  }
  // Nothing was advanced, so the cursor is still at the start although the ring plays.
  EXPECT_EQ(ring().PlayCursor(), 0u);
}

TEST_F(SoundOutputTest, CatchesUpWhenMoreThanHalfASecondAhead) {
  struct Case {
    const char* name;
    u32 written;  // in blocks of 1600 from an empty ring
    u32 played;   // bytes the device took afterwards
    u32 block;
    u32 cursor;  // play cursor after writing block
  };
  // The lead is taken before the block is copied. 9600 - 1600 = 8000 is not above the limit, while
  // 9600 is. In the third case 6400 passes, though the lead is 14400 afterwards. In the last the
  // cursor is 1600 past the writer, which modulo the ring reads as (4800 + 48000 - 6400) = 46400
  // ahead, so it counts as late.
  const Case cases[] = {
      {"exactly 8000 ahead: kept", 9600, 1600, 1600, 1600},
      {"9600 ahead: pulled to 4800 behind", 9600, 0, 1600, 11200 - 4800},
      {"lateness measured before the block", 6400, 0, 8000, 0},
      {"cursor ran past the writer", 4800, 6400, 1600, 6400 - 4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSoundBackend backend;
    CDSoundOutput out(backend);
    out.Init(8000, 1, 16);
    const std::vector<u8> chunk = Noise(1600, 1);
    // Even for 9600 bytes the lead before the last block is just 8000, so this filling never moves
    // the cursor itself.
    for (u32 done = 0; done < c.written; done += 1600) out.Write(chunk.data(), 1600);
    ASSERT_EQ(backend.ring()->PlayCursor(), 0u);
    backend.Advance(c.played);
    const std::vector<u8> block = Noise(c.block, 2);
    out.Write(block.data(), c.block);
    EXPECT_EQ(backend.ring()->PlayCursor(), c.cursor);
    EXPECT_EQ(out.GetWritePosition(), c.written + c.block);
  }
}

TEST_F(SoundOutputTest, PlaysWhatWasWrittenRoundTheLoop) {
  // 7 s of sound in odd-sized blocks while the device keeps 0.3 s behind: several wraps, blocks
  // split at the ring's end, never late.
  const std::vector<u8> stream = Noise(112000, 9);
  std::vector<u8> played;
  u32 fed = 0;
  const u32 block = 1000;
  while (fed < stream.size()) {
    out_.Write(stream.data() + fed, block);
    fed += block;
    // Playback starts with the fifth block, at 5000 bytes. From then on one block is taken for
    // each one written, so the lead stays at 4000 before a write and 5000 after it.
    if (out_.IsPlaying()) {
      std::vector<u8> part = backend_.Advance(block);
      played.insert(played.end(), part.begin(), part.end());
    }
  }
  EXPECT_EQ(out_.GetWritePosition(), 112000u % 48000u);
  // The first four blocks were written without an Advance, so 4000 bytes are still waiting in the
  // ring at the end.
  ASSERT_EQ(played.size(), stream.size() - 4000);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), stream.begin()));
}

TEST_F(SoundOutputTest, BlockAcrossTheEndIsSplit) {
  // Bring the writer to 47000 with the device keeping up.
  const std::vector<u8> filler = Noise(1000, 4);
  for (int i = 0; i < 47; ++i) {
    out_.Write(filler.data(), 1000);
    // Without this the lead would pass 8000 and the cursor would be pulled forward.
    if (out_.IsPlaying()) backend_.Advance(1000);
  }
  ASSERT_EQ(out_.GetWritePosition(), 47000u);
  const std::vector<u8> block = Noise(2000, 5);
  out_.Write(block.data(), 2000);
  EXPECT_EQ(out_.GetWritePosition(), 1000u);
  // The locked range crosses the end, so it comes back as two pieces: 47000 to 48000, then the
  // first 1000 bytes of the ring.
  RingSpan span = ring().Lock(47000, 2000);
  ASSERT_TRUE(span);
  ASSERT_EQ(span.size1, 1000u);
  EXPECT_TRUE(std::equal(span.data1, span.data1 + 1000, block.begin()));
  EXPECT_TRUE(std::equal(span.data2, span.data2 + 1000, block.begin() + 1000));
}

TEST_F(SoundOutputTest, FillSilenceKeepsPlayingAndPositions) {
  WriteChunks(6400);
  backend_.Advance(800);
  out_.FillSilence();
  EXPECT_TRUE(out_.IsPlaying());
  EXPECT_EQ(out_.GetWritePosition(), 6400u);
  EXPECT_EQ(ring().PlayCursor(), 800u);
  // One full turn of the ring, starting at 800, shows that no byte of the noise is left.
  EXPECT_EQ(backend_.Advance(48000), std::vector<u8>(48000, 0x00));

  FakeSoundBackend backend;
  CDSoundOutput out8(backend);
  // Unsigned 8-bit sound rests at 0x80, so the fill byte has to follow the format; this ring holds
  // 3 x 8000 = 24000 bytes.
  out8.Init(8000, 1, 8);
  out8.FillSilence();
  RingSpan span = backend.ring()->Lock(0, 24000);
  ASSERT_TRUE(span);
  EXPECT_EQ(std::vector<u8>(span.data1, span.data1 + span.size1), std::vector<u8>(24000, 0x80));
}

TEST_F(SoundOutputTest, StopRewinds) {
  WriteChunks(8000);
  backend_.Advance(3000);
  out_.Stop();
  EXPECT_FALSE(out_.IsPlaying());
  EXPECT_FALSE(ring().IsPlaying());
  EXPECT_EQ(ring().PlayCursor(), 0u);
  EXPECT_EQ(out_.GetWritePosition(), 0u);
  // A stopped ring yields zeros; the noise has none, so any leftover sound would show.
  EXPECT_EQ(backend_.Advance(100), std::vector<u8>(100, 0));
  // Exactly a tenth of the ring, which is enough only if counting began again from 0.
  WriteChunks(4800);
  EXPECT_TRUE(out_.IsPlaying());
}

TEST(SoundOutputVolume, MapsZeroToTenThousandOntoAttenuation) {
  struct Case {
    i32 volume;
    int result;
    i32 ring_volume;
  };
  // The cases run in order on one output: both refused values expect the -3000 set by the case
  // before them.
  const Case cases[] = {
      {10000, 1, 0}, {0, 1, -10000}, {7000, 1, -3000},
      {10001, 0, -3000},  // refused by the ring, which keeps the last volume
      {-1, 0, -3000},
  };
  FakeSoundBackend backend;
  CDSoundOutput out(backend);
  EXPECT_EQ(out.SetVolume(9000), 0);  // no ring yet: stored only
  out.Init(8000, 1, 16);
  // Init handed the stored 9000 - 10000 to the new ring.
  EXPECT_EQ(backend.ring()->Volume(), -1000);
  for (const Case& c : cases) {
    EXPECT_EQ(out.SetVolume(c.volume), c.result) << c.volume;
    // The output reports the requested value even when the ring refused it, so the two can differ.
    EXPECT_EQ(out.GetVolume(), c.volume - 10000);
    EXPECT_EQ(backend.ring()->Volume(), c.ring_volume) << c.volume;
  }
}

TEST(SoundOutputNoDevice, DropsEverything) {
  FakeSoundBackend backend;
  backend.set_available(false);
  CDSoundOutput out(backend);
  out.Init(8000, 1, 16);
  const std::vector<u8> pcm = Noise(8000, 3);
  out.Write(pcm.data(), 8000);
  out.FillSilence();
  out.Stop();
  EXPECT_EQ(out.GetBufferSize(), 0u);
  EXPECT_FALSE(out.IsPlaying());
  EXPECT_EQ(out.SetVolume(10000), 0);
  EXPECT_EQ(backend.rings_created(), 0);

  backend.set_available(true);  // a device came: the next write makes the ring
  // The failed Open left sound_ null, so this write tries to open the backend again.
  out.Write(pcm.data(), 8000);
  EXPECT_EQ(backend.rings_created(), 1);
}

TEST(SoundOutputWrite, WithoutInitUsesTheStoredFormat) {
  FakeSoundBackend backend;
  CDSoundOutput out(backend);
  const std::vector<u8> pcm = Noise(26460, 6);  // a tenth of 44100 Hz mono 16-bit
  // One block reaches the threshold of 264600 / 10 exactly, so playback starts at once.
  out.Write(pcm.data(), static_cast<u32>(pcm.size()));
  EXPECT_EQ(out.GetBufferSize(), 264600u);
  EXPECT_EQ(backend.ring()->format(), (PcmFormat{44100, 1, 16}));
  EXPECT_TRUE(out.IsPlaying());
}

TEST_F(SoundOutputTest, BlockLongerThanTheRingIsDropped) {
  // One 16-bit sample more than the ring holds.
  const std::vector<u8> pcm = Noise(48002, 8);
  out_.Write(pcm.data(), 48002);
  out_.Write(nullptr, 100);
  EXPECT_EQ(out_.GetWritePosition(), 0u);
  RingSpan before = ring().Lock(0, 48000);
  ASSERT_TRUE(before);
  EXPECT_EQ(std::vector<u8>(before.data1, before.data1 + 48000), std::vector<u8>(48000, 0));
  // Gives the locked range back before the next Write needs the same bytes.
  before.Unlock();

  out_.Write(pcm.data(), 48000);  // exactly the ring: kept, the position comes back to 0
  EXPECT_EQ(out_.GetWritePosition(), 0u);
  RingSpan span = ring().Lock(0, 48000);
  ASSERT_TRUE(span);
  EXPECT_TRUE(std::equal(span.data1, span.data1 + 48000, pcm.begin()));
}

}  // namespace
}  // namespace vx
