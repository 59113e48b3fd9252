// A recording cut, once warm, takes nothing from the heap on the thread that feeds the channel,
// also when it comes while the channel's previous file still waits to be closed; every byte fed
// still reaches a file. Counted by replacing the allocator of this test program, on the feeding
// thread only (the closer's allocations are its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <vector>

#include "counted_new.h"
#include "recording/local_recorder.h"
#include "recording/record_index.h"
#include "recording_fixture.h"
#include "test_device.h"
#include "vx/fourcc.h"

namespace {
std::atomic<long> g_allocations{0};
thread_local bool t_counting = false;
}  // namespace

void vx::testing::OnNew(std::size_t) {
  if (t_counting) g_allocations.fetch_add(1);
}

namespace recording {
namespace {

using devices::testing::RecordingHost;
using devices::testing::TestDevice;
using testing::Day;
using testing::DiskFixture;
using vx::u32;

constexpr u32 kFrameBytes = 20000;  // 25 a second, a key frame every second
constexpr u32 kKeyEvery = 25;
constexpr u32 kCutEvery = 75;  // the first key frame past 1 MB

TEST(RecordCut, AWarmCutAllocatesNothingEvenWhileTheLastCloseWaits) {
  // The fixture's disks, with hooks that allocate nothing themselves: plenty of room, the
  // day's start reckoned once.
  DiskFixture fx;
  vx::SetRecordDriveSpaceHookForTesting(
      [](char, const std::string&, vx::u64& free, vx::u64& total) {
        free = 10000ull << 20;
        total = 1ull << 40;
        return true;
      });
  vx::VirtualClock clock;
  RecordingHost host{clock};
  const std::time_t day = vx::UnixFromLocalTime(Day(2026, 12, 15));
  RecordDisks disks{{}, [&clock, day] { return vx::LocalTimeFromUnix(day + clock.Now() / 1000); }};
  disks.SetSettings("D", false);
  LocalRecorder recorder{host, disks};
  recorder.SetSettings({1, 60, 1, 120, true, 0});  // cut at 1 MB, no pre-alarm buffer
  host.recorder = &recorder;
  // A name longer than a string keeps in itself: its copies at a cut would allocate.
  TestDevice device{host, false, u"entrance camera north"};
  device.av_format.video_fourcc = vx::MakeFourCC('H', '2', '6', '4');
  device.av_format.width = 704;
  device.av_format.height = 576;
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  device.Channel(0).pending.manual = true;
  ASSERT_EQ(recorder.StartRecord(device, 0), 0);

  // One key-frame interval's fragments, their times set as they go in; made before counting.
  std::vector<std::vector<vx::u8>> gop[kKeyEvery];
  for (u32 f = 0; f < kKeyEvery; ++f)
    for (u32 at = 0, index = 0; at < kFrameBytes; at += vx::kFragmentSize, ++index) {
      const u32 n = std::min<u32>(vx::kFragmentSize, kFrameBytes - at);
      std::vector<vx::u8> p(sizeof(vx::StreamPacketHeader) + n, vx::u8(f + index));
      vx::StreamPacketHeader h{};
      h.first_fragment = at == 0;
      h.data_length = vx::u16(n);
      h.fragment_index = index;
      h.frame.video_length = kFrameBytes;
      h.frame.width = 704;
      h.frame.height = 576;
      h.frame.key_frame = f == 0;
      std::memcpy(p.data(), &h, sizeof h);
      gop[f].push_back(std::move(p));
    }
  u32 frame = 0;
  auto feed = [&](u32 frames) {
    for (u32 end = frame + frames; frame < end; ++frame) {
      clock.Set(frame * 40);
      for (auto& p : gop[frame % kKeyEvery]) {
        reinterpret_cast<vx::StreamPacketHeader*>(p.data())->frame.timestamp = frame * 40;
        recorder.InputPacket(device, p.data(), u32(p.size()));
      }
    }
  };

  // Warm: three cuts, each file closed before the next cut.
  feed(1);
  for (int cut = 0; cut < 3; ++cut) {
    feed(kCutEvery);
    recorder.WaitForClosedFiles();
  }
  // Two more with the closer held: the second comes while the first one's file still waits.
  recorder.HoldClosesForTesting(true);
  g_allocations = 0;
  t_counting = true;
  feed(2 * kCutEvery);
  t_counting = false;
  recorder.HoldClosesForTesting(false);
  EXPECT_EQ(g_allocations.load(), 0);

  recorder.StopChannelRecord(device, 0);
  recorder.WaitForClosedFiles();
  std::vector<RecordIndexEntry> entries;
  ReadIndexEntries(fx.Root('D') + "/2026-12-15/entrance camera north/CH_01/record",
                   [&](const RecordIndexEntry& e) { entries.push_back(e); });
  ASSERT_EQ(entries.size(), 6u);
  vx::u64 bytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].first_timestamp, i * kCutEvery * 40) << "file " << i;
    bytes += entries[i].byte_count;
  }
  EXPECT_EQ(bytes, vx::u64(frame) * kFrameBytes);
}

}  // namespace
}  // namespace recording
