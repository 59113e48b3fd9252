#include "recording/prerecord_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "eventually.h"
#include "files/media_file.h"

namespace recording {
namespace {

using vx::StreamPacketHeader;

std::vector<u8> Fragment(u32 ts, bool first, bool key, u32 index, u32 length, u32 video) {
  std::vector<u8> out(sizeof(StreamPacketHeader) + length, u8(index));
  StreamPacketHeader h{};
  h.first_fragment = first;
  h.data_length = vx::u16(length);
  h.fragment_index = index;
  h.frame.timestamp = ts;
  h.frame.video_length = video;
  h.frame.key_frame = key;
  h.frame.width = 176;
  h.frame.height = 144;
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// One frame a second of 1300 bytes: key frames every `gop` seconds from `from` on.
void Feed(CPrerecordBuffer& b, u32 from_s, u32 to_s, u32 gop, u32 base = 0) {
  for (u32 s = from_s; s < to_s; ++s) {
    auto f = Fragment(base + s * 1000, true, s % gop == 0, 0, 1300, 1300);
    b.PushPacket(reinterpret_cast<StreamPacketHeader*>(f.data()), u32(f.size()));
  }
}

TEST(PrerecordBuffer, WindowIsHeldFromAKeyFrameAndBoundedAt60) {
  CPrerecordBuffer b;
  b.SetWindow(90);
  EXPECT_EQ(b.Window(), 60u);
  b.SetWindow(10);  // smaller: from the next key frame on
  Feed(b, 1, 3, 4);  // nothing before the first key frame
  EXPECT_EQ(b.QueuedBytes(), 0u);
  Feed(b, 4, 100, 4);
  EXPECT_EQ(b.Window(), 10u);
  for (u32 end = 100; end < 120; ++end) {
    Feed(b, end, end + 1, 4);
    EXPECT_GE(b.HeldMs(), 10000u) << end;
    EXPECT_LE(b.HeldMs(), 14000u) << end;
    EXPECT_EQ(b.HeadTimestamp() % 4000, 0u) << end;
  }
}

TEST(PrerecordBuffer, BackwardTimestampsEmptyIt) {
  CPrerecordBuffer b;
  b.SetWindow(10);
  Feed(b, 0, 30, 4, 100000);
  ASSERT_GT(b.QueuedBytes(), 0u);
  Feed(b, 1, 2, 4, 0);  // a P frame long before: reset, and nothing taken until a key frame
  EXPECT_EQ(b.QueuedBytes(), 0u);
  Feed(b, 4, 6, 4, 0);
  EXPECT_EQ(b.HeadTimestamp(), 4000u);
}

TEST(PrerecordBuffer, CapOf2MBAt4MbitsAndTheFreeListBounded) {
  CPrerecordBuffer b;
  b.SetWindow(60);
  // 4 Mbit/s: 500,000 bytes a second in 25 frames of 20,000 bytes, a key frame every 4 s.
  for (u32 frame = 0; frame < 25 * 20; ++frame) {
    const u32 ts = frame * 40;
    const bool key = frame % 100 == 0;
    for (u32 i = 0; i * 1300 < 20000; ++i) {
      const u32 n = std::min<u32>(1300, 20000 - i * 1300);
      auto f = Fragment(ts, i == 0, key, i, n, 20000);
      b.PushPacket(reinterpret_cast<StreamPacketHeader*>(f.data()), u32(f.size()));
      ASSERT_LE(b.QueuedBytes(), kPrerecordCap);
    }
  }
  EXPECT_GT(b.QueuedBytes(), kPrerecordCap - 20 * kPrerecordBlockSize);
  EXPECT_LE(b.FreeBytes(), kPrerecordCap);
  b.SetWindow(0);
  EXPECT_EQ(b.QueuedBytes() + b.FreeBytes(), 0u);
}

using vx::testing::Eventually;

// A writer that counts the frames it is given.
class CountingWriter : public vx::CMediaFile {
 public:
  CountingWriter() : CMediaFile(nullptr) { has_video_ = 1; }
  int CheckFile(const char*, u32*, u32*, u32*, u32*) override { return -1; }
  int OpenPart(u32) override { return -1; }
  int SeekTime(u32) override { return -1; }
  int GetAvFormat(vx::AvFormat*) override { return -1; }
  int ReadFrame(vx::FrameBlock*) override { return -1; }
  int GetFileName(char*, u32*) override { return -1; }
  int OpenWrite(int, const char*, char*) override { return 0; }
  int CloseWrite() override { return 0; }
  int SetStreams(const vx::AvFormat*) override { return 0; }
  int WriteFrame(const void*, u32, const void*, u32, u32 ts, int, u32, u32) override {
    timestamps.push_back(ts);
    return 0;
  }
  std::vector<u32> timestamps;
};

// The live path hands over to the writer and back while fragments keep coming: every frame
// reaches the file once, in order.
TEST(PrerecordBuffer, HandOffLosesNoFrame) {
  for (int round = 0; round < 20; ++round) {
    CPrerecordBuffer b;
    b.SetWindow(10);
    CountingWriter writer;
    RecordCounters counters;
    u32 ts = 0;
    auto push = [&](u32 t, bool key) {
      auto f1 = Fragment(t, true, key, 0, 1300, 1400);
      auto f2 = Fragment(t, false, key, 1, 100, 1400);
      bool w1 = b.PushPacket(reinterpret_cast<StreamPacketHeader*>(f1.data()), u32(f1.size()));
      bool w2 = b.PushPacket(reinterpret_cast<StreamPacketHeader*>(f2.data()), u32(f2.size()));
      return std::make_pair(std::pair{w1, w2}, std::pair{f1, f2});
    };
    for (; ts < 8000; ts += 40) push(ts, ts % 2000 == 0);
    ASSERT_TRUE(b.StartWriter(&writer, &counters));
    std::vector<u32> direct;
    for (; ts < 16000; ts += 40) {
      auto [taken, frags] = push(ts, ts % 2000 == 0);
      // A fragment the writer does not take goes the live way, under the same rule.
      if (!taken.first) writer.AssembleFrame(reinterpret_cast<StreamPacketHeader*>(frags.first.data()), u32(frags.first.size()));
      if (!taken.second) writer.AssembleFrame(reinterpret_cast<StreamPacketHeader*>(frags.second.data()), u32(frags.second.size()));
      if (!taken.first && !taken.second && !b.WriterRunning()) direct.push_back(ts);
    }
    ASSERT_TRUE(Eventually([&] { return !b.WriterRunning(); }));
    b.StopWriter();
    ASSERT_EQ(writer.timestamps.size(), 400u) << round;
    for (std::size_t i = 0; i < writer.timestamps.size(); ++i) ASSERT_EQ(writer.timestamps[i], 40 * i);
    EXPECT_EQ(counters.first_timestamp, 0u);
  }
}

}  // namespace
}  // namespace recording
