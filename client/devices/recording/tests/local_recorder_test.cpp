// Real recordings on temporary record disks: a scripted device's channel fed with fragments of an
// H.264 clip that Debian's ffmpeg made, on the virtual clock; the files checked with ffprobe and
// ffmpeg.
#include "recording/local_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "command_output.h"
#include "eventually.h"
#include "h264_units.h"
#include "oracle_tool.h"
#include "files/media_file_factory.h"
#include "private_mounts.h"
#include "recording/local_search.h"
#include "recording/record_index.h"
#include "recording_fixture.h"
#include "temp_folder.h"
#include "test_device.h"
#include "vx/fourcc.h"

namespace recording {
namespace {

using devices::testing::RecordingHost;
using devices::testing::TestDevice;
using testing::Day;
using testing::DiskFixture;

using vx::testing::Eventually;

struct Clip {
  std::string bytes;
  std::vector<vx::h264_units::Unit> units;
};

// 200 s at 10 frames a second, a key frame every 4 s; made once.
const Clip& TheClip() {
  static const Clip clip = [] {
    Clip c;
    // Made once per build tree (each test runs in a process of its own), renamed into place.
    static vx::testing::TempFolder dir;
    const char* build = std::getenv("VX_BINARY_DIR");
    const std::string file = build ? std::string(build) + "/recording_clip_200s.264" : dir.File("clip.264");
    if (!std::filesystem::exists(file)) {
      const std::string part = dir.File("clip.part");
      vx::testing::CommandOutput(
          "ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=10 -t 200 -c:v libx264 -preset "
          "ultrafast -g 40 -keyint_min 40 -sc_threshold 0 -bf 0 -x264-params aud=1 -f h264 " +
          part + " 2>&1 && mv -f " + part + " " + file);
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    c.bytes = ss.str();
    c.units = vx::h264_units::SplitAtDelimiters(c.bytes);
    return c;
  }();
  return clip;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VX_NEED_ORACLE(TheClip().units.size() == 2000, "ffmpeg cannot make an H.264 clip here");
    disks.SetSettings("D", false);
    host.recorder = &recorder;
    device.av_format.video_fourcc = vx::MakeFourCC('H', '2', '6', '4');
    device.av_format.width = 176;
    device.av_format.height = 144;
    device.av_format.frame_rate = 10;
    device.Channel(0).tree_item = 77;
    devices::ChannelRequest login_only;
    login_only.operation = -1;
    device.PostChannelRequest(login_only);
    device.StartConnect(u"u", u"p");
    ASSERT_TRUE(Eventually([&] { return device.LoggedIn() && !device.ConnectThreadRunning(); }));
  }
  void TearDown() override { device.Close(); }

  // Frames [from, to) of the clip at 100 ms each, the clock following the stream.
  void Feed(std::size_t from, std::size_t to, vx::u16 width = 176, vx::u16 height = 144) {
    const Clip& clip = TheClip();
    for (std::size_t i = from; i < to; ++i) {
      const auto& u = clip.units[i];
      clock.Set(vx::u32(i * 100));
      vx::FrameHead head{};
      head.timestamp = vx::u32(i * 100);
      head.video_length = vx::u32(u.end - u.begin);
      head.width = width;
      head.height = height;
      head.key_frame = u.key;
      std::vector<vx::u8> data(clip.bytes.begin() + u.begin, clip.bytes.begin() + u.end);
      std::vector<vx::u8> packet;
      for (vx::u32 at = 0, index = 0; at < data.size(); at += vx::kFragmentSize, ++index) {
        const vx::u32 n = std::min<vx::u32>(vx::kFragmentSize, vx::u32(data.size() - at));
        vx::StreamPacketHeader h{};
        h.first_fragment = index == 0;
        h.fragment_index = index;
        h.data_length = vx::u16(n);
        h.frame = head;
        packet.assign(reinterpret_cast<vx::u8*>(&h), reinterpret_cast<vx::u8*>(&h) + sizeof h);
        packet.insert(packet.end(), data.begin() + at, data.begin() + at + n);
        if (through_device)
          device.InputChannelPacket(packet.data(), int(packet.size()), device.Channel(0));
        else
          recorder.InputPacket(device, packet.data(), vx::u32(packet.size()));
      }
      // The pre-alarm writer catches up before the next frame, as a disk outruns a stream.
      if (CPrerecordBuffer* b = recorder.Buffer(device, 0)) {
        ASSERT_TRUE(Eventually([&] { return !b->WriterRunning(); }));
      }
    }
  }
  std::string Folder() { return fx.Root('D') + "/2026-12-15/dev/CH_01/record"; }
  std::vector<RecordIndexEntry> Entries() {
    recorder.WaitForClosedFiles();
    std::vector<RecordIndexEntry> out;
    ReadIndexEntries(Folder(), [&](const RecordIndexEntry& e) { out.push_back(e); });
    return out;
  }
  std::string Probe(const std::string& args, const std::string& file) {
    return vx::testing::CommandValue("ffprobe -v error " + args + " " + file + " 2>&1");
  }
  int Start(bool manual, bool alarm = false, bool schedule = false) {
    device.Channel(0).pending = {manual, schedule, alarm};
    return recorder.StartRecord(device, 0);
  }
  std::vector<vx::testing::PostedMessage> Posted(vx::u32 message) {
    std::vector<vx::testing::PostedMessage> out;
    for (const auto& m : host.main.poster().Messages())
      if (m.message == message) out.push_back(m);
    return out;
  }

  DiskFixture fx;
  vx::VirtualClock clock;
  RecordingHost host{clock};
  RecordDisks disks{{}, [this] {
                      return vx::LocalTimeFromUnix(vx::UnixFromLocalTime(Day(2026, 12, 15)) +
                                                   clock.Now() / 1000);
                    }};
  LocalRecorder recorder{host, disks};
  TestDevice device{host};
  bool through_device = false;  // Feed goes through the device's fan-out
};

// framemd5's size and checksum columns of frames [from, to) of the clip.
std::string ClipHashes(std::size_t from, std::size_t to) {
  const Clip& clip = TheClip();
  vx::testing::TempFolder dir;
  std::ofstream out(dir.File("part.264"), std::ios::binary);
  out << clip.bytes.substr(clip.units[from].begin, clip.units[to - 1].end - clip.units[from].begin);
  out.close();
  return vx::testing::CommandOutput("ffmpeg -v error -i " + dir.File("part.264") +
                                    " -c copy -f framemd5 - 2>&1 | grep -v '^#' | cut -d, -f5,6");
}

struct CountingSink {
  int packets = 0;
  bool first_is_key_start = false;
  static void Packet(devices::DeviceId, const vx::u8* packet, int, std::uintptr_t user) {
    auto* self = reinterpret_cast<CountingSink*>(user);
    const auto* h = reinterpret_cast<const vx::StreamPacketHeader*>(packet);
    if (self->packets++ == 0) self->first_is_key_start = h->first_fragment && h->frame.key_frame;
  }
};

TEST_F(RecorderTest, TimeCutsGiveMinuteFilesThatFfmpegJoinsToTheSource) {
  recorder.SetSettings({0, 60, 1, 120, true, 10});
  ASSERT_EQ(Start(true), 0);
  EXPECT_TRUE(device.Channel(0).recording);
  EXPECT_TRUE(device.IsChannelOpen(0));  // opened for the record display alone
  // The first file is closed before the second cut, so a file after it is written by the
  // first file's writer again.
  Feed(0, 700);
  recorder.WaitForClosedFiles();
  Feed(700, 2000);
  recorder.StopChannelRecord(device, 0);
  EXPECT_FALSE(device.IsChannelOpen(0));

  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 4u);
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RecordIndexEntry& e = entries[i];
    const std::string file = Folder() + "/" + e.file_name;
    EXPECT_EQ(e.first_timestamp, 60000u * i);
    EXPECT_EQ(e.duration, i < 3 ? 59900u : 19900u);
    EXPECT_EQ(e.kind_mask, kKindManual);
    EXPECT_EQ(e.start.wMinute, i);
    EXPECT_EQ(std::string(e.device_name), "dev");
    EXPECT_EQ(Probe("-select_streams v -show_frames -read_intervals %+#1 -show_entries "
                    "frame=key_frame -of csv=p=0", file + " | head -1 | cut -d, -f1"),
              "1");
    const std::string hashes =
        vx::testing::CommandOutput("ffmpeg -v error -i " + file + " -c copy -f framemd5 - 2>&1 | "
                                   "grep -v '^#' | cut -d, -f5,6");
    joined += hashes;
  }
  vx::testing::TempFolder dir;
  std::ofstream(dir.File("src.264"), std::ios::binary) << TheClip().bytes;
  const std::string source = vx::testing::CommandOutput(
      "ffmpeg -v error -i " + dir.File("src.264") + " -c copy -f framemd5 - 2>&1 | grep -v '^#' | cut -d, -f5,6");
  EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 2000);
  EXPECT_EQ(joined, source);
}

TEST_F(RecorderTest, SizeModeCutsAtAMegabyteAndAPictureSizeChangeAtTheNextKeyFrame) {
  recorder.SetSettings({1, 60, 1, 120, true, 0});
  ASSERT_EQ(Start(true), 0);
  Feed(0, 2000);
  recorder.StopChannelRecord(device, 0);
  auto entries = Entries();
  ASSERT_GE(entries.size(), 2u);
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    EXPECT_GE(entries[i].byte_count, 1u << 20);
    EXPECT_LT(entries[i].byte_count, (1u << 20) + 200000);
  }

  std::filesystem::remove_all(Folder());
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  ASSERT_EQ(Start(true), 0);
  Feed(0, 102);
  device.av_format.width = 160;
  Feed(102, 200, 160, 144);
  recorder.StopChannelRecord(device, 0);
  entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].first_timestamp, 12000u);  // the key frame after 10.2 s
}

TEST_F(RecorderTest, AlarmRecordingEndsAfterItsTimeUnlessAnotherReasonHoldsIt) {
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  recorder.SetAlarmStart(device, 0);
  ASSERT_EQ(Start(false, true), 0);
  Feed(0, 1500);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first_timestamp, 0u);
  EXPECT_EQ(entries[0].duration, 119900u);  // the frame at 120 s is the first not written
  EXPECT_EQ(entries[0].kind_mask, kKindAlarm);
  EXPECT_EQ(Posted(kMsgAlarmRecordOver).size(), 1u);
  EXPECT_FALSE(Posted(devices::kMsgTreeState).empty());
  EXPECT_FALSE(device.Channel(0).current.alarm);
  recorder.StopChannelRecord(device, 0);
  std::filesystem::remove_all(Folder());

  // Manual as well: the file goes on; a second alarm restarts the time.
  clock.Set(0);
  recorder.SetAlarmStart(device, 0);
  ASSERT_EQ(Start(true, true), 0);
  Feed(0, 600);
  recorder.SetAlarmStart(device, 0);  // at 60 s
  Feed(600, 2000);
  EXPECT_EQ(Posted(kMsgAlarmRecordOver).size(), 2u);
  recorder.StopChannelRecord(device, 0);
  entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].duration, 199900u);
  EXPECT_EQ(entries[0].kind_mask, kKindAlarm | kKindManual);
}

TEST_F(RecorderTest, PreAlarmSecondsStartTheFileEarlyAtAKeyFrame) {
  recorder.SetSettings({2, 60, 1, 120, true, 10});
  Feed(0, 301);  // 30 s while nothing records
  ASSERT_EQ(Start(false, true), 0);
  recorder.SetAlarmStart(device, 0);
  Feed(301, 600);
  recorder.StopChannelRecord(device, 0);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_GE(entries[0].first_timestamp, 16000u);
  EXPECT_LE(entries[0].first_timestamp, 20000u);
  EXPECT_EQ(entries[0].first_timestamp % 4000, 0u);
  EXPECT_EQ(entries[0].duration, 59900u - entries[0].first_timestamp);
  std::filesystem::remove_all(Folder());

  // Window 0: the first live key frame begins the file.
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  Feed(600, 610);
  ASSERT_EQ(Start(true), 0);
  Feed(610, 700);
  recorder.StopChannelRecord(device, 0);
  entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first_timestamp, 64000u);
}

TEST_F(RecorderTest, StopWithoutPacketsWritesAnEmptyEntry) {
  recorder.SetSettings({0, 60, 1, 120, true, 10});
  ASSERT_EQ(Start(true), 0);
  recorder.StopChannelRecord(device, 0);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first_timestamp, 0xFFFFFFFFu);
  EXPECT_EQ(entries[0].byte_count, 0u);
  EXPECT_EQ(entries[0].duration, 0u);
}

TEST_F(RecorderTest, NoRoomFailsTheStartAndLeavesTheReasonsPending) {
  fx.SetFree('D', 150);
  recorder.SetSettings({0, 60, 1, 120, true, 10});
  EXPECT_EQ(Start(true), -1);
  EXPECT_FALSE(device.Channel(0).recording);
  EXPECT_TRUE(device.Channel(0).pending.manual);
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

TEST_F(RecorderTest, ReconnectLeavesAManualRecordingPendingAndTheConnectThreadRestartsIt) {
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  ASSERT_EQ(Start(true), 0);
  Feed(0, 50);
  const std::string first = recorder.CurrentFile(device, 0);
  ASSERT_FALSE(first.empty());
  device.StartReconnect();
  ASSERT_TRUE(Eventually([&] {
    return device.LoggedIn() && !device.ConnectThreadRunning() && device.Channel(0).pending.manual;
  }));
  EXPECT_FALSE(device.Channel(0).recording);
  EXPECT_EQ(Entries().size(), 1u);  // the file before the loss is closed with its entry
  device.StartConnect(u"u", u"p");
  ASSERT_TRUE(Eventually([&] { return !device.ConnectThreadRunning() && device.Channel(0).recording; }));
  EXPECT_TRUE(device.Channel(0).current.manual);
  EXPECT_FALSE(device.Channel(0).pending.manual);
  Feed(50, 100);
  recorder.StopChannelRecord(device, 0);
  EXPECT_EQ(Entries().size(), 2u);
}

// The device's own input path: two sinks and the pre-alarm buffer see every fragment while
// nothing records; the alarm's file then begins 10-14 s early at a key frame and holds the
// clip's frames from there on, byte for byte.
TEST_F(RecorderTest, TheDevicesFanOutFeedsTwoSinksAndAPreAlarmFile) {
  recorder.SetSettings({2, 60, 1, 120, true, 10});
  CountingSink a, b;
  devices::DisplayId ida = 0, idb = 0;
  ASSERT_EQ(device.AddChannelDisplay(0, 0, 1, &CountingSink::Packet, nullptr,
                                     reinterpret_cast<std::uintptr_t>(&a), 0, &ida), 0);
  ASSERT_EQ(device.AddChannelDisplay(0, 0, 1, &CountingSink::Packet, nullptr,
                                     reinterpret_cast<std::uintptr_t>(&b), 0, &idb), 0);
  through_device = true;
  Feed(0, 301);
  ASSERT_EQ(Start(false, true), 0);
  recorder.SetAlarmStart(device, 0);
  Feed(301, 600);
  recorder.StopChannelRecord(device, 0);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  const vx::u32 first = entries[0].first_timestamp;
  EXPECT_GE(first, 16000u);
  EXPECT_LE(first, 20000u);
  EXPECT_EQ(first % 4000, 0u);
  const std::string file = Folder() + "/" + entries[0].file_name;
  const std::string hashes = vx::testing::CommandOutput(
      "ffmpeg -v error -i " + file + " -c copy -f framemd5 - 2>&1 | grep -v '^#' | cut -d, -f5,6");
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), long(600 - first / 100));
  EXPECT_EQ(hashes, ClipHashes(first / 100, 600));
  device.SettleSinks(0);  // the sinks run on the channel's sink thread
  int packets = 0;
  for (std::size_t i = 0; i < 600; ++i) {
    const auto& u = TheClip().units[i];
    packets += int((u.end - u.begin + vx::kFragmentSize - 1) / vx::kFragmentSize);
  }
  EXPECT_EQ(a.packets, packets);  // the clip begins with a key frame: nothing waited
  EXPECT_EQ(b.packets, packets);
  EXPECT_TRUE(a.first_is_key_start);
  EXPECT_EQ(device.RemoveChannelDisplay(0, ida), 0);
  EXPECT_EQ(device.RemoveChannelDisplay(0, idb), 0);
}

// Every frame of the file, read by the engine's reader (which repairs a cut file first).
std::vector<std::string> FramesOf(const std::string& path) {
  std::unique_ptr<vx::CMediaFile> reader(vx::CreateMediaFile(vx::MediaFileKind::kAsf, nullptr));
  const char* names[] = {path.c_str()};
  std::vector<std::string> out;
  if (!reader || reader->Open(names, 1) != 0) return out;
  vx::FrameBlock* block = nullptr;
  while (reader->ReadNextFrame(&block) == 0)
    out.emplace_back(reinterpret_cast<const char*>(block->data), std::size_t(block->head.video_length));
  return out;
}

// The clip's frames from the one at `first` on, as the file should hold them.
void ExpectClipFrames(const std::vector<std::string>& frames, std::size_t first) {
  const Clip& clip = TheClip();
  for (std::size_t i = 0; i < frames.size() && first + i < clip.units.size(); ++i) {
    const auto& u = clip.units[first + i];
    ASSERT_TRUE(frames[i] == clip.bytes.substr(u.begin, u.end - u.begin)) << "frame " << first + i;
  }
}

// Cuts that come while the files before them still wait to be closed: the feed goes on (no cut
// waits for the closer), and each file, closed at last, holds its own minute of the clip and
// its entry.
TEST_F(RecorderTest, CutsWhileEarlierFilesWaitToBeClosedKeepEveryFrameInItsOwnFile) {
  recorder.SetSettings({0, 60, 1, 120, true, 10});
  ASSERT_EQ(Start(true), 0);
  recorder.HoldClosesForTesting(true);
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    Feed(0, 2000);
    fed = true;
  });
  const bool done = vx::testing::WaitUntil([&] { return fed.load(); }, 120000);
  recorder.HoldClosesForTesting(false);
  feeder.join();
  ASSERT_TRUE(done) << "a cut waited for the closer";
  recorder.StopChannelRecord(device, 0);

  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "file " << i);
    const RecordIndexEntry& e = entries[i];
    EXPECT_EQ(e.first_timestamp, 60000u * i);
    EXPECT_EQ(e.duration, i < 3 ? 59900u : 19900u);
    const auto frames = FramesOf(Folder() + "/" + e.file_name);
    EXPECT_EQ(frames.size(), i < 3 ? 600u : 200u);
    ExpectClipFrames(frames, 600 * i);
  }
}

// Run by the test below in a process of its own: records onto the disk it is given and is
// killed in the middle of the file. Disabled: only its parent runs it.
TEST_F(RecorderTest, DISABLED_KilledMidFileChild) {
  const char* disk = std::getenv("VX_RECORDER_KILL_DISK");
  ASSERT_NE(disk, nullptr) << "run by AKilledRecordingIsListedAndPlays";
  std::ofstream(fx.home.File(vx::kRecordDiskMapFile)) << "[Disks]\nD=" << disk << "\n";
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  ASSERT_EQ(Start(true), 0);
  Feed(0, 249);
  ::kill(::getpid(), SIGKILL);
}

// kill -9 in the middle of a file: local search lists it by the entry written while it grew,
// and it plays, frame for frame the clip's, up to what the disk held.
TEST_F(RecorderTest, AKilledRecordingIsListedAndPlays) {
  const std::string out = vx::testing::CommandOutput(
      "VX_RECORDER_KILL_DISK=" + fx.d.Path() + " ASAN_OPTIONS=detect_leaks=0 /proc/" +
      std::to_string(::getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=RecorderTest.DISABLED_KilledMidFileChild 2>&1");
  ASSERT_NE(out.find("[ RUN      ] RecorderTest.DISABLED_KilledMidFileChild"), std::string::npos) << out;
  ASSERT_EQ(out.find("[       OK ]"), std::string::npos) << out;  // it died inside
  ASSERT_EQ(out.find("Failure"), std::string::npos) << out;
  std::vector<vx::RecordFileEntry> found;
  FindLocalFiles('D', u"dev", 0, {2026, 12, 15, 0, 0, 23, 59, 0}, false, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GE(found[0].duration, 20000u);  // as of its last update, at most 5 s before the kill
  EXPECT_LE(found[0].duration, 24800u);
  const std::vector<std::string> frames = FramesOf(found[0].name);
  EXPECT_GE(frames.size(), 240u);
  EXPECT_LE(frames.size(), 249u);
  ExpectClipFrames(frames, 0);
}

// Run by the test below inside a user and mount namespace of its own (unshare): disk D is a
// tmpfs of 1 MiB that fills while a channel records. Disabled: only its parent runs it.
TEST_F(RecorderTest, DISABLED_FullDiskChild) {
  ASSERT_NE(std::getenv("VX_RECORDER_FULL_DISK"), nullptr) << "run by AFullDiskStopsTheFile...";
  ASSERT_TRUE(vx::testing::MountTmpfs(fx.d.Path(), 1 << 20));
  const std::string filler = fx.d.Path() + "/filler";
  std::ofstream(filler) << std::string(600 << 10, 'f');
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  ASSERT_EQ(Start(true), 0);
  Feed(0, 700);  // the disk fills on the way
  recorder.WaitForClosedFiles();
  auto events = host.LoggedEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), devices::kEventRecycleFailed), 1);
  std::vector<RecordIndexEntry> stopped;
  for (const RecordIndexEntry& e : Entries())
    if (e.byte_count != 0) stopped.push_back(e);
  ASSERT_EQ(stopped.size(), 1u);
  const std::string first = Folder() + "/" + *EntryFileName(stopped[0]);

  // The stopped file: its header and index tell what it holds; no reader repairs it.
  std::ifstream in(first, std::ios::binary);
  const std::string closed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> frames = FramesOf(first);
  ASSERT_GT(frames.size(), 100u);
  ASSERT_LT(frames.size(), 600u);
  ExpectClipFrames(frames, 0);
  std::ifstream again(first, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()) == closed);
  EXPECT_EQ(stopped[0].duration, (frames.size() - 1) * 100);
  std::size_t bytes = 0;
  for (const std::string& f : frames) bytes += f.size();
  EXPECT_EQ(stopped[0].byte_count, bytes);
  EXPECT_EQ(Probe("-count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0", first),
            std::to_string(frames.size()));
  const std::string seconds = Probe("-show_entries format=duration -of csv=p=0", first);
  EXPECT_NEAR(std::stod(seconds) * 1000, double(stopped[0].duration), 1.0) << seconds;

  // Room again: the recording goes on in a new file from a key frame, and nothing is reported.
  std::filesystem::remove(filler);
  Feed(700, 1000);
  recorder.StopChannelRecord(device, 0);
  std::vector<RecordIndexEntry> all;
  for (const RecordIndexEntry& e : Entries())
    if (e.byte_count != 0) all.push_back(e);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].duration, stopped[0].duration);
  const std::size_t resumed = all[1].first_timestamp / 100;
  EXPECT_GE(resumed, 700u);
  EXPECT_LE(resumed, 760u);  // within the retry time and the next key frame
  EXPECT_TRUE(TheClip().units[resumed].key);
  const std::vector<std::string> later = FramesOf(Folder() + "/" + *EntryFileName(all[1]));
  EXPECT_EQ(later.size(), 1000 - resumed);
  ExpectClipFrames(later, resumed);
  events = host.LoggedEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), devices::kEventRecycleFailed), 1);
}

TEST_F(RecorderTest, AFullDiskStopsTheFileCleanlyReportsOnceAndResumesInANewFile) {
  int status = 0;
  vx::testing::CommandOutput("unshare -Urm true 2>&1", &status);
  VX_NEED_ORACLE(status == 0, "unshare with user and mount namespaces is needed");
  // The program by its name: the new user may not follow /proc/<pid>/exe.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string out = vx::testing::CommandOutput(
      "VX_RECORDER_FULL_DISK=1 ASAN_OPTIONS=detect_leaks=0 unshare -Urm " + self +
          " --gtest_also_run_disabled_tests --gtest_filter=RecorderTest.DISABLED_FullDiskChild 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace recording
