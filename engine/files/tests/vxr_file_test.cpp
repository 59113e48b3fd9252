#include "vxr_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "record_test_util.h"

namespace vx {
namespace {

using test::At;
using test::FrameBytes;

constexpr u32 kH264 = kFourCC_HISI;

AvFormat Format(u32 fourcc = kH264, u32 width = 352, u32 height = 288, u32 audio = kAudioG711) {
  AvFormat f{};
  f.video_fourcc = fourcc;
  f.width = width;
  f.height = height;
  f.audio_format = audio;
  f.audio_channels = audio ? 1 : 0;
  f.audio_sample_rate = audio ? 8000 : 0;
  return f;
}

// Frames at 40 ms from `start`; a key frame every `gop`; 320 bytes of audio with each.
struct Recording {
  u32 frames = 50;
  u32 start = 1000;
  u32 gop = 10;
  u32 video = 3000;
  u32 audio = 320;
  u32 width = 352;
  u32 height = 288;
};

void Write(CMediaFile& w, const std::string& path, const Recording& r, const AvFormat& f,
           bool close = true) {
  ASSERT_EQ(w.SetStreams(&f), 0);
  ASSERT_EQ(w.OpenWrite(1, path.c_str(), nullptr), 0);
  for (u32 i = 0; i < r.frames; ++i) {
    auto v = FrameBytes(i, r.video + i);
    auto a = FrameBytes(i + 1000000, r.audio);
    ASSERT_EQ(w.WriteFrame(v.data(), u32(v.size()), a.data(), u32(a.size()), r.start + 40 * i,
                           i % r.gop == 0, r.width, r.height),
              0);
  }
  if (close) {
    ASSERT_EQ(w.CloseWrite(), 0);
  }
}

TEST(VxrFile, WritesHeaderFramesAndIndexAtTheirOffsets) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  AvFormat f = Format();
  ASSERT_EQ(w.SetStreams(&f), 0);
  char name[kMediaNameSize] = {};
  ASSERT_EQ(w.OpenWrite(1, dir.File("rec.mp4").c_str(), name), 0);
  EXPECT_EQ(std::string(name), dir.File("rec.vxr"));
  EXPECT_STREQ(w.Entry().name, name);
  EXPECT_EQ(w.Entry().first_timestamp, 0xFFFFFFFFu);
  // Frames before the first key frame are dropped.
  auto v = FrameBytes(0, 500);
  auto a = FrameBytes(1, 160);
  EXPECT_EQ(w.WriteFrame(v.data(), 500, a.data(), 160, 900, 0, 352, 288), 0);
  EXPECT_EQ(w.WriteFrame(nullptr, 0, nullptr, 0, 900, 1, 352, 288), kMediaBadArgument);
  EXPECT_EQ(w.WriteFrame(v.data(), 500, a.data(), 160, 1000, 1, 352, 288), 0);
  EXPECT_EQ(w.WriteFrame(v.data(), 80, nullptr, 0, 1040, 1, 352, 288), 0);
  EXPECT_EQ(w.WriteFrame(v.data(), 300, a.data(), 160, 1080, 0, 352, 288), 0);
  EXPECT_EQ(w.Entry().first_timestamp, 1000u);
  EXPECT_EQ(w.Entry().last_timestamp, 1080u);
  EXPECT_EQ(w.Entry().duration, 80u);
  EXPECT_EQ(w.Entry().size, 500u + 160 + 80 + 300 + 160);
  ASSERT_EQ(w.CloseWrite(), 0);
  EXPECT_EQ(w.Entry().name[0], 0);
  EXPECT_EQ(w.WriteFrame(v.data(), 10, nullptr, 0, 1, 1, 1, 1), kMediaFailed);

  std::string b = test::ReadAll(dir.File("rec.vxr"));
  const u32 frames_end = 140 + (16 + 660) + (16 + 80) + (16 + 460);
  ASSERT_EQ(b.size(), frames_end + 8 + 2 * 8);
  EXPECT_EQ(b.substr(0, 4), "QVEX");
  EXPECT_EQ(At<u32>(b, 4), b.size());
  EXPECT_EQ(At<u32>(b, 16), 80u);     // duration
  EXPECT_EQ(At<u32>(b, 20), 1000u);   // first
  EXPECT_EQ(At<u32>(b, 24), 1080u);   // last
  EXPECT_EQ(At<u32>(b, 28), 7u);      // indexed, video, audio
  EXPECT_EQ(At<u32>(b, 32), frames_end);
  EXPECT_EQ(At<u32>(b, 36), kH264);
  EXPECT_EQ(At<u32>(b, 36 + 12), (880u * 8) / 80);  // video kbit/s
  EXPECT_EQ(At<u32>(b, 36 + 16), 37u);              // 3 frames / 0.08 s
  EXPECT_EQ(At<u32>(b, 36 + 32), (320u * 8) / 80);  // audio kbit/s
  // First frame head at 140: timestamp, lengths, size, key, codec byte.
  EXPECT_EQ(At<u32>(b, 140), 1000u);
  EXPECT_EQ(At<i32>(b, 144), 500);
  EXPECT_EQ(At<u16>(b, 148), 160);
  EXPECT_EQ(At<u16>(b, 150), 352);
  EXPECT_EQ(At<u16>(b, 152), 288);
  EXPECT_EQ(At<u8>(b, 154), 1);
  EXPECT_EQ(At<u8>(b, 155), kCodecH264);
  // Index: both key frames, the 80-byte one included.
  EXPECT_EQ(At<u32>(b, frames_end), 0xDDDDDDDDu);
  EXPECT_EQ(At<u32>(b, frames_end + 4), 2u);
  EXPECT_EQ(At<u32>(b, frames_end + 8), 1000u);
  EXPECT_EQ(At<u32>(b, frames_end + 12), 140u);
  EXPECT_EQ(At<u32>(b, frames_end + 16), 1040u);
  EXPECT_EQ(At<u32>(b, frames_end + 20), 140u + 676);
}

TEST(VxrFile, RoundTripKeepsEveryFrameAndTheFourCC) {
  test::TempDir dir;
  for (u32 fourcc : {kH264, kFourCC_DIVX}) {
    CVxrFile w(nullptr);
    Recording r;
    Write(w, dir.File("a.vxr"), r, Format(fourcc));
    CVxrFile reader(nullptr);
    const std::string path = dir.File("a.vxr");
    const char* names[] = {path.c_str()};
    ASSERT_EQ(reader.Open(names, 1), 0);
    AvFormat got{};
    ASSERT_EQ(reader.GetAvFormat(&got), 0);
    EXPECT_EQ(got.video_fourcc, fourcc);
    EXPECT_EQ(got.width, 352u);
    auto all = test::ReadEverything(reader);
    ASSERT_EQ(all.heads.size(), r.frames);
    for (u32 i = 0; i < r.frames; ++i) {
      auto v = FrameBytes(i, r.video + i);
      auto a = FrameBytes(i + 1000000, r.audio);
      v.insert(v.end(), a.begin(), a.end());
      EXPECT_EQ(all.data[i], v);
      EXPECT_EQ(all.heads[i].timestamp, r.start + 40 * i);
      EXPECT_EQ(all.heads[i].key_frame, i % r.gop == 0);
      EXPECT_EQ(all.heads[i].codec, fourcc == kH264 ? kCodecH264 : kCodecNone);
    }
    EXPECT_FALSE(reader.FormatChanged());
    ASSERT_EQ(reader.GetAvFormat(&got), 0);
    EXPECT_EQ(got.video_fourcc, fourcc);
    u32 seconds = 0;
    EXPECT_EQ(reader.GetTotalSeconds(&seconds), 0);
    EXPECT_EQ(seconds, 1u);  // 1960 ms
  }
}

TEST(VxrFile, UndeclaredAudioWritesNoAudioBytes) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  Recording r;
  r.frames = 3;
  Write(w, dir.File("a.vxr"), r, Format(kH264, 352, 288, kAudioNone));
  std::string b = test::ReadAll(dir.File("a.vxr"));
  EXPECT_EQ(At<u16>(b, 148), 0);
  EXPECT_EQ(At<u32>(b, 144 + 16 + 3000), 3001u);  // second head right after the first video
  EXPECT_EQ(At<u32>(b, 28), 3u);                  // indexed, video; no audio bit
}

TEST(VxrFile, SeeksToTheKeyFrameAtOrBeforeAndPastTheEnd) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  Recording r;  // key frames at 0, 400, ... 1600 ms of play time; total 1960
  Write(w, dir.File("a.vxr"), r, Format());
  CVxrFile reader(nullptr);
  const std::string path = dir.File("a.vxr");
  const char* names[] = {path.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  struct Case {
    u32 target;
    u32 key;
  } cases[] = {{0, 0}, {399, 0}, {400, 400}, {401, 400}, {1250, 1200}, {1960, 1600},
               {50000, 1600}};
  FrameBlock* block = nullptr;
  for (const auto& c : cases) {
    ASSERT_EQ(reader.SeekTime(c.target), 0) << c.target;
    EXPECT_EQ(reader.LastKeyFrame().play_time, c.key) << c.target;
    ASSERT_EQ(reader.ReadNextFrame(&block), 0);
    EXPECT_EQ(block->head.timestamp, r.start + c.key);
    EXPECT_TRUE(block->head.key_frame);
  }
  // Stepping back walks key frames down to the start.
  ASSERT_EQ(reader.SeekTime(1700), 0);
  ASSERT_EQ(reader.ReadNextFrame(&block), 0);
  std::vector<u32> keys;
  while (reader.StepBack() == 0) keys.push_back(reader.GetPlayTime());
  EXPECT_EQ(keys, (std::vector<u32>{1200, 800, 400, 0}));
  reader.SetPlayTime(9);
  EXPECT_EQ(reader.StepBack(), kMediaFailed);
  EXPECT_EQ(reader.GetPlayTime(), 9u);
}

// Cut a closed file at several points: the repair keeps the whole frames before the cut.
TEST(VxrFile, RepairsCutOffFilesOnceAndKeepsWholeFrames) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  Recording r;
  r.frames = 12;
  r.gop = 4;
  Write(w, dir.File("full.vxr"), r, Format());
  const std::string full = test::ReadAll(dir.File("full.vxr"));
  const u32 frame = 16 + r.video + r.audio;  // plus i bytes for frame i
  auto frame_start = [&](u32 n) { return 140 + n * frame + n * (n - 1) / 2; };
  const u32 index_at = At<u32>(full, 32);
  const std::size_t none = 0;
  struct Case {
    const char* what;
    std::size_t cut;
    std::size_t damaged_head;  // a frame head whose video length is broken, or none
    int result;
    u32 frames_kept;
    u32 last;
  } cases[] = {
      {"header only", 140, none, kMediaFailed, 0, 0},
      {"inside the first head", 150, none, kMediaFailed, 0, 0},
      {"inside a head", frame_start(5) + 7, none, 0, 5, 1160},
      {"inside data", frame_start(9) + 100, none, 0, 9, 1320},
      {"at a frame boundary", frame_start(3), none, 0, 3, 1080},
      {"inside the index", index_at + 12, none, 0, 12, 1440},
      {"header cut", 100, none, kMediaFailed, 0, 0},
      // Damage in the middle: more than the largest frame lies behind it, so nothing is cut.
      {"a damaged head in the middle", index_at, frame_start(5), kMediaFailed, 0, 0},
      {"a damaged head, then a cut", frame_start(9) + 100, frame_start(5), kMediaFailed, 0, 0},
      {"a damaged head in a cut-off tail", frame_start(11) + 100, frame_start(11), 0, 11, 1400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cut = full.substr(0, c.cut);
    if (c.cut > 32) std::memset(cut.data() + 28, 0, 8);  // as left by a crash: flags, index 0
    if (c.cut > 32) cut[28] = 6;
    if (c.damaged_head != none) std::memset(cut.data() + c.damaged_head + 4, 0xFF, 4);
    const std::string path = dir.File("cut.vxr");
    test::WriteAll(path, cut);
    CVxrFile reader(nullptr);
    u32 length = 0, first = 0, last = 0, duration = 0;
    ASSERT_EQ(reader.CheckFile(path.c_str(), &length, &first, &last, &duration), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(test::ReadAll(path) == cut);  // byte for byte
      continue;
    }
    EXPECT_EQ(first, 1000u);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(duration, c.last - 1000);
    const std::string repaired = test::ReadAll(path);
    EXPECT_EQ(At<u32>(repaired, 28) & 1, 1u);
    EXPECT_EQ(At<u32>(repaired, 4), length);
    // Checking again finds it good and changes nothing.
    ASSERT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(test::ReadAll(path) == repaired);
    const char* names[] = {path.c_str()};
    ASSERT_EQ(reader.Open(names, 1), 0);
    auto all = test::ReadEverything(reader);
    EXPECT_EQ(all.heads.size(), c.frames_kept);
    // The repair's index holds the key frames whose heads precede the cut.
    u32 keys = (c.frames_kept + r.gop - 1) / r.gop;
    EXPECT_EQ(At<u32>(repaired, At<u32>(repaired, 32) + 4), keys);
  }
}

TEST(VxrFile, RepairSkipsSmallKeyFramesThatTheWriterIndexes) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  AvFormat f = Format();
  ASSERT_EQ(w.SetStreams(&f), 0);
  ASSERT_EQ(w.OpenWrite(1, dir.File("a.vxr").c_str(), nullptr), 0);
  auto v = FrameBytes(0, 200);
  ASSERT_EQ(w.WriteFrame(v.data(), 80, nullptr, 0, 0, 1, 352, 288), 0);
  ASSERT_EQ(w.WriteFrame(v.data(), 200, nullptr, 0, 40, 1, 352, 288), 0);
  ASSERT_EQ(w.CloseWrite(), 0);
  std::string b = test::ReadAll(dir.File("a.vxr"));
  EXPECT_EQ(At<u32>(b, At<u32>(b, 32) + 4), 2u);
  std::memset(b.data() + 28, 0, 8);
  test::WriteAll(dir.File("a.vxr"), b);
  CVxrFile reader(nullptr);
  u32 first = 0;
  ASSERT_EQ(reader.CheckFile(dir.File("a.vxr").c_str(), nullptr, &first, nullptr, nullptr), 0);
  b = test::ReadAll(dir.File("a.vxr"));
  EXPECT_EQ(At<u32>(b, At<u32>(b, 32) + 4), 1u);
  EXPECT_EQ(first, 40u);
}

TEST(VxrFile, PartsPlayAsOneTimeline) {
  test::TempDir dir;
  Recording r1, r2;
  r1.frames = 25;  // 960 ms
  r2.frames = 40;  // 1560 ms, another picture size
  r2.start = 90000;
  r2.width = 704;
  r2.height = 576;
  {
    CVxrFile w(nullptr);
    Write(w, dir.File("p1.vxr"), r1, Format());
    Write(w, dir.File("p2.vxr"), r2, Format(kH264, 704, 576));
  }
  test::WriteAll(dir.File("junk.vxr"), "not a recording at all");
  std::string a = dir.File("p1.vxr"), j = dir.File("junk.vxr"), b = dir.File("p2.vxr");
  const char* names[] = {a.c_str(), j.c_str(), b.c_str()};
  CVxrFile reader(nullptr);
  ASSERT_EQ(reader.Open(names, 3), 0);
  ASSERT_EQ(reader.GetPartCount(), 2);
  EXPECT_EQ(reader.GetPart(1)->first_timestamp, 90000u);
  u32 seconds = 0;
  ASSERT_EQ(reader.GetTotalSeconds(&seconds), 0);
  EXPECT_EQ(seconds, 2u);  // 960 + 1560 ms
  FrameBlock* block = nullptr;
  std::vector<u32> play;
  bool changed_at_part_two = false;
  while (reader.ReadNextFrame(&block) == 0) {
    play.push_back(reader.GetPlayTime());
    if (play.size() == 26) changed_at_part_two = reader.FormatChanged();
  }
  ASSERT_EQ(play.size(), 65u);
  EXPECT_EQ(play[24], 960u);
  EXPECT_EQ(play[25], 960u);  // part two starts where part one ended
  EXPECT_EQ(play[64], 960u + 1560);
  EXPECT_TRUE(changed_at_part_two);
  char name[kMediaNameSize];
  u32 offset = 0;
  reader.GetFileName(name, &offset);
  EXPECT_EQ(std::string(name), b);
  // Across parts: 1400 ms is 440 ms into part two, whose key frames are 400 ms apart.
  ASSERT_EQ(reader.SeekTime(1400), 0);
  EXPECT_EQ(reader.GetCurrentPart(), 1u);
  EXPECT_EQ(reader.LastKeyFrame().play_time, 960u + 400);
  ASSERT_EQ(reader.SeekTime(500), 0);
  EXPECT_EQ(reader.GetCurrentPart(), 0u);
  EXPECT_EQ(reader.LastKeyFrame().play_time, 400u);
  ASSERT_EQ(reader.ReadNextFrame(&block), 0);
  EXPECT_EQ(block->head.width, 352);
  // Beyond the end: the last key frame at or before the total minus 40 ms.
  ASSERT_EQ(reader.SeekSecond(100), 0);
  EXPECT_EQ(reader.LastKeyFrame().play_time, 960u + 1200);
  EXPECT_EQ(reader.ToPlayTime(90000 + 100), 1060u);
}

TEST(VxrFile, APartBeingWrittenPlaysAsItGrowsAndIsNeverRepaired) {
  test::TempDir dir;
  CVxrFile writer(nullptr), reader(nullptr);
  test::ReadsARecordingAsItIsWritten(writer, reader, dir.File("live.vxr"), Format(kH264, 352, 288, kAudioNone));
}

TEST(VxrFile, RefusesNamesTheFieldsCannotHold) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  AvFormat f = Format();
  w.SetStreams(&f);
  std::string path = dir.Path() + "/" + std::string(259 - dir.Path().size() - 1 - 4, 'n');
  EXPECT_EQ(w.OpenWrite(1, (path + ".xyz").c_str(), nullptr), 0);  // 259 characters with .vxr
  w.CloseWrite();
  EXPECT_EQ(w.OpenWrite(1, (path + "x.vxr").c_str(), nullptr), kMediaFailed);
  EXPECT_FALSE(FileExists(path + "x.vxr"));
  CVxrFile reader(nullptr);
  std::string ok = path + ".vxr", longer = path + "x.vxr";
  const char* names[] = {longer.c_str(), ok.c_str()};
  EXPECT_EQ(reader.Open(names, 2), kMediaBadArgument);  // the file holds no key frame
}

TEST(VxrFile, RefusesFramesBeyondTwoGigabytes) {
  test::TempDir dir;
  CVxrFile w(nullptr);
  AvFormat f = Format();
  w.SetStreams(&f);
  ASSERT_EQ(w.OpenWrite(1, dir.File("big.vxr").c_str(), nullptr), 0);
  // The limit scaled down 512 times: 64 frames of 64 KiB in place of 32 MiB.
  constexpr u32 kFrame = kMaxFrameBytes / 512;
  constexpr u32 kLimit = kVxrMaxLength / 512;
  w.SetMaxLength(kLimit);
  auto v = FrameBytes(0, kFrame);
  int r = 0;
  u32 written = 0;
  while ((r = w.WriteFrame(v.data(), u32(v.size()), nullptr, 0, written * 40, 1, 352, 288)) == 0)
    ++written;
  EXPECT_EQ(r, kMediaPartFull);
  EXPECT_EQ(written, 63u);  // a 64th frame and the index would pass the limit
  ASSERT_EQ(w.CloseWrite(), 0);
  CVxrFile reader(nullptr);
  reader.SetMaxLength(kLimit);
  u32 length = 0;
  ASSERT_EQ(reader.CheckFile(dir.File("big.vxr").c_str(), &length, nullptr, nullptr, nullptr), 0);
  EXPECT_LE(length, kLimit);
  EXPECT_EQ(length, 140 + 63 * (16 + kFrame) + 8 + 63 * 8);
}

// In a child limited to a small file size: the writer reports the full disk, and what it
// reported as written is what a reader finds.
TEST(VxrFile, ReportsAFullDisk) {
  test::TempDir dir;
  const std::string path = dir.File("full.vxr");
  const int written = test::InChildWithFileLimit(100000, [&] {
    CVxrFile w(nullptr);
    AvFormat f = Format();
    w.SetStreams(&f);
    if (w.OpenWrite(1, path.c_str(), nullptr) != 0) return 10;
    u32 n = 0;
    int r = 0;
    for (; n < 1000; ++n) {
      auto v = FrameBytes(n, 3000);
      r = w.WriteFrame(v.data(), 3000, nullptr, 0, n * 40, n % 5 == 0, 352, 288);
      if (r != 0) break;
    }
    if (r != kMediaWriteFailed) return 11;
    // A later, smaller frame still fits and lands where the failed one began.
    auto small = FrameBytes(5000, 100);
    if (w.WriteFrame(small.data(), 100, nullptr, 0, n * 40, 0, 352, 288) != 0) return 12;
    return w.CloseWrite() == 0 ? int(u8(n)) : 13;
  });
  ASSERT_GT(written, 20);
  ASSERT_LT(written, 40);
  CVxrFile reader(nullptr);
  const char* names[] = {path.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  auto all = test::ReadEverything(reader);
  ASSERT_EQ(all.heads.size(), u32(written) + 1);
  for (int i = 0; i < written; ++i) EXPECT_EQ(all.data[i], FrameBytes(i, 3000));
  EXPECT_EQ(all.data.back(), FrameBytes(5000, 100));
}

// A part another process writes is read as it is, never repaired; left cut off by a writer
// that is gone, it is repaired.
TEST(VxrFile, APartBeingWrittenIsReadNotRepairedAcrossProcesses) {
  test::TempDir dir;
  const std::string path = dir.File("live.vxr");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    CVxrFile w(nullptr);
    AvFormat f = Format();
    w.SetStreams(&f);
    w.OpenWrite(1, path.c_str(), nullptr);
    auto v = FrameBytes(0, 1000);
    for (u32 i = 0; i < 5; ++i) w.WriteFrame(v.data(), 1000, nullptr, 0, i * 40, 1, 352, 288);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);  // no CloseWrite: the part stays cut off
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::string before = test::ReadAll(path);
  CVxrFile reader(nullptr);
  u32 duration = 0;
  EXPECT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
  EXPECT_EQ(duration, 160u);
  File probe;
  EXPECT_EQ(probe.Open(path, File::kRead, File::kShareRead, File::Disposition::OpenExisting),
            FileError::Sharing);
  c = 1;
  ASSERT_EQ(write(done[1], &c, 1), 1);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(test::ReadAll(path) == before);
  // Once the writer is gone, the first check repairs it.
  duration = 0;
  EXPECT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
  EXPECT_EQ(duration, 160u);
  EXPECT_FALSE(test::ReadAll(path) == before);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace vx
