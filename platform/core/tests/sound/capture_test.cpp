/*
 * Checks captures fed from a file or from memory into a ring of equal blocks. Start takes the
 * format, the block size in bytes and the number of blocks, whose product is the ring's size. Wait
 * reports a block, a timeout or a stop. Noise as input makes a lost, repeated or shifted block
 * show up in the byte comparison.
 */
#include <gtest/gtest.h>

#include <thread>

#include "sound_test_util.h"
#include "vx/clock.h"
#include "vx/sound.h"

namespace vx {
namespace {

const PcmFormat kMono16{8000, 1, 16};

TEST(PcmCapture, DeliversTheFileInWholeBlocks) {
  // 30 blocks of 40 ms and a half, into a ring of 25: the capture wraps and the last block is
  // padded with silence.
  std::vector<u8> pcm = sound_test::Noise16(30 * 320 + 160, 21);
  const std::string path = sound_test::BuildPath("sound_capture_in.raw");
  ASSERT_TRUE(sound_test::WriteBytes(path, pcm));
  auto capture = OpenPcmFileCapture(path);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(capture->Start(kMono16, 640, 25));
  EXPECT_EQ(capture->size(), 16000u);

  bool whole_blocks = false;
  const std::vector<u8> got = sound_test::CollectBlocks(*capture, 31 * 640, 2000, &whole_blocks);
  EXPECT_TRUE(whole_blocks);
  std::vector<u8> expected = pcm;
  // The input is 9760 samples, or 19520 bytes, and 31 blocks are 19840, so this adds 320 zero
  // bytes.
  expected.resize(31 * 640, 0);
  EXPECT_EQ(got, expected);
  // 19840 bytes were read from a ring of 16000, which leaves the reader at 3840 in its second
  // round.
  EXPECT_EQ(capture->ReadPosition(), 31 * 640 % 16000u);

  // Nothing after the end of the file.
  EXPECT_EQ(capture->Wait(100), CaptureDevice::WaitResult::kTimeout);
  capture->Stop();
  EXPECT_EQ(capture->Wait(0), CaptureDevice::WaitResult::kStopped);
}

TEST(PcmCapture, StopWakesABlockedWait) {
  auto capture = OpenPcmCapture({});  // never a block
  EXPECT_EQ(capture->Wait(0), CaptureDevice::WaitResult::kStopped);  // not started
  ASSERT_TRUE(capture->Start(kMono16, 640, 25));
  EXPECT_TRUE(capture->IsCapturing());
  CaptureDevice::WaitResult result = CaptureDevice::WaitResult::kBlock;
  std::thread waiter([&] { result = capture->Wait(kInfinite); });
  // Gives the waiter time to block inside Wait; if Stop came first, the wake-up would not be
  // tested.
  SleepMs(50);
  capture->Stop();
  waiter.join();
  EXPECT_EQ(result, CaptureDevice::WaitResult::kStopped);
  EXPECT_FALSE(capture->IsCapturing());
}

TEST(PcmCapture, RestartBeginsAgainWithAnEmptyBuffer) {
  const std::vector<u8> pcm = sound_test::Noise16(2 * 80, 8);  // two 20 ms blocks at 8 kHz
  auto capture = OpenPcmCapture(pcm);
  ASSERT_TRUE(capture->Start(kMono16, 160, 4));
  bool whole_blocks = false;
  EXPECT_EQ(sound_test::CollectBlocks(*capture, pcm.size(), 2000, &whole_blocks), pcm);
  // Starting again without a Stop rewinds the source too: the same 320 bytes came as two blocks of
  // 160 and now come as one of 320.
  ASSERT_TRUE(capture->Start(kMono16, 320, 2));
  EXPECT_EQ(capture->ReadPosition(), 0u);
  EXPECT_EQ(sound_test::CollectBlocks(*capture, pcm.size(), 2000, &whole_blocks), pcm);
}

TEST(PcmCapture, StartRefusesBadShapes) {
  struct Case {
    PcmFormat format;
    u32 block, blocks;
  };
  // The last product is 2^32, which wraps to 0 in 32 bits and must not pass as a small ring.
  const Case cases[] = {
      {{8000, 1, 16}, 641, 25},  // not whole samples
      {{8000, 2, 16}, 642, 25},  // not whole frames
      {{8000, 1, 16}, 0, 25},
      {{8000, 1, 16}, 640, 0},
      {{0, 1, 16}, 640, 25},
      {{8000, 1, 16}, 1u << 20, 1u << 12},  // 4 GiB
  };
  auto capture = OpenPcmCapture({});
  for (const Case& c : cases) {
    EXPECT_FALSE(capture->Start(c.format, c.block, c.blocks)) << c.block << " x " << c.blocks;
    EXPECT_FALSE(capture->IsCapturing());
  }
  EXPECT_FALSE(OpenPcmFileCapture(sound_test::BuildPath("no-such-capture.raw")));
}

}  // namespace
}  // namespace vx
