// Real recordings on temporary record disks: a scripted device's channel fed with fragments of an
// H.264 clip that Debian's ffmpeg made, on the virtual clock; the files checked with ffprobe and
// ffmpeg.
#include "recording/local_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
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
      if (CPrerecordBuffer* b = recorder.Buffer(device, 0))
        ASSERT_TRUE(Eventually([&] { return !b->WriterRunning(); }));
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
  Feed(0, 2000);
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

}  // namespace
}  // namespace recording
