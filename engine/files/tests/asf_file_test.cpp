#include "oracle_tool.h"
#include "asf_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>

#include "h264_units.h"
#include "private_mounts.h"
#include "record_test_util.h"

namespace vx {
namespace {

using test::At;
using test::FrameBytes;

constexpr u32 kSynthetic = MakeFourCC('X', 'T', 'S', 'T');  // bytes no decoder looks into
constexpr u32 kData = 4096 + 50;

AvFormat Format(u32 fourcc, u32 audio = kAudioPcm, u16 channels = 1, u32 rate = 8000,
                u32 width = 352, u32 height = 288) {
  AvFormat f{};
  f.video_fourcc = fourcc;
  f.width = width;
  f.height = height;
  f.audio_format = audio;
  f.audio_channels = audio ? channels : 0;
  f.audio_sample_rate = audio ? rate : 0;
  return f;
}

std::string Source(const std::string& name) { return std::string(VX_FILES_TEST_DIR "/") + name; }

// Writes frames and keeps what ffmpeg should find: stream, pts (ms from the first frame),
// bytes.
class Writer {
 public:
  Writer(const std::string& path, const AvFormat& f, bool index = true,
         const AsfAudioSet& audio_set = {})
      : path_(path), w_(nullptr, audio_set) {
    EXPECT_EQ(w_.SetStreams(&f), 0);
    EXPECT_EQ(w_.OpenWrite(index, path.c_str(), nullptr), 0);
    video_stream_ = f.video_fourcc ? 0 : -1;
    audio_stream_ = f.audio_format ? (f.video_fourcc ? 1 : 0) : -1;
  }
  int Frame(const std::vector<u8>& video, const std::vector<u8>& audio, u32 ts, bool key) {
    int r = w_.WriteFrame(video.empty() ? nullptr : video.data(), u32(video.size()),
                          audio.empty() ? nullptr : audio.data(), u32(audio.size()), ts, key,
                          352, 288);
    if (r == 0) {
      if (first_ == 0xFFFFFFFFu) first_ = ts;
      if (!video.empty()) Keep(video_stream_, ts, video);
      if (!audio.empty()) Keep(audio_stream_, ts, audio);
    }
    return r;
  }
  int Close() { return w_.CloseWrite(); }
  CAsfFile& File() { return w_; }
  // Manifest and blob for asf_framemd5_check.py.
  std::string Check(const std::string& file, bool prefix = false) {
    test::WriteAll(path_ + ".manifest", manifest_);
    test::WriteAll(path_ + ".blob", blob_);
    int status = 0;
    std::string out = test::Run("python3 " + Source("asf_framemd5_check.py") + " " + file + " " +
                                    path_ + ".manifest " + path_ + ".blob" +
                                    (prefix ? " prefix" : "") + " 2>&1",
                                &status);
    return status == 0 ? out : "FAILED " + out;
  }
  u32 frames = 0;
  u64 bytes = 0;

 private:
  void Keep(int stream, u32 ts, const std::vector<u8>& data) {
    manifest_ += std::to_string(stream) + " " + std::to_string(ts - first_) + " " +
                 std::to_string(blob_.size()) + " " + std::to_string(data.size()) + "\n";
    blob_.append(reinterpret_cast<const char*>(data.data()), data.size());
    ++frames;
    bytes += data.size();
  }
  std::string path_;
  CAsfFile w_;
  int video_stream_ = 0, audio_stream_ = 1;
  u32 first_ = 0xFFFFFFFFu;
  std::string manifest_, blob_;
};

// ffprobe's view of a file: "format.duration", "s0.codec_tag", ... from its JSON.
std::map<std::string, std::string> Probe(const std::string& file) {
  std::string script =
      "import json,subprocess,sys\n"
      "j=json.loads(subprocess.run(['ffprobe','-v','error','-show_format','-show_streams','-of',"
      "'json',sys.argv[1]],capture_output=True,text=True).stdout or '{}')\n"
      "for k,v in j.get('format',{}).items():\n"
      "  if not isinstance(v,dict): print('format.'+k+'='+str(v))\n"
      "for s in j.get('streams',[]):\n"
      "  for k,v in s.items():\n"
      "    if not isinstance(v,dict): print('s'+str(s['index'])+'.'+k+'='+str(v))\n";
  test::WriteAll(file + ".probe.py", script);
  std::string out = test::Run("python3 " + file + ".probe.py " + file);
  std::map<std::string, std::string> m;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return m;
}

TEST(AsfFile, SplitsALargeKeyFrameIntoTwoSinglePayloadPacketsAndAnOpenOne) {
  test::TempDir dir;
  Writer w(dir.File("a.asf"), Format(kSynthetic, kAudioNone));
  auto key = FrameBytes(1, 20000);
  ASSERT_EQ(w.Frame(key, {}, 5000, true), 0);
  EXPECT_EQ(w.File().PacketsWritten(), 2u);  // the third stays open for the next frames
  ASSERT_EQ(w.Frame(FrameBytes(2, 500), {}, 5040, false), 0);
  ASSERT_EQ(w.Close(), 0);
  std::string b = test::ReadAll(dir.File("a.asf"));
  ASSERT_EQ(b.size(), kData + 3 * 8000 + 56 + 6);
  for (u32 p = 0; p < 2; ++p) {
    const std::size_t o = kData + p * 8000;
    EXPECT_EQ(At<u8>(b, o), 0x82);
    EXPECT_EQ(At<u8>(b, o + 3), 0x10);
    EXPECT_EQ(At<u8>(b, o + 4), 0x5D);
    EXPECT_EQ(At<u16>(b, o + 5), 0);      // no padding
    EXPECT_EQ(At<u32>(b, o + 7), 0u);     // send time
    EXPECT_EQ(At<u8>(b, o + 13), 0x81);   // stream 1, key
    EXPECT_EQ(At<u8>(b, o + 14), 1);      // media object number
    EXPECT_EQ(At<u32>(b, o + 15), p * 7972);
    EXPECT_EQ(At<u8>(b, o + 19), 8);
    EXPECT_EQ(At<u32>(b, o + 20), 20000u);
    EXPECT_EQ(At<u32>(b, o + 24), 200u);  // presentation time
    EXPECT_TRUE(b.compare(o + 28, 7972, std::string(key.begin() + p * 7972,
                                                    key.begin() + (p + 1) * 7972)) == 0);
  }
  const std::size_t o = kData + 2 * 8000;
  EXPECT_EQ(At<u8>(b, o + 3), 0x11);
  EXPECT_EQ(At<u8>(b, o + 13), 0x82);     // two payloads
  EXPECT_EQ(At<u32>(b, o + 16), 2u * 7972);
  EXPECT_EQ(At<u16>(b, o + 29), 20000 - 2 * 7972);
  EXPECT_EQ(At<u8>(b, o + 31 + 4056), 0x01);  // the next frame: stream 1, not key
  EXPECT_EQ(At<u8>(b, o + 31 + 4056 + 1), 2);
  EXPECT_EQ(At<u16>(b, o + 5), 8000 - 14 - 17 - 4056 - 17 - 500);
  // Simple Index: one entry, packet 0, three packets.
  const std::size_t x = kData + 3 * 8000;
  EXPECT_EQ(At<u32>(b, x), 0x33000890u);
  EXPECT_EQ(At<u64>(b, x + 16), 62u);
  EXPECT_EQ(At<u64>(b, x + 40), 10000000u);
  EXPECT_EQ(At<u32>(b, x + 48), 3u);
  EXPECT_EQ(At<u32>(b, x + 52), 1u);
  EXPECT_EQ(At<u32>(b, x + 56), 0u);
  EXPECT_EQ(At<u16>(b, x + 60), 3);
  // Header: 4096 bytes, then the Data Object.
  EXPECT_EQ(At<u64>(b, 16), 4096u);
  EXPECT_EQ(At<u32>(b, 4096), 0x75B22636u);
  EXPECT_EQ(At<u64>(b, 4096 + 16), 50u + 3 * 8000);
  EXPECT_EQ(At<u64>(b, 4096 + 40), 3u);
  EXPECT_EQ(At<u64>(b, 448 + 40), b.size());  // File Size
  EXPECT_EQ(At<u32>(b, 448 + 88), 2u);        // seekable
  EXPECT_EQ(w.Check(dir.File("a.asf")), "2\n");
}

// A payload of less than 7952 bytes starts a multiple-payload packet, which closes once fewer
// than 18 bytes are left in it; a larger one fills single-payload packets.
TEST(AsfFile, PacketKindsAndClosingAtTheirBoundaries) {
  struct Case {
    std::vector<u32> frames;
    u32 packets_before_close;  // the rest stays open
    std::vector<u8> length_types;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{7972 + 7951}, 1, {0x10, 0x11}},  // remainder 7951: multiple, 18 bytes left open
           {{7972 + 7952}, 2, {0x10, 0x10}},  // remainder 7952: single, closed at once
           {{7951}, 0, {0x11}},
           {{7952}, 1, {0x10}},
           {{100, 7835}, 1, {0x11}},  // 17 bytes left: closed
           {{100, 7834}, 0, {0x11}},  // 18 bytes left: open for one more payload
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.frames));
    test::TempDir dir;
    Writer w(dir.File("a.asf"), Format(kSynthetic, kAudioNone), false);
    for (std::size_t i = 0; i < c.frames.size(); ++i)
      ASSERT_EQ(w.Frame(FrameBytes(u32(i + 1), c.frames[i]), {}, u32(i * 40), i == 0), 0);
    EXPECT_EQ(w.File().PacketsWritten(), c.packets_before_close);
    ASSERT_EQ(w.Close(), 0);
    const std::string b = test::ReadAll(dir.File("a.asf"));
    ASSERT_EQ(b.size(), kData + c.length_types.size() * 8000);
    for (std::size_t p = 0; p < c.length_types.size(); ++p)
      EXPECT_EQ(At<u8>(b, kData + p * 8000 + 3), c.length_types[p]) << "packet " << p;
    const std::string path = dir.File("a.asf");
    CAsfFile reader(nullptr);
    const char* names[] = {path.c_str()};
    ASSERT_EQ(reader.Open(names, 1), 0);
    const auto all = test::ReadEverything(reader);
    ASSERT_EQ(all.heads.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_TRUE(all.data[i] == FrameBytes(u32(i + 1), c.frames[i])) << "frame " << i;
    // ffmpeg joins the frames split across packets as well.
    if (c.length_types.size() > 1) {
      EXPECT_EQ(w.Check(path), "1\n");
    }
  }
}

TEST(AsfFile, SixtyThreePayloadsCloseAPacket) {
  test::TempDir dir;
  Writer w(dir.File("a.asf"), Format(kSynthetic));
  ASSERT_EQ(w.Frame(FrameBytes(0, 100), {}, 0, true), 0);
  for (u32 i = 1; i < 63; ++i) ASSERT_EQ(w.Frame({}, FrameBytes(i, 20), i * 20, false), 0);
  EXPECT_EQ(w.File().PacketsWritten(), 1u);
  std::string b = test::ReadAll(dir.File("a.asf"));
  EXPECT_EQ(At<u8>(b, kData + 13), 0x80 + 63);
  EXPECT_EQ(At<u16>(b, kData + 5), 8000 - 14 - 63 * 17 - 100 - 62 * 20);
  ASSERT_EQ(w.Frame({}, FrameBytes(99, 20), 63 * 20, false), 0);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(w.File().PacketsWritten(), 0u);  // reset on closing
  EXPECT_EQ(test::ReadAll(dir.File("a.asf")).size(), kData + 2 * 8000 + 62);
  EXPECT_EQ(w.Check(dir.File("a.asf")), "64\n");
}

TEST(AsfFile, DurationsOfTenSecondsAndTheUnusedStreamLeavesTheHeader) {
  test::TempDir dir;
  Writer w(dir.File("a.asf"), Format(kSynthetic, kAudioG726));
  for (u32 t = 1000; t <= 11000; t += 1000) ASSERT_EQ(w.Frame(FrameBytes(t, 3000), {}, t, true), 0);
  ASSERT_EQ(w.Close(), 0);
  std::string b = test::ReadAll(dir.File("a.asf"));
  EXPECT_EQ(At<u64>(b, 448 + 64), 102000000u);  // Play Duration, 10.2 s
  EXPECT_EQ(At<u64>(b, 448 + 72), 100000000u);  // Send Duration, 10 s
  EXPECT_EQ(At<u64>(b, 448 + 80), 200u);
  EXPECT_EQ(At<u32>(b, 448 + 100), u32(b.size() / 10000 * 8000));
  EXPECT_EQ(At<u32>(b, 24), 6u);                // 5 objects and one stream
  EXPECT_EQ(At<u32>(b, 598 + 129), 0x86D15240u);  // the Codec List follows the video stream
  EXPECT_EQ(At<u64>(b, 598 + 129 + 16), 44u + 328);
  EXPECT_EQ(At<u32>(b, 598 + 129 + 40), 1u);
  EXPECT_EQ(At<u32>(b, 4096), 0x75B22636u);
  auto p = Probe(dir.File("a.asf"));
  EXPECT_EQ(p["format.format_name"], "asf");
  EXPECT_EQ(p["format.nb_streams"], "1");
  EXPECT_EQ(p["format.duration"], "10.000000");
  EXPECT_EQ(p["format.size"], std::to_string(b.size()));
}

TEST(AsfFile, StreamsAsFfprobeSeesThem) {
  struct Case {
    u32 fourcc;
    u32 audio;
    u16 channels;
    u32 rate;
    const char* codec_tag;
    const char* audio_tag;
    const char* bit_rate;
  } cases[] = {
      {kFourCC_HISI, kAudioPcm, 1, 8000, "0x49534948", "0x0001", "128000"},
      {kFourCC_MJPG, kAudioPcm, 2, 16000, "0x47504a4d", "0x0001", "512000"},
      {kSynthetic, kAudioImaAdpcm, 1, 8000, "0x54535458", "0x0002", ""},
      {kSynthetic, kAudioG711, 1, 8000, "0x54535458", "0x0025", ""},
      {kSynthetic, kAudioMp3, 2, 44100, "0x54535458", "0x0055", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audio_tag);
    test::TempDir dir;
    Writer w(dir.File("a.asf"), Format(c.fourcc, c.audio, c.channels, c.rate, 704, 576));
    for (u32 i = 0; i < 50; ++i)
      ASSERT_EQ(w.Frame(FrameBytes(i, 2000), FrameBytes(i + 7, 640), 40 * i, i % 25 == 0), 0);
    ASSERT_EQ(w.Close(), 0);
    auto p = Probe(dir.File("a.asf"));
    EXPECT_EQ(p["format.format_name"], "asf");
    EXPECT_EQ(p["format.duration"], "1.960000");
    EXPECT_EQ(p["s0.codec_tag"], c.codec_tag);
    EXPECT_EQ(p["s0.width"], "704");
    EXPECT_EQ(p["s0.height"], "576");
    EXPECT_EQ(p["s1.codec_tag"], c.audio_tag);
    EXPECT_EQ(p["s1.sample_rate"], std::to_string(c.rate));
    EXPECT_EQ(p["s1.channels"], std::to_string(c.channels));
    if (*c.bit_rate) {
      EXPECT_EQ(p["s1.bit_rate"], c.bit_rate);
    }
    if (c.audio == kAudioPcm) {
      // The wave record: block align channels x 2, bytes a second rate x align.
      std::string b = test::ReadAll(dir.File("a.asf"));
      std::size_t wave = 598 + 129 + 78;
      EXPECT_EQ(At<u16>(b, wave + 12), c.channels * 2);
      EXPECT_EQ(At<u32>(b, wave + 8), c.rate * c.channels * 2);
      EXPECT_EQ(At<u16>(b, wave + 14), 16);
    }
  }
}

// A library's writer that leaves ADPCM out of its audio set describes tag 2 as any other tag:
// the general wave record, no coefficients, empty codec-list names.
TEST(AsfFile, AdpcmOutsideTheAudioSetGetsTheGeneralRecord) {
  const std::u16string adpcm = u"ADPCM";
  const std::string adpcm_bytes(reinterpret_cast<const char*>(adpcm.data()), adpcm.size() * 2);
  for (bool known : {true, false}) {
    SCOPED_TRACE(known);
    test::TempDir dir;
    Writer w(dir.File("a.asf"), Format(kSynthetic, kAudioImaAdpcm, 1, 8000, 704, 576), true,
             AsfAudioSet{.adpcm = known});
    for (u32 i = 0; i < 10; ++i)
      ASSERT_EQ(w.Frame(FrameBytes(i, 2000), FrameBytes(i + 7, 256), 40 * i, i == 0), 0);
    ASSERT_EQ(w.Close(), 0);
    const std::string b = test::ReadAll(dir.File("a.asf"));
    const std::size_t wave = 598 + 129 + 78;
    EXPECT_EQ(At<u16>(b, wave), kAudioImaAdpcm);
    EXPECT_EQ(At<u16>(b, wave + 12), known ? 256 : 3);  // block align
    EXPECT_EQ(At<u16>(b, wave + 16), known ? 32 : 0);   // extra bytes
    EXPECT_EQ(b.substr(0, 4096).find(adpcm_bytes) != std::string::npos, known);
    EXPECT_EQ(Probe(dir.File("a.asf"))["s1.codec_tag"], "0x0002");
  }
}

// Frames of every size: split over packets, many small ones in a packet, more than 255 frames
// so the object numbers wrap. ffmpeg's stream copy must give back exactly what was written.
TEST(AsfFile, FfmpegReturnsEveryFrameWritten) {
  test::TempDir dir;
  Writer w(dir.File("a.asf"), Format(kSynthetic));
  u32 sizes[] = {20000, 30, 7952, 7951, 7972, 8000, 3, 16000, 500};
  for (u32 i = 0; i < 600; ++i) {
    const bool no_video = i % 11 == 10;
    std::vector<u8> audio = i % 3 || no_video ? FrameBytes(i + 100000, 160 + i % 7) : std::vector<u8>{};
    std::vector<u8> video = no_video ? std::vector<u8>{} : FrameBytes(i, sizes[i % 9] + i % 5);
    ASSERT_EQ(w.Frame(video, audio, 123456 + 40 * i, i % 30 == 0), 0);
  }
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(w.Check(dir.File("a.asf")), std::to_string(w.frames) + "\n");
  // Our own reader gives the same frames back, audio behind video.
  CAsfFile reader(nullptr);
  const std::string path = dir.File("a.asf");
  const char* names[] = {path.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  auto all = test::ReadEverything(reader);
  u64 bytes = 0;
  for (auto& h : all.heads) bytes += u32(h.video_length) + h.audio_length;
  EXPECT_EQ(bytes, w.bytes);
  EXPECT_EQ(all.heads.front().timestamp, 0u);
  EXPECT_EQ(all.heads.back().timestamp, 599u * 40);
  auto v = FrameBytes(4, 7972 + 4);
  auto a = FrameBytes(100004, 160 + 4);
  v.insert(v.end(), a.begin(), a.end());
  EXPECT_TRUE(all.data[4] == v);
}

TEST(AsfFile, ReadsVideoWithItsAudioAndAudioAlone) {
  test::TempDir dir;
  Writer w(dir.File("a.asf"), Format(kSynthetic));
  ASSERT_EQ(w.Frame(FrameBytes(0, 9000), FrameBytes(1, 320), 1000, true), 0);
  ASSERT_EQ(w.Frame({}, FrameBytes(2, 320), 1020, false), 0);
  ASSERT_EQ(w.Frame(FrameBytes(3, 900), FrameBytes(4, 320), 1040, false), 0);
  ASSERT_EQ(w.Close(), 0);
  CAsfFile reader(nullptr);
  const std::string path = dir.File("a.asf");
  const char* names[] = {path.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  auto all = test::ReadEverything(reader);
  ASSERT_EQ(all.heads.size(), 3u);
  EXPECT_EQ(all.heads[0].video_length, 9000);
  EXPECT_EQ(all.heads[0].audio_length, 320);
  EXPECT_EQ(all.heads[0].key_frame, 1);
  EXPECT_EQ(all.heads[1].video_length, 0);
  EXPECT_EQ(all.heads[1].audio_length, 320);
  EXPECT_EQ(all.heads[1].timestamp, 20u);
  EXPECT_TRUE(all.data[1] == FrameBytes(2, 320));
  EXPECT_EQ(all.heads[2].timestamp, 40u);
  EXPECT_EQ(all.heads[2].width, 352);
}

// A frame whose middle piece is damaged is read past, and the reader keeps count of it.
TEST(AsfFile, ADamagedFrameIsSkippedAndCounted) {
  test::TempDir dir;
  const std::string path = dir.File("a.asf");
  {
    Writer w(path, Format(kSynthetic, kAudioNone));
    ASSERT_EQ(w.Frame(FrameBytes(1, 20000), {}, 5000, true), 0);  // two whole packets and a piece
    ASSERT_EQ(w.Frame(FrameBytes(2, 500), {}, 5040, false), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  std::string bytes = test::ReadAll(path);
  const std::size_t offset_field = kData + 8000 + 15;  // the second packet's object offset
  ASSERT_EQ(At<u32>(bytes, offset_field), 7972u);
  bytes[offset_field] = 0x10;  // no longer where the first piece ended
  test::WriteAll(path, bytes);
  CAsfFile reader(nullptr);
  const char* names[] = {path.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  auto all = test::ReadEverything(reader);
  ASSERT_EQ(all.heads.size(), 1u);
  EXPECT_TRUE(all.data[0] == FrameBytes(2, 500));
  EXPECT_EQ(reader.DroppedObjects(), 1u);
}

// Key frames every 400 ms; frames of 3000 bytes so that key frames begin inside packets.
void WriteGops(Writer& w, u32 frames, u32 start = 1000) {
  for (u32 i = 0; i < frames; ++i)
    ASSERT_EQ(w.Frame(FrameBytes(i, i % 10 == 0 ? 12000 : 3000), FrameBytes(i + 5000, 160),
                      start + 40 * i, i % 10 == 0),
              0);
}

TEST(AsfFile, SeeksToTheEarlierKeyFrameAndAcrossParts) {
  test::TempDir dir;
  {
    Writer w1(dir.File("p1.asf"), Format(kSynthetic));
    WriteGops(w1, 50);  // 1960 ms
    ASSERT_EQ(w1.Close(), 0);
    Writer w2(dir.File("p2.asf"), Format(kSynthetic, kAudioPcm, 1, 8000, 704, 576));
    WriteGops(w2, 30, 50000);  // 1160 ms
    ASSERT_EQ(w2.Close(), 0);
  }
  const std::string a = dir.File("p1.asf"), b = dir.File("p2.asf");
  const char* names[] = {a.c_str(), b.c_str()};
  CAsfFile reader(nullptr);
  ASSERT_EQ(reader.Open(names, 2), 0);
  u32 seconds = 0;
  ASSERT_EQ(reader.GetTotalSeconds(&seconds), 0);
  EXPECT_EQ(seconds, 3u);
  struct Case {
    u32 target, key, part;
  } cases[] = {{0, 0, 0}, {399, 0, 0}, {401, 400, 0}, {1399, 1200, 0}, {1960, 1600, 0},
               {1961 + 500, 1960 + 400, 1}, {99999, 1960 + 800, 1}};
  FrameBlock* block = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(reader.SeekTime(c.target), 0);
    EXPECT_EQ(reader.GetCurrentPart(), c.part);
    EXPECT_EQ(reader.LastKeyFrame().play_time, c.key);
    const i64 offset = reader.LastKeyFrame().offset;
    ASSERT_EQ(reader.ReadNextFrame(&block), 0);
    EXPECT_EQ(block->head.key_frame, 1);
    EXPECT_EQ(reader.GetPlayTime(), c.key);
    EXPECT_EQ(block->head.video_length, 12000);
    EXPECT_EQ(reader.LastKeyFrame().offset, offset);  // the frame's first payload
  }
  // The second part brings another picture size: the flag is up for its first frame.
  ASSERT_EQ(reader.SeekTime(1900), 0);
  ASSERT_EQ(reader.ReadNextFrame(&block), 0);
  bool seen = false;
  while (reader.ReadNextFrame(&block) == 0 && reader.GetCurrentPart() == 0) EXPECT_FALSE(reader.FormatChanged());
  seen = reader.FormatChanged();
  EXPECT_TRUE(seen);
  EXPECT_EQ(block->head.width, 704);
  ASSERT_EQ(reader.ReadNextFrame(&block), 0);
  EXPECT_FALSE(reader.FormatChanged());
  AvFormat f{};
  ASSERT_EQ(reader.GetAvFormat(&f), 0);
  EXPECT_EQ(f.width, 704u);
  EXPECT_EQ(f.video_fourcc, kSynthetic);
  EXPECT_EQ(f.audio_format, kAudioPcm);
}

// A recording cut off inside its 120th packet: the repair keeps 119 packets, indexes them as
// the writer did, reports what ffprobe reports and is good the next time.
TEST(AsfFile, RepairsACutOffRecording) {
  test::TempDir dir;
  const std::string path = dir.File("a.asf");
  Writer w(path, Format(kSynthetic));
  // Key frames of 20000 bytes span three packets.
  for (u32 i = 0; i < 400; ++i)
    ASSERT_EQ(w.Frame(FrameBytes(i, i % 25 == 0 ? 20000 : 2000), FrameBytes(i, 160), 40 * i,
                      i % 25 == 0),
              0);
  ASSERT_EQ(w.Close(), 0);
  const std::string closed = test::ReadAll(path);
  const u32 packets = At<u32>(closed, 4096 + 40);
  ASSERT_GT(packets, 130u);
  const std::size_t index_at = kData + std::size_t(packets) * 8000;
  const u32 entries = At<u32>(closed, index_at + 52);

  const u32 none = ~0u;
  struct Case {
    const char* what;
    std::size_t cut;
    u32 damaged_packet;  // a packet whose flags are broken, or none
    int result;
    u32 packets;
  } cases[] = {
      {"inside packet 120", kData + 119 * 8000 + 3000, none, 0, 119},
      {"at the end of the data", index_at, none, 0, packets},
      // Damage in the middle: more than one packet lies behind it, so nothing is cut.
      {"a damaged packet in the middle", index_at, 60, kMediaFailed, 0},
      {"a damaged packet, then a cut", kData + 119 * 8000 + 3000, 60, kMediaFailed, 0},
      {"a damaged packet before a cut one", kData + 119 * 8000 + 3000, 118, kMediaFailed, 0},
      {"a damaged last packet", index_at, packets - 1, 0, packets - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cut = closed.substr(0, c.cut);
    // As a crash leaves it: broadcast flag, no packets counted, 50-byte Data Object.
    std::memset(cut.data() + 448 + 56, 0, 24);
    cut[448 + 88] = 1;
    std::memset(cut.data() + 4096 + 16, 0, 8);
    cut[4096 + 16] = 50;
    std::memset(cut.data() + 4096 + 40, 0, 8);
    if (c.damaged_packet != none) cut[kData + std::size_t(c.damaged_packet) * 8000] = char(0xFF);
    test::WriteAll(path, cut);
    CAsfFile reader(nullptr);
    u32 length = 0, duration = 0;
    ASSERT_EQ(reader.CheckFile(path.c_str(), &length, nullptr, nullptr, &duration), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(test::ReadAll(path) == cut);  // byte for byte
      continue;
    }
    std::string fixed = test::ReadAll(path);
    // File Size is the size the file had before the repair.
    EXPECT_EQ(At<u64>(fixed, 448 + 40), cut.size());
    EXPECT_EQ(At<u64>(fixed, 4096 + 40), c.packets);
    const std::size_t x = kData + std::size_t(c.packets) * 8000;
    ASSERT_EQ(fixed.size(), x + 56 + 6 * At<u32>(fixed, x + 52));
    EXPECT_EQ(length, fixed.size());
    // The repair's entries are the writer's for every key frame inside the kept packets.
    u32 kept = 0;
    for (u32 e = 0; e < entries; ++e) {
      u32 packet = At<u32>(closed, index_at + 56 + 6 * e);
      u16 count = At<u16>(closed, index_at + 60 + 6 * e);
      if (packet + count > c.packets) break;
      EXPECT_EQ(At<u32>(fixed, x + 56 + 6 * e), packet);
      EXPECT_EQ(At<u16>(fixed, x + 60 + 6 * e), count);
      ++kept;
    }
    EXPECT_EQ(At<u32>(fixed, x + 52), kept);
    if (c.packets == packets) {
      // Cut at the end of the data: the values of the closed file come back.
      for (std::size_t field : {448 + 56, 448 + 64, 448 + 72, 448 + 80})
        EXPECT_EQ(At<u64>(fixed, field), At<u64>(closed, field)) << field;
      EXPECT_EQ(duration, 399u * 40);
    }
    auto p = Probe(path);
    EXPECT_EQ(p["format.duration"], std::to_string(duration / 1000) + "." +
                                        std::to_string(1000 + duration % 1000).substr(1) + "000");
    EXPECT_EQ(w.Check(path, true).substr(0, 6) == "FAILED", false);
    ASSERT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(test::ReadAll(path) == fixed);
  }
}

// The file as it stands on disk while being written, read by ffmpeg to its end and then by our
// reader, which repairs it.
TEST(AsfFile, AnUnclosedRecordingReadsToItsEnd) {
  test::TempDir dir;
  const std::string path = dir.File("live.asf");
  Writer w(path, Format(kSynthetic));
  WriteGops(w, 200);
  const std::string snapshot = dir.File("snapshot.asf");
  test::WriteAll(snapshot, test::ReadAll(path));
  std::string out = w.Check(snapshot, true);
  ASSERT_NE(out.substr(0, 6), "FAILED") << out;
  EXPECT_GT(std::stoi(out), int(w.frames) - 63);
  ASSERT_EQ(w.Close(), 0);
  CAsfFile reader(nullptr);
  u32 duration = 0;
  ASSERT_EQ(reader.CheckFile(snapshot.c_str(), nullptr, nullptr, nullptr, &duration), 0);
  auto p = Probe(snapshot);
  EXPECT_EQ(std::lround(std::stod(p["format.duration"]) * 1000), duration);
  const char* names[] = {snapshot.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  auto all = test::ReadEverything(reader);
  // The duration counts the last payload, whose frame may have been cut.
  EXPECT_LE(duration - reader.GetPlayTime(), 40u);
  EXPECT_GT(all.heads.size(), 200u - 63);
}

// A disk that fills (files may not grow past a limit) at several points of a packet: the
// writer takes nothing after the refused write, and its close leaves a whole recording whose
// header and index tell just what it holds, so no reader needs to repair it.
TEST(AsfFile, AFullDiskEndsTheFileWithTheHeaderAndIndexOfWhatItHolds) {
  for (rlim_t limit : {rlim_t(100000), rlim_t(104000), rlim_t(251234)}) {
    SCOPED_TRACE(limit);
    test::TempDir dir;
    const std::string path = dir.File("full.asf");
    const int status = test::InChildWithFileLimit(limit, [&] {
      CAsfFile w(nullptr);
      AvFormat f = Format(kSynthetic, kAudioNone);
      w.SetStreams(&f);
      if (w.OpenWrite(1, path.c_str(), nullptr) != 0) return 10;
      int r = 0;
      for (u32 n = 0; n < 1000 && r == 0; ++n) {
        auto v = FrameBytes(n, 3000);
        r = w.WriteFrame(v.data(), 3000, nullptr, 0, n * 40, n % 5 == 0, 352, 288);
      }
      if (r != kMediaWriteFailed) return 11;
      // Nothing goes in after the refusal, not even what would fit the open packet.
      auto small = FrameBytes(9999, 100);
      if (w.WriteFrame(small.data(), 100, nullptr, 0, 99999, 0, 352, 288) != kMediaWriteFailed)
        return 12;
      if (w.CloseWrite() != kMediaWriteFailed) return 13;
      // What the writer's entry tells of the file, for the parent to compare.
      test::WriteAll(dir.File("entry"), std::to_string(w.Entry().size) + " " +
                                            std::to_string(w.Entry().duration));
      return 0;
    });
    ASSERT_EQ(status, 0);
    const std::string closed = test::ReadAll(path);
    ASSERT_LE(closed.size(), limit);
    CAsfFile reader(nullptr);
    u32 duration = 0;
    ASSERT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
    EXPECT_TRUE(test::ReadAll(path) == closed);  // taken as it is: nothing to repair
    const char* names[] = {path.c_str()};
    ASSERT_EQ(reader.Open(names, 1), 0);
    auto all = test::ReadEverything(reader);
    ASSERT_GT(all.heads.size(), 20u);
    for (std::size_t i = 0; i < all.heads.size(); ++i) {
      EXPECT_TRUE(all.data[i] == FrameBytes(u32(i), 3000)) << i;
      EXPECT_EQ(all.heads[i].timestamp, u32(i) * 40);
    }
    // The header's time is that of the last frame on the disk, as ffprobe reads it too, and
    // the writer's entry says the same.
    EXPECT_EQ(duration, u32(all.heads.size() - 1) * 40);
    EXPECT_EQ(test::ReadAll(dir.File("entry")),
              std::to_string(all.heads.size() * 3000) + " " + std::to_string(duration));
    auto p = Probe(path);
    EXPECT_EQ(p["format.format_name"], "asf");
    EXPECT_EQ(std::lround(std::stod(p["format.duration"]) * 1000), long(duration));
    // Every index entry leads to a key frame on the disk: the last one too.
    ASSERT_EQ(reader.SeekTime(duration), 0);
    EXPECT_EQ(reader.LastKeyFrame().play_time, u32((all.heads.size() - 1) / 5 * 5) * 40);
  }
}

// An index cut short (the file ends inside it) is no closed file: it is repaired, and the whole
// index stands again.
TEST(AsfFile, AnIndexCutShortIsRepaired) {
  test::TempDir dir;
  const std::string path = dir.File("cut.asf");
  Writer w(path, Format(kSynthetic, kAudioNone));
  for (u32 n = 0; n < 300; ++n) w.Frame(FrameBytes(n, 3000), {}, n * 40, n % 5 == 0);
  ASSERT_EQ(w.Close(), 0);
  const std::string closed = test::ReadAll(path);
  const u64 index_size = 56 + 6 * 60;
  ASSERT_EQ(At<u32>(closed, closed.size() - index_size + 52), 60u);  // its entry count
  for (std::size_t cut : {std::size_t(6), std::size_t(200)}) {
    SCOPED_TRACE(cut);
    test::WriteAll(path, closed.substr(0, closed.size() - cut));
    CAsfFile reader(nullptr);
    u32 duration = 0;
    ASSERT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
    const std::string repaired = test::ReadAll(path);
    ASSERT_EQ(repaired.size(), closed.size());
    EXPECT_TRUE(repaired.substr(repaired.size() - index_size) == closed.substr(closed.size() - index_size));
    EXPECT_EQ(duration, 299u * 40);
    const char* names[] = {path.c_str()};
    ASSERT_EQ(reader.Open(names, 1), 0);
    ASSERT_EQ(reader.SeekTime(299 * 40), 0);
    EXPECT_EQ(reader.LastKeyFrame().play_time, 295u * 40);
  }
}

// A cut-off recording on read-only media: played up to its last whole packet and sought
// through an index made in memory; not a byte of it changes.
TEST(AsfFile, ACutRecordingOnReadOnlyMediaPlaysAsItIs) {
  test::TempDir dir;
  const std::string media = dir.File("media");
  ASSERT_EQ(::mkdir(media.c_str(), 0755), 0);
  const std::string live = dir.File("live.asf"), path = media + "/cut.asf";
  {
    Writer w(live, Format(kSynthetic, kAudioNone));
    for (u32 n = 0; n < 200; ++n) w.Frame(FrameBytes(n, 3000), {}, n * 40, n % 5 == 0);
    // The file as a kill leaves it, ending inside a packet.
    const std::string cut = test::ReadAll(live);
    test::WriteAll(path, cut.substr(0, cut.size() - 1234));
    w.Close();
  }
  const std::string before = test::ReadAll(path);
  const int status = vx::testing::InPrivateMounts([&] {
    if (!vx::testing::MakeReadOnly(media)) return vx::testing::kNoPrivateMounts;
    CAsfFile reader(nullptr);
    u32 duration = 0;
    EXPECT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
    const char* names[] = {path.c_str()};
    EXPECT_EQ(reader.Open(names, 1), 0);
    auto all = test::ReadEverything(reader);
    EXPECT_GT(all.heads.size(), 150u);
    for (std::size_t i = 0; i < all.heads.size(); ++i)
      EXPECT_TRUE(all.data[i] == FrameBytes(u32(i), 3000)) << i;
    const u32 last = u32(all.heads.size() - 1) * 40;
    EXPECT_LE(duration - last, 40u);  // the last payload's frame may be cut
    EXPECT_EQ(reader.SeekTime(last), 0);
    EXPECT_EQ(reader.LastKeyFrame().play_time, u32((all.heads.size() - 1) / 5 * 5) * 40);
    EXPECT_EQ(reader.SeekTime(1000), 0);
    EXPECT_EQ(reader.LastKeyFrame().play_time, 1000u);
    // It is read-only indeed.
    EXPECT_NE(::access(path.c_str(), W_OK), 0);
    return 0;
  });
  VX_NEED_ORACLE(status != vx::testing::kNoPrivateMounts, "user and mount namespaces are needed");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(test::ReadAll(path) == before);
  // Where it can be written, the same file is repaired as before.
  CAsfFile reader(nullptr);
  EXPECT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(test::ReadAll(path) == before);
}

TEST(AsfFile, APartBeingWrittenPlaysAsItGrowsAndIsNeverRepaired) {
  test::TempDir dir;
  CAsfFile writer(nullptr), reader(nullptr);
  test::ReadsARecordingAsItIsWritten(writer, reader, dir.File("live.asf"), Format(kSynthetic, kAudioNone));
}

// A real H.264 clip made by Debian's ffmpeg, one access unit a frame: ffmpeg decodes our file
// to the same pictures as the clip itself.
TEST(AsfFile, AnH264RecordingDecodesInFfmpeg) {
  test::TempDir dir;
  const std::string clip = dir.File("clip.264");
  int status = 0;
  test::Run("ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -c:v libx264 "
            "-preset ultrafast -g 10 -bf 0 -x264-params aud=1 -f h264 " + clip + " 2>&1",
            &status);
  VX_NEED_ORACLE(status == 0, "ffmpeg cannot make an H.264 clip here");
  const std::string es = test::ReadAll(clip);
  const auto units = h264_units::SplitAtDelimiters(es);
  ASSERT_EQ(units.size(), 50u);
  const std::string path = dir.File("h264.asf");
  Writer w(path, Format(MakeFourCC('H', '2', '6', '4'), kAudioNone, 1, 8000, 176, 144));
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::string unit = es.substr(units[i].begin, units[i].end - units[i].begin);
    const bool key = units[i].key;
    EXPECT_EQ(key, i % 10 == 0);
    ASSERT_EQ(w.Frame(std::vector<u8>(unit.begin(), unit.end()), {}, 5000 + 40 * u32(i), key), 0);
  }
  ASSERT_EQ(w.Close(), 0);
  auto hashes = [&](const std::string& file) {
    std::string out = test::Run("ffmpeg -v error -i " + file + " -f framemd5 - 2>/dev/null");
    std::vector<std::string> h;
    std::size_t pos = 0;
    while ((pos = out.find('\n', pos)) != std::string::npos) {
      std::size_t start = out.rfind(',', pos);
      if (out[out.rfind('\n', pos - 1) + 1] != '#') h.push_back(out.substr(start + 1, pos - start - 1));
      ++pos;
    }
    return h;
  };
  auto want = hashes(clip);
  ASSERT_EQ(want.size(), 50u);
  EXPECT_EQ(hashes(path), want);
  auto p = Probe(path);
  EXPECT_EQ(p["s0.codec_name"], "h264");
  EXPECT_EQ(p["format.duration"], "1.960000");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A device whose timestamps start again (a reboot, an encoder restart, a looping source): the
// file's times go on from the last one plus one frame interval, so the header, our reader and
// ffprobe all see the whole recording; a stream that never goes back keeps timestamp - first.
TEST(AsfFile, ATimestampRestartKeepsTheTimesGoingOn) {
  struct Case {
    const char* name;
    std::vector<u32> starts;  // each run of 125 frames at 25 a second starts here
    u32 duration;             // the file's, ms
  };
  const Case cases[] = {
      {"restart", {600000, 0, 3000}, (3 * 125 - 1) * 40},
      {"steady", {600000, 610000}, 610000 + 124 * 40 - 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("a.asf");
    CAsfFile w(nullptr);
    const AvFormat f = Format(kSynthetic, kAudioNone);
    ASSERT_EQ(w.SetStreams(&f), 0);
    ASSERT_EQ(w.OpenWrite(1, path.c_str(), nullptr), 0);
    u32 n = 0;
    for (u32 start : c.starts)
      for (u32 i = 0; i < 125; ++i, ++n)
        ASSERT_EQ(w.WriteFrame(FrameBytes(n, 500).data(), 500, nullptr, 0, start + i * 40, i % 25 == 0,
                               352, 288), 0);
    ASSERT_EQ(w.CloseWrite(), 0);

    CAsfFile reader(nullptr);
    u32 duration = 0;
    ASSERT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
    EXPECT_EQ(duration, c.duration);
    const char* names[] = {path.c_str()};
    ASSERT_EQ(reader.Open(names, 1), 0);
    auto all = test::ReadEverything(reader);
    ASSERT_EQ(all.heads.size(), n);
    for (std::size_t i = 1; i < all.heads.size(); ++i)
      ASSERT_GT(all.heads[i].timestamp, all.heads[i - 1].timestamp) << i;

    VX_NEED_ORACLE(!test::Run("command -v ffprobe").empty(), "no ffprobe");
    auto p = Probe(path);
    EXPECT_EQ(std::lround(std::stod(p["format.duration"]) * 1000), long(c.duration));
    // ffprobe's packet times go on too: each after the one before.
    const std::string times = test::Run("ffprobe -v error -show_entries packet=pts -of csv=p=0 " + path);
    std::istringstream in(times);
    long last = -1, count = 0;
    for (long t; in >> t; ++count, last = t) EXPECT_GT(t, last);
    EXPECT_EQ(count, long(n));
  }
}

}  // namespace
}  // namespace vx
