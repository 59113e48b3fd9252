#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alloc_failure.h"
#include "stream/stream_buffer.h"
#include "vx/memory.h"

namespace vx {
namespace {

std::vector<u8> Pattern(u32 size, u8 seed) {
  std::vector<u8> v(size);
  for (u32 i = 0; i < size; ++i) v[i] = static_cast<u8>(seed + i * 7 + i / 251);
  return v;
}

struct Frame {
  FrameHead head{};
  std::vector<u8> data;
};

Frame MakeFrame(u32 video, u16 audio, bool key, u32 ts, u8 seed) {
  Frame f;
  f.head.timestamp = ts;
  f.head.video_length = static_cast<i32>(video);
  f.head.audio_length = audio;
  f.head.width = 352;
  f.head.height = 288;
  f.head.key_frame = key ? 1 : 0;
  f.data = Pattern(video + audio, seed);
  return f;
}

// One fragment of f as it travels: header and data in one buffer.
std::vector<u8> Fragment(const Frame& f, u32 index) {
  u32 start = index * kFragmentSize;
  u32 total = static_cast<u32>(f.data.size());
  u32 length = start < total ? std::min(kFragmentSize, total - start) : 0;
  StreamPacketHeader h{};
  h.first_fragment = index == 0;
  h.data_length = static_cast<u16>(length);
  h.fragment_index = index;
  h.frame = f.head;
  std::vector<u8> packet(sizeof h + length);
  std::memcpy(packet.data(), &h, sizeof h);
  if (length) std::memcpy(packet.data() + sizeof h, f.data.data() + start, length);
  return packet;
}

int Feed(CStreamBuffer& b, const Frame& f, u32 index, std::uintptr_t value = 0) {
  return b.InputOnePacket(Fragment(f, index).data(), value);
}

int FeedAll(CStreamBuffer& b, const Frame& f) {
  u32 n = std::max<u32>(1, static_cast<u32>((f.data.size() + kFragmentSize - 1) / kFragmentSize));
  for (u32 i = 0; i < n; ++i)
    if (int r = Feed(b, f, i); r != 0) return r;
  return 0;
}

int FeedFrame(CStreamBuffer& b, const Frame& f, std::uintptr_t user = 0) {
  return b.InputOneFrame(f.head.key_frame, f.data.data(), f.head.video_length,
                         f.data.data() + f.head.video_length, f.head.audio_length,
                         f.head.timestamp, f.head.width, f.head.height, f.head.codec, user);
}

// A buffer that hands out anything queued (minimum 0, started), to look at assembly alone.
struct Opened : CStreamBuffer {
  Opened() { SetLimits(0, 100); }
  // Every frame queued so far, the newest included (a sentinel frame is added behind them).
  std::vector<FrameBlock*> TakeAll() {
    Frame sentinel = MakeFrame(10, 0, true, 999, 0);
    FeedFrame(*this, sentinel);
    std::vector<FrameBlock*> out;
    FrameBlock* b;
    i32 left;
    while (GetFrame(&b, &left) == 0) out.push_back(b);
    return out;
  }
};

TEST(StreamBuffer, FragmentOrders) {
  Frame a = MakeFrame(2600, 400, true, 40, 1);   // 3000 bytes: fragments 0, 1, 2
  Frame b = MakeFrame(2000, 0, true, 80, 2);     // 2000 bytes: fragments 0, 1
  struct Step {
    const Frame* frame;
    u32 index;
    int result;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int queued;                     // frames queued at the end
    std::vector<u32> checked;       // fragments of the first queued frame that must hold a's bytes
  };
  const std::vector<Case> cases = {
      {"in order", {{&a, 0, 0}, {&a, 1, 0}, {&a, 2, 0}}, 1, {0, 1, 2}},
      // Completion is decided by the fragment that ends at the frame's end.
      {"last before middle", {{&a, 0, 0}, {&a, 2, 0}, {&a, 1, -1}}, 1, {0, 2}},
      {"reversed", {{&a, 2, -1}, {&a, 1, -1}, {&a, 0, 0}}, 0, {}},
      {"lost middle", {{&a, 0, 0}, {&a, 2, 0}}, 1, {0, 2}},
      {"duplicate", {{&a, 0, 0}, {&a, 1, 0}, {&a, 1, 0}, {&a, 2, 0}}, 1, {0, 1, 2}},
      {"duplicate after completion", {{&a, 0, 0}, {&a, 1, 0}, {&a, 2, 0}, {&a, 2, -1}}, 1, {0, 1, 2}},
      // A first fragment while a frame is unfinished queues that frame as it stands.
      {"interleaved", {{&a, 0, 0}, {&b, 0, 0}, {&b, 1, 0}}, 2, {0}},
      {"continuation first", {{&b, 1, -1}, {&a, 0, 0}, {&a, 1, 0}, {&a, 2, 0}}, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened buffer;
    for (const Step& s : c.steps) EXPECT_EQ(s.result, Feed(buffer, *s.frame, s.index));
    EXPECT_EQ(c.queued, buffer.GetCount());
    std::vector<FrameBlock*> frames = buffer.TakeAll();
    ASSERT_EQ(static_cast<std::size_t>(c.queued), frames.size());
    if (!c.checked.empty() && !frames.empty()) {
      FrameBlock* f = frames[0];
      EXPECT_EQ(0, std::memcmp(&f->head, &a.head, sizeof a.head));
      for (u32 index : c.checked) {
        u32 start = index * kFragmentSize;
        u32 n = std::min<u32>(kFragmentSize, 3000 - start);
        EXPECT_EQ(0, std::memcmp(f->data + start, a.data.data() + start, n)) << index;
      }
    }
    for (FrameBlock* f : frames) buffer.ReleaseFrame(f);
  }
}

TEST(StreamBuffer, FrameSizesAtFragmentBoundaries) {
  struct Case {
    u32 size;
    int fragments;
  };
  for (Case c : {Case{0, 1}, Case{1300, 1}, Case{1301, 2}, Case{2600, 2}}) {
    SCOPED_TRACE(c.size);
    Opened buffer;
    Frame f = MakeFrame(c.size, 0, true, 0, 3);
    for (int i = 0; i < c.fragments; ++i) {
      EXPECT_EQ(0, buffer.GetCount());
      EXPECT_EQ(0, Feed(buffer, f, i));
    }
    EXPECT_EQ(1, buffer.GetCount());
    std::vector<FrameBlock*> frames = buffer.TakeAll();
    ASSERT_EQ(1u, frames.size());
    if (c.size) {
      EXPECT_EQ(0, std::memcmp(frames[0]->data, f.data.data(), c.size));
    }
    for (FrameBlock* b : frames) buffer.ReleaseFrame(b);
  }
}

TEST(StreamBuffer, FrameKeepsUserValueOfItsLastPacket) {
  Opened buffer;
  Frame f = MakeFrame(2000, 0, true, 0, 4);
  Feed(buffer, f, 0, 11);
  Feed(buffer, f, 1, 22);
  std::vector<FrameBlock*> frames = buffer.TakeAll();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(22u, frames[0]->user);
  buffer.ReleaseFrame(frames[0]);
}

TEST(StreamBuffer, HostileFragments) {
  Frame f = MakeFrame(3000, 0, true, 0, 5);
  struct Case {
    const char* name;
    void (*edit)(StreamPacketHeader&);
    int result;
  };
  const Case cases[] = {
      // index x 1300 wraps to 2600 in 32 bits; must stay outside the frame.
      {"wrapping index", [](StreamPacketHeader& h) { h.fragment_index = 3303820; }, -1},
      {"huge index", [](StreamPacketHeader& h) { h.fragment_index = 0xFFFFFFFF; }, -1},
      {"overlong fragment", [](StreamPacketHeader& h) { h.data_length = 1301; }, -1},
      {"negative video length", [](StreamPacketHeader& h) { h.frame.video_length = -1; }, -1},
      {"2 MiB frame", [](StreamPacketHeader& h) { h.frame.video_length = 0x200000; }, -4},
      {"absurd frame", [](StreamPacketHeader& h) { h.frame.video_length = 0x7FFFFFFF; }, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened buffer;
    ASSERT_EQ(0, Feed(buffer, f, 0));
    std::vector<u8> packet = Fragment(f, 1);
    packet.resize(sizeof(StreamPacketHeader) + 1301);
    StreamPacketHeader h;
    std::memcpy(&h, packet.data(), sizeof h);
    c.edit(h);
    std::memcpy(packet.data(), &h, sizeof h);
    EXPECT_EQ(c.result, buffer.InputOnePacket(packet.data(), 0));
    EXPECT_EQ(0, buffer.GetCount());
  }

  // A first fragment longer than its frame is refused and spoils nothing in progress.
  Opened buffer;
  ASSERT_EQ(0, Feed(buffer, f, 0));
  Frame tiny = MakeFrame(100, 0, true, 0, 6);
  std::vector<u8> packet = Fragment(tiny, 0);
  packet.resize(sizeof(StreamPacketHeader) + 200);
  reinterpret_cast<StreamPacketHeader*>(packet.data())->data_length = 200;
  EXPECT_EQ(-1, buffer.InputOnePacket(packet.data(), 0));
  EXPECT_EQ(0, Feed(buffer, f, 1));
  EXPECT_EQ(0, Feed(buffer, f, 2));
  EXPECT_EQ(1, buffer.GetCount());

  EXPECT_EQ(-2, buffer.InputOnePacket(nullptr, 0));
  StreamPacketHeader h{};
  h.first_fragment = 1;
  h.data_length = 10;
  h.frame.video_length = 10;
  EXPECT_EQ(-2, buffer.InputOnePacket(&h, nullptr, 0));
  EXPECT_EQ(-4, buffer.InputOneFrame(1, f.data.data(), 0x200000, nullptr, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(-4, buffer.InputOneFrame(1, f.data.data(), 0x1FFFFF, f.data.data(), 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(-2, buffer.InputOneFrame(1, nullptr, 10, nullptr, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(-1, buffer.InputOneFrame(1, f.data.data(), 0, f.data.data(), 0x10000, 0, 0, 0, 0, 0));
  for (FrameBlock* b : buffer.TakeAll()) buffer.ReleaseFrame(b);
}

TEST(StreamBuffer, StartNeedsMinimumAndKeyFrame) {
  CStreamBuffer buffer;
  buffer.SetLimits(3, 100);
  FrameBlock* out = reinterpret_cast<FrameBlock*>(1);
  i32 left = -1;
  EXPECT_EQ(-1, buffer.GetFrame(nullptr, &left));

  // Two frames: below the minimum.
  FeedFrame(buffer, MakeFrame(100, 0, true, 0, 1));
  FeedFrame(buffer, MakeFrame(100, 0, false, 40, 2));
  EXPECT_EQ(-1, buffer.GetFrame(&out, &left));
  EXPECT_EQ(nullptr, out);
  FeedFrame(buffer, MakeFrame(100, 0, false, 80, 3));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  EXPECT_EQ(0u, out->head.timestamp);
  EXPECT_EQ(2, left);
  buffer.ReleaseFrame(out);
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  EXPECT_EQ(1, left);
  buffer.ReleaseFrame(out);
  // The newest frame is never handed out, and a short queue does not bring buffering back.
  EXPECT_EQ(-1, buffer.GetFrame(&out, &left));
  FeedFrame(buffer, MakeFrame(100, 0, false, 120, 4));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  EXPECT_EQ(80u, out->head.timestamp);
  buffer.ReleaseFrame(out);
}

// After the end of input the newest frame goes out too, and a start or re-buffer short of the
// minimum plays what there is; a key frame is still needed, and new input ends the end.
TEST(StreamBuffer, TheEndLetsEveryQueuedFrameOut) {
  FrameBlock* out;
  i32 left;
  const auto take_all = [&](CStreamBuffer& b) {
    std::vector<u32> taken;
    while (b.GetFrame(&out, &left) == 0) {
      taken.push_back(out->head.timestamp);
      b.ReleaseFrame(out);
    }
    return taken;
  };
  {
    CStreamBuffer buffer;
    buffer.SetLimits(3, 100);
    FeedFrame(buffer, MakeFrame(100, 0, true, 0, 1));
    FeedFrame(buffer, MakeFrame(100, 0, false, 40, 2));
    EXPECT_TRUE(take_all(buffer).empty());  // below the minimum
    EXPECT_FALSE(buffer.TakePlayedOut());   // no end yet
    buffer.MarkEnd();
    EXPECT_FALSE(buffer.TakePlayedOut());   // two frames still to go out
    EXPECT_EQ(take_all(buffer), (std::vector<u32>{0, 40}));
    // Played out: told once, also when the same end is marked again.
    EXPECT_TRUE(buffer.TakePlayedOut());
    EXPECT_FALSE(buffer.TakePlayedOut());
    buffer.MarkEnd();
    EXPECT_FALSE(buffer.TakePlayedOut());
    // Input after the end: the newest waits for a follower again.
    FeedFrame(buffer, MakeFrame(100, 0, false, 80, 3));
    EXPECT_TRUE(take_all(buffer).empty());
    FeedFrame(buffer, MakeFrame(100, 0, false, 120, 4));
    EXPECT_EQ(take_all(buffer), (std::vector<u32>{80}));
    EXPECT_FALSE(buffer.TakePlayedOut());  // not ended since the input went on
    buffer.MarkEnd();
    EXPECT_FALSE(buffer.TakePlayedOut());
    EXPECT_EQ(take_all(buffer), (std::vector<u32>{120}));
    EXPECT_TRUE(buffer.TakePlayedOut());   // the new end is told
    // Clear forgets the end.
    FeedFrame(buffer, MakeFrame(100, 0, true, 140, 5));
    buffer.MarkEnd();
    buffer.Clear();
    EXPECT_FALSE(buffer.TakePlayedOut());
    FeedFrame(buffer, MakeFrame(100, 0, true, 160, 5));
    EXPECT_TRUE(take_all(buffer).empty());
  }
  {
    CStreamBuffer buffer;  // no key frame: nothing, end or not; the end is played out at once
    buffer.SetLimits(1, 100);
    FeedFrame(buffer, MakeFrame(100, 0, false, 0, 1));
    buffer.MarkEnd();
    EXPECT_TRUE(take_all(buffer).empty());
    EXPECT_TRUE(buffer.TakePlayedOut());
  }
}

TEST(StreamBuffer, StartWaitsForKeyFrameAndSkipsToIt) {
  CStreamBuffer buffer;
  buffer.SetLimits(3, 100);
  FrameBlock* out;
  i32 left;
  for (u32 i = 0; i < 6; ++i) FeedFrame(buffer, MakeFrame(100, 0, false, i * 40, 1));
  // An audio-only frame flagged as key does not count.
  Frame audio_key = MakeFrame(0, 320, true, 240, 1);
  FeedFrame(buffer, audio_key);
  EXPECT_EQ(-1, buffer.GetFrame(&out, &left));
  FeedFrame(buffer, MakeFrame(100, 0, true, 280, 2));
  FeedFrame(buffer, MakeFrame(100, 0, false, 320, 3));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  EXPECT_EQ(280u, out->head.timestamp);
  EXPECT_EQ(1, left);
  buffer.ReleaseFrame(out);
}

TEST(StreamBuffer, RebufferAfterNewLimits) {
  CStreamBuffer buffer;
  buffer.SetLimits(2, 100);
  FrameBlock* out;
  i32 left;
  for (u32 i = 0; i < 3; ++i) FeedFrame(buffer, MakeFrame(100, 0, i == 0, i * 40, 1));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  buffer.ReleaseFrame(out);
  buffer.SetLimits(5, 100);  // the next frame waits for five
  EXPECT_EQ(5, buffer.GetMinimum());
  for (u32 i = 3; i < 5; ++i) FeedFrame(buffer, MakeFrame(100, 0, false, i * 40, 1));
  EXPECT_EQ(4, buffer.GetCount());
  EXPECT_EQ(-1, buffer.GetFrame(&out, &left));
  FeedFrame(buffer, MakeFrame(100, 0, false, 200, 1));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  EXPECT_EQ(40u, out->head.timestamp);
  buffer.ReleaseFrame(out);
}

TEST(StreamBuffer, BudgetDropsNewestThenWaitsForKeyFrame) {
  CStreamBuffer buffer;
  buffer.SetLimits(1, 100);
  FrameBlock* out;
  i32 left;
  std::vector<u32> played;
  auto play = [&] {
    while (buffer.GetFrame(&out, &left) == 0) {
      played.push_back(out->head.timestamp);
      buffer.ReleaseFrame(out);
    }
  };
  const u32 size = 300000;  // six fit in 2 MiB, seven do not
  for (u32 t : {0u, 40u}) FeedFrame(buffer, MakeFrame(size, 0, t == 0, t, 1));
  play();
  EXPECT_EQ(std::vector<u32>{0}, played);
  // 40 .. 240 queued, 120 a key frame; 280 pushes the newest (240) out.
  for (u32 t = 80; t <= 280; t += 40) ASSERT_EQ(0, FeedFrame(buffer, MakeFrame(size, 0, t == 120, t, 1)));
  EXPECT_EQ(6, buffer.GetCount());
  EXPECT_EQ(6 * size, buffer.InUseBytes());
  // The next frame handed out is a key frame: 40 and 80 are skipped.
  play();
  EXPECT_EQ((std::vector<u32>{0, 120, 160, 200}), played);
  FeedFrame(buffer, MakeFrame(100, 0, false, 320, 1));
  play();
  EXPECT_EQ((std::vector<u32>{0, 120, 160, 200, 280}), played);

  // Without a key frame in the queue, everything goes and nothing is handed out until one comes.
  for (u32 t = 400; t <= 640; t += 40) FeedFrame(buffer, MakeFrame(size, 0, false, t, 1));
  played.clear();
  play();
  EXPECT_TRUE(played.empty());
  EXPECT_EQ(0, buffer.GetCount());
  for (u32 t : {680u, 720u, 760u}) FeedFrame(buffer, MakeFrame(100, 0, t == 720, t, 1));
  play();
  EXPECT_EQ((std::vector<u32>{720}), played);
}

TEST(StreamBuffer, OneBigFrameEmptiesTheQueueAndIsStillServed) {
  CStreamBuffer buffer;
  buffer.SetLimits(1, 100);
  for (u32 i = 0; i < 4; ++i) FeedFrame(buffer, MakeFrame(400000, 0, true, i * 40, 1));
  ASSERT_EQ(0, FeedFrame(buffer, MakeFrame(0x1FFF00, 0, true, 200, 2)));
  EXPECT_EQ(1, buffer.GetCount());
}

TEST(StreamBuffer, PoolIsReusedOnceWarm) {
  CStreamBuffer buffer;
  buffer.SetLimits(3, 100);
  FrameBlock* out;
  i32 left;
  auto run = [&](u32 frames, u32 first) {
    for (u32 i = first; i < first + frames; ++i) {
      // Sizes vary within the pool's slack, and now and then a larger key frame.
      u32 size = i % 25 == 0 ? 60000 : 4000 + (i * 37) % 90;
      ASSERT_EQ(0, FeedAll(buffer, MakeFrame(size, 0, i % 25 == 0, i * 40, u8(i))));
      while (buffer.GetFrame(&out, &left) == 0 && left >= 3) buffer.ReleaseFrame(out);
      if (out) buffer.ReleaseFrame(out);
    }
  };
  run(200, 0);
  const u64 warm = LargeAllocCount();
  run(1000, 200);
  EXPECT_EQ(warm, LargeAllocCount());
  EXPECT_GT(buffer.PoolCount(), 0);
}

TEST(StreamBuffer, PoolTakesTheSmallestFittingBlock) {
  CStreamBuffer buffer;
  buffer.SetLimits(0, 100);
  FrameBlock* out;
  i32 left;
  // Leave blocks of 1000, 5000 and 20000 bytes in the pool.
  for (u32 size : {20000u, 1000u, 5000u}) FeedFrame(buffer, MakeFrame(size, 0, true, 0, 1));
  FeedFrame(buffer, MakeFrame(10, 0, true, 0, 1));
  while (buffer.GetFrame(&out, &left) == 0) buffer.ReleaseFrame(out);
  ASSERT_EQ(3, buffer.PoolCount());
  const u64 before = LargeAllocCount();
  ASSERT_EQ(0, FeedFrame(buffer, MakeFrame(4000, 0, true, 0, 1)));
  EXPECT_EQ(before, LargeAllocCount());
  EXPECT_EQ(2, buffer.PoolCount());
  EXPECT_EQ(21000u, buffer.PoolBytes());  // the 5000-byte block was taken
  ASSERT_EQ(0, FeedFrame(buffer, MakeFrame(30000, 0, true, 0, 1)));
  EXPECT_EQ(before + 1, LargeAllocCount());  // nothing large enough
}

TEST(StreamBuffer, FullPoolFreesReleasedBlocks) {
  CStreamBuffer buffer;
  buffer.SetLimits(0, 100);
  FrameBlock* out;
  i32 left;
  bool freed_one = false;
  // Ever larger frames never fit the pooled blocks, so the pool grows until it passes 2 MiB.
  for (u32 size = 100000; size <= 400000; size += 25000) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, FeedFrame(buffer, MakeFrame(size, 0, true, 0, 1)));
    std::vector<FrameBlock*> held;
    while (buffer.GetFrame(&out, &left) == 0) held.push_back(out);
    for (FrameBlock* b : held) {
      const bool over = buffer.PoolBytes() > CStreamBuffer::kBudget;
      const i32 before = buffer.PoolCount();
      buffer.ReleaseFrame(b);
      if (over) {
        EXPECT_EQ(before, buffer.PoolCount());
        freed_one = true;
      }
      EXPECT_LE(buffer.PoolBytes(), CStreamBuffer::kBudget + size);
    }
  }
  EXPECT_TRUE(freed_one);
}

TEST(StreamBuffer, ClearKeepsCountingHeldBlocks) {
  CStreamBuffer buffer;
  buffer.SetLimits(0, 100);
  FrameBlock* out;
  i32 left;
  for (u32 i = 0; i < 4; ++i) FeedFrame(buffer, MakeFrame(1000, 0, true, i, 1));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  buffer.Clear();
  EXPECT_EQ(0, buffer.GetCount());
  EXPECT_EQ(1000u, buffer.InUseBytes());  // the play thread still holds one
  buffer.ReleaseFrame(out);
  EXPECT_EQ(0u, buffer.InUseBytes());
  // After a clear, playback resumes at a key frame.
  FeedFrame(buffer, MakeFrame(1000, 0, false, 10, 1));
  FeedFrame(buffer, MakeFrame(1000, 0, true, 11, 1));
  FeedFrame(buffer, MakeFrame(1000, 0, false, 12, 1));
  ASSERT_EQ(0, buffer.GetFrame(&out, &left));
  EXPECT_EQ(11u, out->head.timestamp);
  buffer.ReleaseFrame(out);
}

// The two rules a library's build may choose for an unfinished frame when the next one starts.
TEST(StreamBuffer, UnfinishedFrameQueuedOrAbandoned) {
  using Unfinished = StreamBufferRules::Unfinished;
  Frame a = MakeFrame(2600, 400, true, 40, 1);  // three fragments; only the first arrives
  Frame b = MakeFrame(2000, 0, true, 80, 2);
  struct Case {
    Unfinished rule;
    std::vector<u32> queued;  // timestamps
    u32 in_use;               // a's block and b's, or b in a's block
  };
  for (const Case& c : {Case{Unfinished::kQueue, {40, 80}, 5000}, Case{Unfinished::kAbandon, {80}, 3000}}) {
    SCOPED_TRACE(int(c.rule));
    StreamBufferRules rules;
    rules.unfinished = c.rule;
    CStreamBuffer buffer(nullptr, rules);
    buffer.SetLimits(0, 100);
    ASSERT_EQ(0, Feed(buffer, a, 0));
    ASSERT_EQ(0, FeedAll(buffer, b));
    EXPECT_EQ(c.in_use, buffer.InUseBytes());
    FeedFrame(buffer, MakeFrame(10, 0, true, 999, 0));      // the newest is never handed out
    std::vector<u32> got;
    FrameBlock* f;
    i32 left;
    while (buffer.GetFrame(&f, &left) == 0) {
      got.push_back(f->head.timestamp);
      if (f->head.timestamp == 80) { EXPECT_EQ(0, std::memcmp(f->data, b.data.data(), 2000)); }
      buffer.ReleaseFrame(f);
    }
    EXPECT_EQ(c.queued, got);
  }
}

// Whether a frame the play thread holds still counts against the budget.
TEST(StreamBuffer, HeldFramesCountOrNot) {
  for (bool held_count : {true, false}) {
    SCOPED_TRACE(held_count);
    StreamBufferRules rules;
    rules.held_frames_count = held_count;
    CStreamBuffer buffer(nullptr, rules);
    buffer.SetLimits(0, 100);
    for (u32 i = 0; i < 3; ++i) FeedFrame(buffer, MakeFrame(1000, 0, true, i, 1));
    FrameBlock* out;
    i32 left;
    ASSERT_EQ(0, buffer.GetFrame(&out, &left));
    EXPECT_EQ(held_count ? 3000u : 2000u, buffer.InUseBytes());
    buffer.ReleaseFrame(out);
    EXPECT_EQ(2000u, buffer.InUseBytes());
    // Frames dropped from the queue leave the count under either rule.
    buffer.Clear();
    EXPECT_EQ(0u, buffer.InUseBytes());
  }
}

TEST(StreamBuffer, NoMemoryRefusesAndKeepsQueue) {
  Opened buffer;
  FeedFrame(buffer, MakeFrame(1000, 0, true, 0, 1));
  FailNextLargeAllocs(1);
  EXPECT_EQ(-4, FeedFrame(buffer, MakeFrame(50000, 0, true, 1, 1)));
  FailNextLargeAllocs(1);
  EXPECT_EQ(-4, FeedAll(buffer, MakeFrame(50000, 0, true, 1, 1)));
  EXPECT_EQ(1, buffer.GetCount());
  FailNextLargeAllocs(0);
  for (FrameBlock* b : buffer.TakeAll()) buffer.ReleaseFrame(b);
}

}  // namespace
}  // namespace vx
