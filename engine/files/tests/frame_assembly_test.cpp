/*
 * Cuts frames with known bytes into fragments, feeds them to an AssemblyWriter and compares what
 * reaches WriteFrame with the source. The cases cover where a recording may start, fragments lost
 * or out of order, headers whose lengths do not fit, and a callback that can refuse a frame or
 * move the writing to another file. Each test needs its own writer, because the assembly state and
 * the drop count carry over from one fragment to the next.
 */
#include <gtest/gtest.h>

#include "assembly_writer.h"
#include "record_test_util.h"

namespace vx::test {
namespace {

FrameHead Head(u32 ts, u32 video, u32 audio, bool key) {
  FrameHead h{};
  h.timestamp = ts;
  h.video_length = i32(video);
  h.audio_length = u16(audio);
  h.width = 352;
  h.height = 288;
  h.key_frame = key ? 1 : 0;
  h.codec = kCodecH264;
  return h;
}

struct Frame {
  FrameHead head;
  std::vector<u8> data;
  std::vector<std::vector<u8>> fragments;
};

Frame MakeFrame(u32 n, u32 video, u32 audio, bool key) {
  // Frame n is stamped n * 40, and the number also seeds its bytes, so two frames mixed up would
  // not compare equal. Video and audio are one run of bytes, cut without regard to where the audio
  // begins.
  Frame f{Head(n * 40, video, audio, key), FrameBytes(n, video + audio), {}};
  f.fragments = CutFrame(f.head, f.data);
  return f;
}

void FeedAll(AssemblyWriter& w, const Frame& f) {
  // Results are ignored here; tests that care about a return value call Feed themselves.
  for (const auto& fragment : f.fragments) Feed(w, fragment);
}

void ExpectWritten(const WrittenFrame& out, const Frame& f) {
  const u32 video = u32(f.head.video_length);
  // The video length in the head is the only mark of where audio starts in the data.
  EXPECT_EQ(out.video, std::vector<u8>(f.data.begin(), f.data.begin() + video));
  EXPECT_EQ(out.audio, std::vector<u8>(f.data.begin() + video, f.data.end()));
  EXPECT_EQ(out.timestamp, f.head.timestamp);
  EXPECT_EQ(out.key, f.head.key_frame);
}

TEST(AssembleFrame, StartsAtAKeyFrameAndWritesWholeFrames) {
  AssemblyWriter w;
  const Frame before = MakeFrame(0, 3000, 0, false);
  // A frame that is no key frame cannot start the recording. It is refused with kMediaFailed, but
  // the zero at the end of the test shows that this does not count as a dropped fragment.
  EXPECT_EQ(Feed(w, before.fragments[0]), kMediaFailed);
  const Frame key = MakeFrame(1, 1300, 0, true);       // exactly one fragment
  const Frame p = MakeFrame(2, 1301, 160, false);      // two, audio in the second
  const Frame big = MakeFrame(3, 300000, 0, false);    // over the first buffer
  const Frame audio = MakeFrame(4, 0, 320, false);
  for (const Frame* f : {&key, &p, &big, &audio}) FeedAll(w, *f);
  ASSERT_EQ(w.frames.size(), 4u);
  ExpectWritten(w.frames[0], key);
  ExpectWritten(w.frames[1], p);
  ExpectWritten(w.frames[2], big);
  ExpectWritten(w.frames[3], audio);
  EXPECT_EQ(p.fragments.size(), 2u);
  // The buffer has grown to hold the largest frame, and the frames before and after it still came
  // out whole.
  EXPECT_GE(w.AssemblyCapacity(), 300000u);
  EXPECT_EQ(w.DroppedFragments(), 0u);
}

TEST(AssembleFrame, AnAudioOnlyWriterStartsAtAnAudioKeyFrame) {
  AssemblyWriter w(false);
  EXPECT_EQ(Feed(w, MakeFrame(0, 0, 320, false).fragments[0]), kMediaFailed);
  // A key frame, but one that carries video, so it does not start an audio-only recording either.
  EXPECT_EQ(Feed(w, MakeFrame(1, 500, 0, true).fragments[0]), kMediaFailed);
  const Frame a = MakeFrame(2, 0, 320, true);
  FeedAll(w, a);
  ASSERT_EQ(w.frames.size(), 1u);
  ExpectWritten(w.frames[0], a);
}

TEST(AssembleFrame, FramesThatLostOrRepeatedAFragmentAreNeverWritten) {
  struct Case {
    const char* name;
    std::vector<int> order;  // indexes of the 4 fragments of frame 1, as they arrive
  } cases[] = {
      {"lost middle", {0, 2, 3}},
      {"lost last", {0, 1, 2}},
      {"repeated", {0, 1, 1, 3}},   // same length as the lost 2: the sizes would add up
      {"swapped", {0, 2, 1, 3}},
      {"start lost", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssemblyWriter w;
    const Frame key = MakeFrame(0, 2000, 0, true);
    // 3907 bytes, cut into 1300, 1300, 1300 and 7. Fragment 1 sent twice in place of fragment 2
    // still totals 3907, so only a check of the indexes can catch it.
    const Frame damaged = MakeFrame(1, 3 * 1300 + 7, 0, false);
    const Frame next = MakeFrame(2, 2600, 0, false);
    FeedAll(w, key);
    // The result is 0 even for a fragment that spoils its frame; the loss shows only in the frame
    // missing from the list.
    for (int i : c.order) EXPECT_EQ(Feed(w, damaged.fragments[i]), 0);
    // This is no key frame, yet it must be written: after a damaged frame the assembly resumes at
    // the next first fragment.
    FeedAll(w, next);
    ASSERT_EQ(w.frames.size(), 2u);
    ExpectWritten(w.frames[0], key);
    ExpectWritten(w.frames[1], next);
  }
}

TEST(AssembleFrame, FragmentsOutsideTheirBoundsAreDroppedAndCounted) {
  struct Case {
    const char* name;
    i32 video;
    u32 audio;
    u32 index;
    u32 length;
    u32 cut;  // bytes missing from the end of the block
  } cases[] = {
      {"negative video", -5, 0, 0, 100, 0},
      {"over 4 MiB", i32(kMaxAssembledFrame), 1, 0, 100, 0},
      {"length 1301", 5000, 0, 0, 1301, 0},
      {"length past the block", 5000, 0, 0, 1000, 1},
      {"beyond its frame", 2000, 0, 1, 701, 0},
      {"first not at index 0", 5000, 0, 1, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssemblyWriter w;
    const Frame key = MakeFrame(0, 2000, 0, true);
    Feed(w, key.fragments[0]);  // a frame in progress
    // Only the audio length goes in here; the signed video length is set directly so that the
    // table can hold a negative one.
    FrameHead h = Head(9, 0, c.audio, true);
    h.video_length = c.video;
    std::vector<u8> data(c.length, 0xAB);
    auto bad = Fragment(h, c.index, data.data(), c.length, true);
    // Shortened after the header was filled in, so data_length promises 1000 bytes where the block
    // holds 999.
    bad.resize(bad.size() - c.cut);
    EXPECT_EQ(Feed(w, bad), kMediaBadArgument);
    EXPECT_EQ(w.DroppedFragments(), 1u);
    // The remaining 700 bytes complete the 2000-byte key frame, which works only if the bad
    // fragment left the buffer and the expected index alone.
    Feed(w, key.fragments[1]);  // the frame in progress is not disturbed
    ASSERT_EQ(w.frames.size(), 1u);
    ExpectWritten(w.frames[0], key);
  }
  AssemblyWriter w;
  EXPECT_EQ(w.AssembleFrame(nullptr, 0), kMediaBadArgument);
  // Shorter than a header, so it has to be refused on its size before any field is read.
  u8 short_block[10] = {};
  EXPECT_EQ(w.AssembleFrame(reinterpret_cast<const StreamPacketHeader*>(short_block), 10),
            kMediaBadArgument);
}

struct CallbackLog {
  int calls = 0;
  int refuse_at = -1;     // call number that drops its frame
  int switch_at = -1;     // call number that asks for a new file
  std::vector<u32> timestamps;
};

// The user value carries the address of the log, which must outlive the writer's last callback.
// Calls are numbered from 0, and a nonzero return drops the frame.
int OnFrame(CMediaFile* writer, char* name, FrameHead* head, std::uintptr_t user) {
  auto* log = reinterpret_cast<CallbackLog*>(user);
  const int call = log->calls++;
  log->timestamps.push_back(head->timestamp);
  head->video_length = 1 << 30;  // what the callback changes does not reach the write
  if (call == log->switch_at) {
    // The new name goes into the buffer the writer passed in, and the request makes the writer
    // close the current file and open that one before it writes this frame.
    std::strcpy(name, "second.vxr");
    writer->RequestFileSwitch();
  }
  return call == log->refuse_at ? 1 : 0;
}

TEST(AssembleFrame, FrameCallbackDropsFramesAndSwitchesFiles) {
  AssemblyWriter w;
  CallbackLog log;
  log.refuse_at = 1;
  log.switch_at = 2;
  w.SetAssembledFrameCallback(OnFrame, reinterpret_cast<std::uintptr_t>(&log));
  const Frame f0 = MakeFrame(0, 1500, 0, true), f1 = MakeFrame(1, 900, 0, false),
              f2 = MakeFrame(2, 2700, 0, true), f3 = MakeFrame(3, 100, 0, false);
  FeedAll(w, f0);
  // f1 fits in one fragment, so this call completes it, and the callback's refusal comes back as
  // the result of Feed.
  EXPECT_EQ(Feed(w, f1.fragments[0]), kMediaFailed);
  FeedAll(w, f2);
  FeedAll(w, f3);
  EXPECT_EQ(log.timestamps, (std::vector<u32>{0, 40, 80, 120}));
  // Four callbacks but three frames, since f1 was refused; f2 is therefore at index 1.
  ASSERT_EQ(w.frames.size(), 3u);
  ExpectWritten(w.frames[0], f0);
  EXPECT_EQ(w.frames[0].file, "first.vxr");
  ExpectWritten(w.frames[1], f2);
  EXPECT_EQ(w.frames[1].file, "second.vxr");  // the new file begins with the frame
  EXPECT_EQ(w.frames[2].file, "second.vxr");
  EXPECT_EQ(w.closes, 1);
  EXPECT_EQ(w.opened, std::vector<std::string>{"second.vxr"});

  // A switch whose file cannot be opened gives its result and writes nothing.
  w.open_result = kMediaFailed;
  // The same switch asked for outside a callback: the name goes straight into the writer's buffer,
  // and the next completed frame triggers the open.
  std::strcpy(w.AssemblyFileName(), "third.vxr");
  w.RequestFileSwitch();
  EXPECT_EQ(Feed(w, MakeFrame(4, 10, 0, true).fragments[0]), kMediaFailed);
  EXPECT_EQ(w.frames.size(), 3u);
}

}  // namespace
}  // namespace vx::test
