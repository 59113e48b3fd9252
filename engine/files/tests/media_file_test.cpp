/*
 * Exercises the string and list helpers, then the part of CMediaFile that joins several recordings
 * into one timeline. FakeFile reads a part's timestamps out of its name, so the timeline can be
 * checked with no recording on disk.
 */
#include "files/media_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vx {
namespace {

TEST(HeapString, CopiesAndEmptyTextKeepsNoBuffer) {
  CHeapString a("part1.vxr");
  CHeapString b(a);
  EXPECT_STREQ(b.GetData(), "part1.vxr");
  // Different addresses show that the copy owns its own buffer.
  EXPECT_NE(b.GetData(), a.GetData());
  b.Assign("");
  EXPECT_EQ(b.GetData(), nullptr);
  b = a;
  EXPECT_STREQ(b.GetData(), "part1.vxr");
  // Self-assignment must not free the text before copying it.
  b = b;
  EXPECT_STREQ(b.GetData(), "part1.vxr");
  CHeapString none(nullptr);
  EXPECT_EQ(none.GetData(), nullptr);
}

// Null and empty text count as equal, in keeping with empty text holding no buffer.
TEST(HeapString, EqualsTextByteForByte) {
  struct Case {
    const char* held;
    const char* text;
    bool equal;
  };
  const Case cases[] = {{"cam01", "cam01", true}, {"cam01", "CAM01", false},
                        {"cam01", "cam0", false}, {"cam0", "cam01", false},
                        {nullptr, "", true},      {nullptr, nullptr, true},
                        {nullptr, "a", false},    {"a", "", false}};
  for (const Case& c : cases)
    EXPECT_EQ(CHeapString(c.held).Equals(c.text), c.equal) << (c.held ? c.held : "(none)");
}

TEST(NamedList, NamesByIndexAndEmptyPastTheEnd) {
  CNamedList list;
  list.Add("a", 0);
  list.AddString(CHeapString("b"), 0);
  EXPECT_EQ(list.GetCount(), 2);
  CHeapString out("x");
  list.GetNameAt(out, 1);
  EXPECT_STREQ(out.GetData(), "b");
  // An index past the end clears the output instead of leaving the previous name in it.
  list.GetNameAt(out, 2);
  EXPECT_EQ(out.GetData(), nullptr);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
}

// Parts described by their names: "first-last" timestamps; any other name fails the check.
class FakeFile : public CMediaFile {
 public:
  FakeFile() : CMediaFile(nullptr) {}
  int CheckFile(const char* name, u32* length, u32* first, u32* last, u32* duration) override {
    unsigned a = 0, b = 0;
    // A name without two numbers fails here, which makes Open leave that part out.
    if (std::sscanf(name, "%u-%u", &a, &b) != 2) return -1;
    *length = 1;
    *first = a;
    *last = b;
    *duration = b - a;
    return 0;
  }
  int OpenPart(u32 index) override {
    // Widened to i64 so that a large index is not compared as a negative number.
    if (i64(index) >= GetPartCount()) return -2;
    current_part_ = index;
    return 0;
  }
  int SeekTime(u32) override { return 0; }
  int GetAvFormat(AvFormat*) override { return 0; }
  int ReadFrame(FrameBlock*) override { return -1; }
  int GetFileName(char* name, u32*) override {
    CopyPartName(name);
    return 0;
  }
  int OpenWrite(int, const char*, char*) override { return -1; }
  int CloseWrite() override { return 0; }
  int SetStreams(const AvFormat*) override { return 0; }
  int WriteFrame(const void*, u32, const void*, u32, u32, int, u32, u32) override { return -1; }
  // Moves to a part without opening it, so ToPlayTime can be tested against any part.
  void Select(u32 part) { current_part_ = part; }
};

TEST(MediaFile, KeepsPassingPartsInOrderAsOneTimeline) {
  FakeFile f;
  u32 seconds = 0;
  EXPECT_EQ(f.GetTotalSeconds(&seconds), -8);
  EXPECT_EQ(f.GetTotalSeconds(nullptr), kMediaBadArgument);
  const char* none[] = {"x"};
  EXPECT_EQ(f.Open(none, 1), kMediaBadArgument);
  const char* names[] = {"1000-2500", "garbage", "7000-8600"};
  ASSERT_EQ(f.Open(names, 3), 0);
  // The failing name is skipped and the next one moves up, so "7000-8600" is part 1.
  ASSERT_EQ(f.GetPartCount(), 2);
  EXPECT_EQ(f.GetPart(1)->first_timestamp, 7000u);
  ASSERT_EQ(f.GetTotalSeconds(&seconds), 0);
  EXPECT_EQ(seconds, 3u);  // 1500 + 1600 ms
  EXPECT_EQ(f.ToPlayTime(1400), 400u);
  EXPECT_EQ(f.ToPlayTime(900), 0u);  // below the first timestamp
  f.Select(1);
  // Part 0 lasts 1500 ms and 7100 is 100 ms into part 1, giving 1600. A timestamp before the
  // part's first is held at the part's start, 1500.
  EXPECT_EQ(f.ToPlayTime(7100), 1600u);
  EXPECT_EQ(f.ToPlayTime(6000), 1500u);
  char name[kMediaNameSize];
  f.GetFileName(name, nullptr);
  EXPECT_STREQ(name, "7000-8600");
  f.SetPlayTime(9);
  // With no earlier key frame to go to, StepBack fails and leaves the play time as it was.
  EXPECT_EQ(f.StepBack(), kMediaFailed);
  EXPECT_EQ(f.GetPlayTime(), 9u);
  FrameBlock* block = nullptr;
  // The result of ReadFrame is passed on, yet block already points to an allocated frame of the
  // default capacity.
  EXPECT_EQ(f.ReadNextFrame(&block), -1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->capacity, kDefaultFrameCapacity);
  f.Close();
  EXPECT_EQ(f.GetPartCount(), 0);
}

}  // namespace
}  // namespace vx
