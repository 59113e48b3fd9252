/*
 * Feeds CDSoundCapture known bytes and checks what its callback receives. In most tests a
 * HandCapture takes bytes from the test thread, the capture thread wakes and Recorder::Take stores
 * a copy of each call, while the test polls with WaitFor before it compares. One test runs a PCM
 * file in real time instead, to check that no callback comes after destruction. Short sleeps after
 * a wait give a surplus call time to show up.
 */
#include "capture/dsound_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include "vx/clock.h"

namespace vx {
namespace {

// A device the test feeds by hand.
class HandCapture final : public CaptureDevice {
 public:
  // Stopped here, while the StopDevice override still exists; in the base destructor the virtual
  // call would no longer reach this class.
  ~HandCapture() override { Stop(); }
  void Feed(const std::vector<u8>& bytes) { Deliver(bytes.data(), static_cast<u32>(bytes.size())); }
  // Counts how often the device was started, so a test can tell a rebuilt ring from a reused one.
  std::atomic<int> starts{0};

 protected:
  bool StartDevice() override {
    ++starts;
    return true;
  }
  void StopDevice() override {}
};

struct Call {
  std::vector<u8> bytes;
  u32 channels;
};

// Take runs on the capture thread and the test reads on its own, so the lock guards calls. The
// bytes are copied because they are valid during the callback only.
struct Recorder {
  std::mutex lock;
  std::vector<Call> calls;
  std::atomic<bool> after_stop{false};
  std::atomic<bool> called_after_stop{false};

  static void Take(const WaveFormatEx* format, const u8* data, u32 length, std::uintptr_t user) {
    auto* self = reinterpret_cast<Recorder*>(user);
    if (self->after_stop) self->called_after_stop = true;
    std::lock_guard<std::mutex> guard(self->lock);
    self->calls.push_back({std::vector<u8>(data, data + length), format->channels});
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return calls.size();
  }
  bool WaitFor(std::size_t n, u32 ms = 10000) {  // generous: a loaded machine starves threads
    const u32 start = TickCount();
    while (Count() < n) {
      // The unsigned difference stays right when the tick counter wraps between the two readings.
      if (TickCount() - start > ms) return false;
      SleepMs(2);
    }
    return true;
  }
};

// Steps of 7 modulo 256 repeat only after 256 bytes, and neighbouring 640-byte blocks differ by
// 128 in each byte (640 * 7 mod 256), so swapped neighbours or a shifted start fail the
// comparison.
std::vector<u8> Ramp(std::size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(seed + i * 7);
  return v;
}

// The block follows from the byte rate: 44100 Hz stereo 16-bit is 176400 bytes a second, and
// 176400 / 25 = 7056. The ring size is checked in the object and in the device, which must agree.
TEST(DSoundCapture, BlocksAreAFortiethOfASecondInWholeSampleFrames) {
  struct Case {
    u32 rate;
    u16 channels, bits;
    u32 block;
  } cases[] = {
      {8000, 1, 16, 640},     // 40 ms, a 16000-byte ring
      {11025, 1, 16, 882},    // 22050 / 25 = 882
      {11025, 2, 16, 1764},
      {22050, 1, 8, 882},
      {8000, 2, 16, 1280},
      {44100, 2, 16, 7056},
      {11025, 1, 8, 441},
      {12345, 1, 16, 986},    // 987.6 bytes, rounded down to a whole sample
  };
  for (const Case& c : cases) {
    // The capture object owns the device and deletes it; the raw pointer serves to feed or query
    // it while the capture lives.
    auto* device = new HandCapture;
    CDSoundCapture capture{std::unique_ptr<CaptureDevice>(device)};
    ASSERT_EQ(capture.SetFormat(c.rate, c.channels, c.bits), 1);
    Recorder rec;
    ASSERT_EQ(capture.Start(&Recorder::Take, reinterpret_cast<std::uintptr_t>(&rec)), 1);
    const u32 align = u32{c.channels} * c.bits / 8;
    EXPECT_EQ(capture.block_size(), c.block) << c.rate << " " << c.channels << " " << c.bits;
    EXPECT_EQ(capture.buffer_size(), 25 * c.block);
    EXPECT_EQ(device->size(), 25 * c.block);
    EXPECT_EQ(capture.format().avg_bytes_per_sec, c.rate * align);
  }
}

TEST(DSoundCapture, HandsOutWholeBlocksOnlyAndKeepsItsOffset) {
  auto* device = new HandCapture;
  CDSoundCapture capture{std::unique_ptr<CaptureDevice>(device)};
  ASSERT_EQ(capture.SetFormat(8000, 1, 16), 1);
  Recorder rec;
  ASSERT_EQ(capture.Start(&Recorder::Take, reinterpret_cast<std::uintptr_t>(&rec)), 1);
  ASSERT_TRUE(capture.ThreadRunning());

  const std::vector<u8> pcm = Ramp(640 * 2, 3);
  // Half a block, and a wake-up: nothing is handed out, the offset stays.
  device->Feed({pcm.begin(), pcm.begin() + 320});
  // Less than a block is no error: 320 / 640 * 640 = 0 bytes to take, so the result is true and
  // the offset stays at 0.
  EXPECT_TRUE(capture.ReadCaptured());
  EXPECT_EQ(rec.Count(), 0u);
  EXPECT_EQ(capture.read_offset(), 0u);
  device->notification().Set();
  SleepMs(30);
  EXPECT_EQ(rec.Count(), 0u);

  // The rest of that block and a half more: one call with exactly the first block.
  device->Feed({pcm.begin() + 320, pcm.begin() + 960});
  ASSERT_TRUE(rec.WaitFor(1));
  SleepMs(30);
  ASSERT_EQ(rec.Count(), 1u);
  EXPECT_EQ(rec.calls[0].bytes, std::vector<u8>(pcm.begin(), pcm.begin() + 640));
  device->Feed({pcm.begin() + 960, pcm.end()});
  ASSERT_TRUE(rec.WaitFor(2));
  EXPECT_EQ(rec.calls[1].bytes, std::vector<u8>(pcm.begin() + 640, pcm.end()));
  capture.Stop();
  EXPECT_EQ(capture.read_offset(), 1280u);
}

TEST(DSoundCapture, AWrapGivesTwoCallsInRingOrder) {
  auto* device = new HandCapture;
  CDSoundCapture capture{std::unique_ptr<CaptureDevice>(device)};
  ASSERT_EQ(capture.SetFormat(8000, 1, 16), 1);
  Recorder rec;
  ASSERT_EQ(capture.Start(&Recorder::Take, reinterpret_cast<std::uintptr_t>(&rec)), 1);
  // 24 of the 25 blocks, 15360 bytes: a full ring would bring the read position back to the
  // offset, which counts as empty.
  const std::vector<u8> first = Ramp(640 * 24, 1);
  device->Feed(first);
  ASSERT_TRUE(rec.WaitFor(1));
  SleepMs(20);
  // The thread may take the 24 blocks in one wake-up or in several, so the test checks their total
  // and counts the later calls from here.
  std::size_t before = rec.Count();
  std::size_t got = 0;
  for (const Call& c : rec.calls) got += c.bytes.size();
  ASSERT_EQ(got, first.size());

  // Three blocks in one go from block 24: one to the ring's end, two from its start.
  const std::vector<u8> wrap = Ramp(640 * 3, 99);
  device->Feed(wrap);
  ASSERT_TRUE(rec.WaitFor(before + 2));
  SleepMs(20);
  ASSERT_EQ(rec.Count(), before + 2);
  EXPECT_EQ(rec.calls[before].bytes, std::vector<u8>(wrap.begin(), wrap.begin() + 640));
  EXPECT_EQ(rec.calls[before + 1].bytes, std::vector<u8>(wrap.begin() + 640, wrap.end()));
  EXPECT_EQ(rec.calls[before].channels, 1u);
  capture.Stop();
  // 27 blocks are 17280 bytes; less one ring of 16000 the offset is 1280, two blocks in.
  EXPECT_EQ(capture.read_offset(), (24 + 3) * 640u % 16000u);
}

TEST(DSoundCapture, RefusesWithoutDeviceOrRate) {
  // The typed null pointer picks the constructor that takes a device; a bare nullptr would pick
  // the one that takes a name and open the default microphone.
  CDSoundCapture none{std::unique_ptr<CaptureDevice>()};
  EXPECT_FALSE(none.HasDevice());
  EXPECT_EQ(none.SetFormat(8000, 1, 16), 0);
  EXPECT_EQ(none.Start(&Recorder::Take, 0), 0);
  EXPECT_FALSE(none.ThreadRunning());
  EXPECT_EQ(none.Stop(), 1);

  CDSoundCapture zero{std::unique_ptr<CaptureDevice>(new HandCapture)};
  // A refused format leaves format_ zeroed, which is why the Start below finds no block size and
  // gives 0.
  EXPECT_EQ(zero.SetFormat(0, 1, 16), 0);
  EXPECT_EQ(zero.SetFormat(8000, 0, 16), 0);
  EXPECT_EQ(zero.Start(&Recorder::Take, 0), 0);  // no format yet
  EXPECT_FALSE(zero.ThreadRunning());
}

TEST(DSoundCapture, DestructionStopsTheThreadBeforeTheBuffer) {
  // A PCM file captured in real time: blocks keep coming until the object goes.
  std::vector<u8> pcm = Ramp(8000 * 2 * 2, 5);  // two seconds at 8 kHz
  const char* dir = std::getenv("VX_BINARY_DIR");
  const std::string path = std::string(dir ? dir : ".") + "/dsound_capture_in.raw";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()),
                                              static_cast<std::streamsize>(pcm.size()));
  Recorder rec;
  {
    // The source is asked in the constructor only, so it can be removed right after the object is
    // made and does not leak into other tests.
    CDSoundCapture::SetDeviceSource([&](const char*) { return OpenPcmFileCapture(path); });
    CDSoundCapture capture;
    CDSoundCapture::SetDeviceSource(nullptr);
    ASSERT_TRUE(capture.HasDevice());
    ASSERT_EQ(capture.SetFormat(8000, 1, 16), 1);
    ASSERT_EQ(capture.Start(&Recorder::Take, reinterpret_cast<std::uintptr_t>(&rec)), 1);
    ASSERT_TRUE(rec.WaitFor(3));
  }
  // Set after the scope has destroyed the capture object; a Take that still ran would raise
  // called_after_stop.
  rec.after_stop = true;
  SleepMs(100);
  EXPECT_FALSE(rec.called_after_stop);
  // What came is the file from its start, block by block.
  std::vector<u8> got;
  for (const Call& c : rec.calls) {
    EXPECT_EQ(c.bytes.size() % 640, 0u);
    got.insert(got.end(), c.bytes.begin(), c.bytes.end());
  }
  ASSERT_LE(got.size(), pcm.size());
  // Comparing with the file's beginning finds a lost, doubled or reordered block, whatever number
  // of blocks arrived in time.
  EXPECT_EQ(got, std::vector<u8>(pcm.begin(), pcm.begin() + got.size()));
}

TEST(DSoundCapture, ASecondStartBuildsANewRingAndThread) {
  auto* device = new HandCapture;
  CDSoundCapture capture{std::unique_ptr<CaptureDevice>(device)};
  Recorder rec;
  ASSERT_EQ(capture.SetFormat(8000, 1, 16), 1);
  ASSERT_EQ(capture.Start(&Recorder::Take, reinterpret_cast<std::uintptr_t>(&rec)), 1);
  device->Feed(Ramp(640, 1));
  ASSERT_TRUE(rec.WaitFor(1));
  // SetFormat ends the running thread, and Start then builds a ring for the new rate: 32000 / 25 =
  // 1280 bytes a block.
  ASSERT_EQ(capture.SetFormat(16000, 1, 16), 1);
  ASSERT_EQ(capture.Start(&Recorder::Take, reinterpret_cast<std::uintptr_t>(&rec)), 1);
  EXPECT_EQ(device->starts, 2);
  EXPECT_EQ(capture.read_offset(), 0u);
  EXPECT_EQ(capture.block_size(), 1280u);
  device->Feed(Ramp(1280, 2));
  ASSERT_TRUE(rec.WaitFor(2));
  EXPECT_EQ(rec.calls[1].bytes, Ramp(1280, 2));
}

}  // namespace
}  // namespace vx
