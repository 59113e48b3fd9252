// The records of remote files and the parts that read outside input: the path's start time,
// the open and read replies, frames cut from blocks.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "remote/download.h"
#include "remote/file_source.h"

namespace vx {
namespace {

TEST(RemoteRecords, KeysOrderDatesAndPathsGiveStartTimes) {
  // A month counts as 31 days (44640 minutes) and a year as 12 such months (535680). The keys keep
  // the order of dates, but their differences are not true elapsed minutes across shorter months.
  EXPECT_EQ(PackDateMinutes(2010, 12, 31, 23, 59),
            59u + 23u * 60 + 31u * 1440 + 12u * 44640 + 2010ull * 535680);
  // With these weights the two keys differ by exactly 1, the tightest case at a year's end.
  EXPECT_LT(PackDateMinutes(2009, 12, 31, 23, 59), PackDateMinutes(2010, 1, 1, 0, 0));
  EXPECT_EQ(DayKey(2010, 2, 3) * 1440, PackDateMinutes(2010, 2, 3, 0, 0));
  // The cases cover both kinds of slash, a dot in a directory name, and a second dot after the
  // time. A name without digits gives 0:00, and one without a dash gives minute 0.
  struct Case {
    const char* path;
    u32 hour, minute;
  } cases[] = {
      {"ch01/14-05-33.vxr", 14, 5},  {"D:\\rec\\ch02\\09-59-01.jpg", 9, 59},
      {"23-7", 23, 7},               {"a.b/10-30-00.x.vxr", 10, 30},
      {"noname.vxr", 0, 0},          {"/7.vxr", 7, 0},
  };
  for (const Case& c : cases) {
    char field[64] = {};
    std::strncpy(field, c.path, 63);
    // Starting from 99 shows that the zeros are written and not left over.
    u32 h = 99, m = 99;
    StartTimeFromPath(field, &h, &m);
    EXPECT_EQ(h, c.hour) << c.path;
    EXPECT_EQ(m, c.minute) << c.path;
  }
  // A path filling all 64 bytes ends at byte 63.
  char full[64];
  // The array has no terminator, so the function must bound its own reading.
  std::memset(full, '1', sizeof full);
  full[0] = '0';
  full[1] = '2';
  full[2] = '-';
  u32 h = 0, m = 0;
  StartTimeFromPath(full, &h, &m);
  EXPECT_EQ(h, 2u);
}

TEST(RemoteRecords, RequestsCutTheNameAndCarryTheirFields) {
  const std::string name(70, 'n');
  const RemoteFileRequest r = MakeRemoteRequest(kFileJpeg, kFileRead, name.c_str(), 8192, 4096);
  // The 16 bytes of the leading header are not counted: 88 - 16 = 72.
  EXPECT_EQ(r.follows, 72u);
  EXPECT_EQ(r.kind, 0x4EF8u);
  EXPECT_EQ(r.operation, 3u);
  EXPECT_EQ(std::strlen(r.name), 63u);
  EXPECT_EQ(r.position, 8192u);
  EXPECT_EQ(r.length, 4096u);
}

// Builds an open reply whose announced count and carried entries can disagree. The file header
// starts at 88, the count is at 232 and the entries of 8 bytes start at 236.
std::vector<u8> OpenBody(u32 count, u32 entries_sent) {
  std::vector<u8> body(236 + 8 * entries_sent);
  std::memcpy(body.data() + 88, "QVEX", 4);
  std::memcpy(body.data() + 232, &count, 4);
  for (u32 i = 0; i < entries_sent; ++i) {
    const u32 e[2] = {1000 + 40 * i, 140 + 100 * i};
    std::memcpy(body.data() + 236 + 8 * i, e, 8);
  }
  return body;
}

TEST(RemoteReplies, OpenRepliesAreBoundedByWhatTheyHold) {
  RecordOpenReply reply;
  auto good = OpenBody(3, 3);
  ASSERT_EQ(ParseRecordOpenReply(good.data(), u32(good.size()), &reply), 0);
  EXPECT_EQ(reply.count, 3u);
  EXPECT_EQ(std::memcmp(reply.header.magic, "QVEX", 4), 0);
  // One entry's room is present, so the length check passes and the zero count itself is what is
  // refused.
  auto empty = OpenBody(0, 1);
  EXPECT_EQ(ParseRecordOpenReply(empty.data(), u32(empty.size()), &reply), -1);
  // The body has 260 bytes: (260 - 236) / 8 gives room for 3 entries, and 4 are announced.
  auto short_index = OpenBody(4, 3);
  EXPECT_EQ(ParseRecordOpenReply(short_index.data(), u32(short_index.size()), &reply), -1);
  // 0x20000001 x 8 wraps to 8, exactly the room of the one entry sent, so a check by 32-bit
  // product would let it through.
  auto huge = OpenBody(0x20000001u, 1);  // 8 x count wraps in 32 bits
  EXPECT_EQ(ParseRecordOpenReply(huge.data(), u32(huge.size()), &reply), -1);
  EXPECT_EQ(ParseRecordOpenReply(good.data(), 236, &reply), -1);
  u32 size = 0;
  std::vector<u8> jpeg(88);
  const u32 n = 5000;
  // The file size comes back in the request's length field at offset 84, its last 4 bytes; a body
  // of 87 bytes cuts it short.
  std::memcpy(jpeg.data() + 84, &n, 4);
  EXPECT_EQ(ParseJpegOpenReply(jpeg.data(), 88, &size), 0);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(ParseJpegOpenReply(jpeg.data(), 87, &size), -1);
}

TEST(RemoteReplies, ReadRepliesNeedTheirKindAGoodResultAndABoundedBlock) {
  std::vector<u8> body(88 + 4096);
  RemoteFileRequest echo = MakeRemoteRequest(kFileRecord, kFileRead, "f", 140, 4096);
  std::memcpy(body.data(), &echo, sizeof echo);
  u32 position = 0, length = 0;
  ASSERT_EQ(ParseReadReply(body.data(), u32(body.size()), kFileRecord, &position, &length), 0);
  EXPECT_EQ(position, 140u);
  EXPECT_EQ(length, 4096u);
  EXPECT_EQ(ParseReadReply(body.data(), 87, kFileRecord, &position, &length), -1);
  // One byte more than the 88-byte echo and a full block of 4096.
  body.push_back(0);
  EXPECT_EQ(ParseReadReply(body.data(), u32(body.size()), kFileRecord, &position, &length), -1);
  // 88 bytes is a valid length with an empty block, so the kind alone causes this refusal, and the
  // result alone the one below.
  EXPECT_EQ(ParseReadReply(body.data(), 88, kFileJpeg, &position, &length), -1);
  echo.result = 1;
  std::memcpy(body.data(), &echo, sizeof echo);
  EXPECT_EQ(ParseReadReply(body.data(), 88, kFileRecord, &position, &length), -1);
}

TEST(Download, PercentIsTakenIn64Bits) {
  EXPECT_EQ(DownloadPercent(0, 0), 0);
  // 140 x 100 / 10156 is 1.38, and the fraction is dropped. For the same reason one byte short of
  // the end gives 99, while the full size gives -1 for complete.
  EXPECT_EQ(DownloadPercent(140, 10156), 1);
  EXPECT_EQ(DownloadPercent(250'000'000, 500'000'000), 50);
  EXPECT_EQ(DownloadPercent(499'999'999, 500'000'000), 99);
  EXPECT_EQ(DownloadPercent(500'000'000, 500'000'000), -1);
  EXPECT_EQ(DownloadPercent(u64{3} << 31, u64{4} << 31), 75);
}

// A negative video length adds nothing to the size but stays in the head as given. The data bytes
// all hold fill, so a frame can be recognized by its first and last byte.
std::vector<u8> Frame(u32 timestamp, i32 video, u16 audio, u8 fill) {
  std::vector<u8> f(16 + std::size_t(video > 0 ? video : 0) + audio, fill);
  FrameHead head{timestamp, video, audio, 352, 288, 1, 0};
  std::memcpy(f.data(), &head, sizeof head);
  return f;
}

TEST(FrameCutter, FramesSplitOverBlocksComeOnceAndWhole) {
  std::vector<u8> stream;
  for (u32 i = 0; i < 5; ++i) {
    auto f = Frame(1000 + 40 * i, 3000 + 1000 * i, 10, u8(i));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // The sizes put the cuts within the 16-byte head, exactly at its end and one byte past it.
  // Blocks of 4096 can hold the end of one frame and the start of the next.
  for (u32 block : {1u, 7u, 16u, 17u, 4096u}) {
    FrameCutter cutter;
    std::vector<u32> seen;
    for (std::size_t at = 0; at < stream.size(); at += block) {
      const u32 n = u32(std::min<std::size_t>(block, stream.size() - at));
      ASSERT_TRUE(cutter.Append(stream.data() + at, n));
      FrameHead head;
      const u8* data;
      while (cutter.Next(&head, &data)) {
        // The number of frames seen so far is the fill of the next one, so a lost, repeated or
        // shifted frame shows here.
        EXPECT_EQ(data[0], u8(seen.size()));
        EXPECT_EQ(data[FrameDataLength(head) - 1], u8(seen.size()));
        seen.push_back(head.timestamp);
      }
      cutter.Compact();
    }
    EXPECT_EQ(seen, (std::vector<u32>{1000, 1040, 1080, 1120, 1160})) << block;
    EXPECT_EQ(cutter.held(), 0u);
  }
}

TEST(FrameCutter, AHeadBeyondTheBoundsLosesTheStreamUntilReset) {
  // A negative length, a sum one byte over the limit, and the largest 32-bit value, whose sum with
  // the head would overflow.
  struct Case {
    i32 video;
    u16 audio;
  } bad[] = {{-1, 0}, {i32(kMaxLiveFrame), 1}, {i32(0x7FFFFFFF), 0}};
  for (const Case& c : bad) {
    FrameCutter cutter;
    auto good = Frame(1, 100, 0, 1);
    FrameHead head{2, c.video, c.audio, 1, 1, 0, 0};
    std::vector<u8> stream = good;
    stream.insert(stream.end(), reinterpret_cast<u8*>(&head), reinterpret_cast<u8*>(&head) + 16);
    // A byte behind the bad head, so that more than the head alone is held when Next judges it.
    stream.push_back(9);
    ASSERT_TRUE(cutter.Append(stream.data(), u32(stream.size())));
    FrameHead out;
    const u8* data;
    // The good frame ahead of the bad head still comes out. After that the cutter cannot tell
    // where a frame starts, so it refuses even good data until Reset.
    EXPECT_TRUE(cutter.Next(&out, &data));
    EXPECT_FALSE(cutter.Next(&out, &data));
    EXPECT_TRUE(cutter.lost());
    EXPECT_FALSE(cutter.Append(good.data(), u32(good.size())));
    cutter.Reset();
    ASSERT_TRUE(cutter.Append(good.data(), u32(good.size())));
    cutter.Append(good.data(), 1);  // more than 16 bytes held
    EXPECT_TRUE(cutter.Next(&out, &data));
  }
  // The largest frame a live link may carry still goes through.
  FrameCutter cutter;
  // Video and audio together make exactly kMaxLiveFrame, the counterpart of the case above that is
  // one byte over.
  auto big = Frame(5, i32(kMaxLiveFrame) - 2, 2, 7);
  for (std::size_t at = 0; at < big.size(); at += 4096) {
    ASSERT_TRUE(cutter.Append(big.data() + at, u32(std::min<std::size_t>(4096, big.size() - at))));
    // Compact runs while the frame is still incomplete, so it has to keep the bytes not yet cut.
    cutter.Compact();
  }
  cutter.Append(big.data(), 1);
  FrameHead out;
  const u8* data;
  EXPECT_TRUE(cutter.Next(&out, &data));
}

}  // namespace
}  // namespace vx
