// A channel's consumers over a scripted device and the real player: windows sharing a player,
// sinks starting at key frames, the record display, stalls, stored pictures, the time text.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "h264_feeder.h"
#include "eventually.h"
#include "recording_presenter.h"
#include "test_device.h"
#include "vx/event.h"
#include "vx/fourcc.h"

namespace devices {
namespace {

using testing::CountingRecorder;
using testing::FeederFrame;
using testing::RecordingHost;
using testing::TestDevice;
using vx::testing::RecordingPresenter;
using vx::testing::RecordingWindow;

// Ten seconds unless a test says otherwise.
template <typename F>
bool Eventually(F done, int ms = 10000) {
  return vx::testing::Eventually(done, ms);
}

// What a sink saw: each packet's first-fragment and key flags, in order.
struct SinkLog {
  std::mutex mutex;
  std::vector<std::pair<bool, bool>> packets;
  static void Sink(DeviceId, const vx::u8* packet, int length, std::uintptr_t user) {
    auto* self = reinterpret_cast<SinkLog*>(user);
    const auto* h = reinterpret_cast<const VEXANET_PACKETHEADER*>(packet);
    EXPECT_EQ(std::size_t(length), sizeof *h + h->data_length);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->packets.emplace_back(h->first_fragment != 0, h->frame.key_frame != 0);
  }
};

class FanoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frames = testing::H264Frames();
    ASSERT_EQ(frames.size(), 50u);
    ASSERT_TRUE(frames[0].key && frames[25].key && !frames[1].key);
    ASSERT_EQ(device.Login(u"u", u"p"), 0);
  }
  void Feed(std::size_t from, std::size_t to, int channel = 0) {
    for (std::size_t f = from; f < to; ++f)
      for (const auto& p : frames[f].packets)
        device.InputChannelPacket(p.data(), 0, device.Channel(channel));
  }
  int AddWindow(RecordingWindow& w, DisplayId* id, int channel = 0) {
    return device.AddChannelDisplay(channel, 0, 0, nullptr, nullptr, 0, w.id(), id);
  }
  int AddSink(SinkLog* log, DisplayId* id, int channel = 0) {
    return device.AddChannelDisplay(channel, 0, 1, log ? &SinkLog::Sink : nullptr, nullptr,
                                    reinterpret_cast<std::uintptr_t>(log), 0, id);
  }
  int Closes(int channel) {
    int n = 0;
    for (const auto& c : device.Calls()) n += c == "CloseChannel " + std::to_string(channel);
    return n;
  }

  std::vector<FeederFrame> frames;
  vx::VirtualClock clock;
  RecordingHost host{clock};
  TestDevice device{host};
  std::shared_ptr<RecordingPresenter> presenter_a = std::make_shared<RecordingPresenter>();
  std::shared_ptr<RecordingPresenter> presenter_b = std::make_shared<RecordingPresenter>();
  RecordingWindow pane_a{presenter_a}, pane_b{presenter_b};
};

TEST_F(FanoutTest, TwoWindowsShareOnePlayerAndTheLastRemovalClosesTheChannel) {
  DisplayId a = 0, b = 0;
  ASSERT_EQ(AddWindow(pane_a, &a), 0);
  VEXAPLAYER_HANDLE player = device.Channel(0).player.load();
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(AddWindow(pane_b, &b), 0);
  EXPECT_EQ(device.Channel(0).player.load(), player);
  EXPECT_EQ(device.Channel(0).window_displays, 2);
  Feed(0, 25);
  ASSERT_TRUE(Eventually([&] {
    return presenter_a->PresentCount() > 0 && presenter_b->PresentCount() > 0;
  }));
  EXPECT_EQ(presenter_a->LastFrame().width, 352);

  ASSERT_EQ(device.RemoveChannelDisplay(0, a), 0);
  EXPECT_EQ(device.Channel(0).player.load(), player);
  EXPECT_EQ(device.IsChannelOpen(0), 1);
  const int shown_a = presenter_a->PresentCount(), shown_b = presenter_b->PresentCount();
  Feed(25, 50);
  ASSERT_TRUE(Eventually([&] { return presenter_b->PresentCount() > shown_b + 5; }));
  EXPECT_EQ(presenter_a->PresentCount(), shown_a);

  ASSERT_EQ(device.RemoveChannelDisplay(0, b), 0);
  EXPECT_EQ(device.Channel(0).player.load(), nullptr);
  EXPECT_EQ(device.IsChannelOpen(0), 0);
  EXPECT_EQ(Closes(0), 1);
  EXPECT_EQ(device.RemoveChannelDisplay(0, b), -1);  // gone already
  const auto events = host.LoggedEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), kEventChannelOpened), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), kEventDisplayRemoved), 2);
}

// What a pane was given to show: one count a video frame its player took (not a fragment, not
// a frame before the first key frame or without a player), and when the last came. Once input
// stops, the player presents all but its newest frame, which it holds until another follows.
TEST_F(FanoutTest, APanesPlayerInputCountsEachVideoFrameItTookOnce) {
  ASSERT_GT(frames[0].packets.size(), 1u);
  SinkLog sink;
  DisplayId window = 0, record = 0;
  ASSERT_EQ(AddSink(&sink, &record), 0);
  clock.Set(1000);
  Feed(0, 3);  // no player yet: nothing was given to show
  EXPECT_EQ(device.PlayerInputOf(0).frames, 0u);
  ASSERT_EQ(AddWindow(pane_a, &window), 0);
  Feed(1, 3);  // the new player waits for a key frame
  EXPECT_EQ(device.PlayerInputOf(0).frames, 0u);
  clock.Set(5000);
  Feed(0, 25);
  EXPECT_EQ(device.PlayerInputOf(0).frames, 25u);
  EXPECT_EQ(device.PlayerInputOf(0).last_tick, 5000u);
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() == 24; }));
  clock.Set(5040);
  Feed(25, 26);
  EXPECT_TRUE(Eventually([&] { return presenter_a->PresentCount() == 25; }));
  // The frame path alike; a frame of sound alone is nothing to show.
  VEXANET_FRAMEHEAD head{};
  head.timestamp = 9000;
  head.video_length = int32_t(frames[26].data.size());
  head.width = 352;
  head.height = 288;
  clock.Set(6000);
  device.InputChannelFrame(0, &head, frames[26].data.data(), 0, device.Channel(0));
  head.video_length = 0;
  head.audio_length = 4;
  clock.Set(6040);
  device.InputChannelFrame(0, &head, frames[27].data.data(), 0, device.Channel(0));
  EXPECT_EQ(device.PlayerInputOf(0).frames, 27u);
  EXPECT_EQ(device.PlayerInputOf(0).last_tick, 6000u);
  EXPECT_EQ(device.PlayerInputOf(-1).frames, 0u);
  EXPECT_EQ(device.PlayerInputOf(kMaxChannels).frames, 0u);
  // The sink goes before its log: its removal waits for the sink thread.
  ASSERT_EQ(device.RemoveChannelDisplay(0, window), 0);
  ASSERT_EQ(device.RemoveChannelDisplay(0, record), 0);
}

TEST_F(FanoutTest, AWindowWithoutAWindowIdIsRefused) {
  EXPECT_EQ(device.AddChannelDisplay(0, 0, 0, nullptr, nullptr, 0, 0, nullptr), -1);
  EXPECT_TRUE(device.Channel(0).displays.empty());
  EXPECT_EQ(device.Channel(0).player.load(), nullptr);
}

TEST_F(FanoutTest, ASinkAddedMidGroupStartsAtTheNextKeyFrame) {
  SinkLog first, second;
  DisplayId one = 0, two = 0;
  ASSERT_EQ(AddSink(&first, &one), 0);
  Feed(1, 3);  // joined mid-group: nothing until a key frame
  device.SettleSinks(0);
  EXPECT_TRUE(first.packets.empty());
  Feed(0, 10);
  ASSERT_EQ(AddSink(&second, &two), 0);
  Feed(10, 30);
  device.SettleSinks(0);
  std::size_t expected = 0;
  for (std::size_t f = 0; f < 30; ++f) expected += frames[f].packets.size();
  EXPECT_EQ(first.packets.size(), expected);
  ASSERT_FALSE(second.packets.empty());
  EXPECT_EQ(second.packets.front(), std::make_pair(true, true));  // frame 25's first fragment
  std::size_t from25 = 0;
  for (std::size_t f = 25; f < 30; ++f) from25 += frames[f].packets.size();
  EXPECT_EQ(second.packets.size(), from25);
  // A packet path without a player: no window was added.
  EXPECT_EQ(device.Channel(0).player.load(), nullptr);
}

TEST_F(FanoutTest, ARecordDisplayAloneKeepsTheChannelOpenAndWritesEachPacketOnce) {
  CountingRecorder recorder;
  host.recorder = &recorder;
  DisplayId rec1 = 0, rec2 = 0, window = 0;
  ASSERT_EQ(AddSink(nullptr, &rec1), 0);
  ASSERT_EQ(AddSink(nullptr, &rec2), 0);
  ASSERT_EQ(AddWindow(pane_a, &window), 0);
  ASSERT_EQ(device.RemoveChannelDisplay(0, window), 0);
  EXPECT_EQ(device.IsChannelOpen(0), 1);
  EXPECT_EQ(device.Channel(0).player.load(), nullptr);
  Feed(0, 2);
  const int packets = int(frames[0].packets.size() + frames[1].packets.size());
  EXPECT_EQ(recorder.written, 0);  // not recording
  EXPECT_EQ(recorder.prerecorded, packets);
  device.Channel(0).recording = true;
  Feed(0, 2);
  EXPECT_EQ(recorder.written, packets);  // once per packet, not per record display
  ASSERT_EQ(device.RemoveChannelDisplay(0, rec1), 0);
  EXPECT_EQ(recorder.freed, 0);
  ASSERT_EQ(device.RemoveChannelDisplay(0, rec2), 0);
  EXPECT_EQ(device.IsChannelOpen(0), 0);
  EXPECT_EQ(recorder.freed, 1);
  host.recorder = nullptr;
}

// Whole frames (the camera family's path): the player shows them, a frame sink gets them from a
// key frame on with the extra value, the recorder once per frame.
struct FrameLog {
  std::mutex mutex;
  std::vector<std::pair<bool, std::uintptr_t>> frames;  // key, extra
  static void Sink(DeviceId, int, const VEXANET_FRAMEHEAD* head, const vx::u8*,
                   std::uintptr_t extra, std::uintptr_t user) {
    auto* self = reinterpret_cast<FrameLog*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->frames.emplace_back(head->key_frame != 0, extra);
  }
};

TEST_F(FanoutTest, TheFramePathFeedsThePlayerFrameSinksAndTheRecorder) {
  CountingRecorder recorder;
  host.recorder = &recorder;
  FrameLog log;
  DisplayId window = 0, sink = 0, record = 0;
  ASSERT_EQ(AddWindow(pane_a, &window), 0);
  ASSERT_EQ(device.AddChannelDisplay(0, 0, 1, nullptr, &FrameLog::Sink,
                                     reinterpret_cast<std::uintptr_t>(&log), 0, &sink),
            0);
  ASSERT_EQ(AddSink(nullptr, &record), 0);
  device.Channel(0).recording = true;
  auto feed = [&](std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f) {
      VEXANET_FRAMEHEAD head{};
      head.timestamp = vx::u32(1000 + f * 40);
      head.video_length = int32_t(frames[f].data.size());
      head.width = 352;
      head.height = 288;
      head.key_frame = frames[f].key ? 1 : 0;
      device.InputChannelFrame(0, &head, frames[f].data.data(), 100 + f, device.Channel(0));
    }
  };
  feed(1, 3);  // before a key frame: nobody takes them
  device.SettleSinks(0);
  EXPECT_TRUE(log.frames.empty());
  EXPECT_EQ(recorder.written_frames, 0);
  feed(0, 30);
  device.SettleSinks(0);
  ASSERT_EQ(log.frames.size(), 30u);
  EXPECT_EQ(log.frames.front(), std::make_pair(true, std::uintptr_t(100)));
  EXPECT_EQ(log.frames.back().second, std::uintptr_t(129));
  EXPECT_EQ(recorder.written_frames, 30);
  EXPECT_EQ(recorder.prerecorded_frames, 32);  // the buffer sees every frame
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > 0; }));
  EXPECT_EQ(presenter_a->LastFrame().width, 352);
  VEXANET_FRAMEHEAD bad{};
  bad.video_length = -1;  // refused before anyone sees it
  device.InputChannelFrame(0, &bad, frames[0].data.data(), 0, device.Channel(0));
  device.SettleSinks(0);
  EXPECT_EQ(log.frames.size(), 30u);
  device.Channel(0).recording = false;
  host.recorder = nullptr;
}

// Sinks are served on the channel's sink thread from one copy of each packet: in the order the
// packets came, packets and frames alike, never on the receive thread.
struct OrderLog {
  std::mutex mutex;
  std::vector<vx::u32> seen;  // the sequence number each packet or frame carried
  std::thread::id thread;
  std::atomic<int> calls{0};
  vx::Event release{vx::Event::Reset::Manual, true};  // cleared: the sink waits in its call
  static void Packet(DeviceId, const vx::u8* packet, int, std::uintptr_t user) {
    const auto* h = reinterpret_cast<const VEXANET_PACKETHEADER*>(packet);
    reinterpret_cast<OrderLog*>(user)->Note(h->frame.timestamp);
  }
  static void Frame(DeviceId, int, const VEXANET_FRAMEHEAD* head, const vx::u8*, std::uintptr_t,
                    std::uintptr_t user) {
    reinterpret_cast<OrderLog*>(user)->Note(head->timestamp);
  }
  void Note(vx::u32 seq) {
    ++calls;
    release.Wait();
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(seq);
    thread = std::this_thread::get_id();
  }
};

class SinkThreadTest : public FanoutTest {
 protected:
  int AddOrder(OrderLog& log, DisplayId* id) {
    return device.AddChannelDisplay(0, 0, 1, &OrderLog::Packet, &OrderLog::Frame,
                                    reinterpret_cast<std::uintptr_t>(&log), 0, id);
  }
  // Packets of frames [from, to) of the clip, each numbered in its frame's time stamp.
  void FeedNumbered(std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f)
      for (const auto& p : frames[f % frames.size()].packets) {
        std::vector<vx::u8> copy = p;
        reinterpret_cast<VEXANET_PACKETHEADER*>(copy.data())->frame.timestamp = next_++;
        device.InputChannelPacket(copy.data(), 0, device.Channel(0));
      }
  }
  void FeedFrame(std::size_t f) {
    VEXANET_FRAMEHEAD head{};
    head.timestamp = next_++;
    head.video_length = int32_t(frames[f].data.size());
    head.key_frame = frames[f].key ? 1 : 0;
    device.InputChannelFrame(0, &head, frames[f].data.data(), 0, device.Channel(0));
  }
  vx::u32 next_ = 0;
};

TEST_F(SinkThreadTest, PacketsAndFramesReachTheSinksInOrderOffTheReceiveThread) {
  OrderLog a, b;
  DisplayId ia = 0, ib = 0;
  ASSERT_EQ(AddOrder(a, &ia), 0);
  ASSERT_EQ(AddOrder(b, &ib), 0);
  for (std::size_t f = 0; f < 30; ++f) {
    if (f % 3 == 2)
      FeedFrame(f);
    else
      FeedNumbered(f, f + 1);
  }
  device.SettleSinks(0);
  std::vector<vx::u32> all(next_);
  for (vx::u32 i = 0; i < next_; ++i) all[i] = i;
  EXPECT_EQ(a.seen, all);
  EXPECT_EQ(b.seen, all);
  EXPECT_NE(a.thread, std::this_thread::get_id());
}

// A sink that stops in its call holds neither the receive thread nor the other sinks' order:
// the receive thread goes on, leaves packets out once the sink thread holds its bound, and the
// sinks start again at a key frame with nothing between.
TEST_F(SinkThreadTest, AStalledSinkCostsTheReceiveThreadNothingAndResumesAtAKeyFrame) {
  OrderLog log;
  DisplayId id = 0;
  ASSERT_EQ(AddOrder(log, &id), 0);
  log.release.Reset();
  FeedNumbered(0, 1);
  ASSERT_TRUE(Eventually([&] { return log.calls.load() == 1; }));
  std::vector<vx::u32> keys;  // the sequence number of each key frame's first fragment
  const auto start = std::chrono::steady_clock::now();
  std::size_t fed_bytes = 0;
  for (std::size_t f = 1; fed_bytes < 2 * kSinkQueueBytes; ++f) {
    if (frames[f % frames.size()].key) keys.push_back(next_);
    for (const auto& p : frames[f % frames.size()].packets) fed_bytes += p.size();
    FeedNumbered(f, f + 1);
  }
  // All of it went in while the sink was still in its first call; a receive thread that waited
  // for the sink would hang here (the guard is for that, not a speed).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_LE(device.Channel(0).sink_bytes.load(), kSinkQueueBytes);
  log.release.Set();
  device.SettleSinks(0);
  const vx::u32 fed = next_;
  FeedNumbered(0, 50);  // from a key frame on
  device.SettleSinks(0);
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_GT(log.seen.size(), 1u);
  ASSERT_LT(log.seen.size(), std::size_t(next_));  // some were left out
  // Runs of packets without a gap; each run after the first starts at a key frame's first
  // fragment.
  keys.push_back(fed);
  std::size_t runs = 1;
  for (std::size_t i = 1; i < log.seen.size(); ++i) {
    if (log.seen[i] == log.seen[i - 1] + 1) continue;
    ++runs;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), log.seen[i]), 1) << log.seen[i];
  }
  EXPECT_GE(runs, 2u);
  EXPECT_EQ(log.seen.back(), next_ - 1);
  // The first run: the call that stalled and what the sink thread held, bounded by count too
  // (these packets are small: their bytes alone would have let more in).
  std::size_t first_run = 1;
  while (first_run < log.seen.size() && log.seen[first_run] == log.seen[first_run - 1] + 1)
    ++first_run;
  EXPECT_LE(first_run, kSinkQueueItems + 1);
  EXPECT_GT(kSinkQueueBytes / kSinkQueueItems, 1400u);
}

// Removing a sink or closing the device while packets wait: a call in progress finishes first,
// and none comes after, whatever was still queued.
TEST_F(SinkThreadTest, NoSinkCallAfterItsRemovalOrTheDevicesCloseWhilePacketsWait) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "remove");
    OrderLog log;
    DisplayId id = 0;
    ASSERT_EQ(AddOrder(log, &id), 0);
    log.release.Reset();
    FeedNumbered(0, 20);
    ASSERT_TRUE(Eventually([&] { return log.calls.load() == 1; }));
    std::atomic<bool> returned{false};
    std::thread remover([&] {
      if (close)
        device.Close();
      else
        device.RemoveChannelDisplay(0, id);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());  // waits for the call in progress
    log.release.Set();
    remover.join();
    const int calls = log.calls.load();
    FeedNumbered(20, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kSinkLookMs + 20));
    EXPECT_EQ(log.calls.load(), calls);
    EXPECT_EQ(device.Channel(0).sink_queue, nullptr);
  }
}

TEST_F(FanoutTest, StallIsReportedOnlyAfterMoreThan60000msAcrossTheTickWrap) {
  SinkLog sink;
  DisplayId id = 0;
  EXPECT_FALSE(device.IsStreamStalled(0));  // not in use
  clock.Set(0xFFFFF000u);
  ASSERT_EQ(AddSink(&sink, &id), 0);
  Feed(0, 1);
  clock.Set(0xFFFFF000u + 60000u);  // wrapped
  EXPECT_FALSE(device.IsStreamStalled(0));
  clock.Advance(1);
  EXPECT_TRUE(device.IsStreamStalled(0));
  Feed(1, 2);
  EXPECT_FALSE(device.IsStreamStalled(0));
  ASSERT_EQ(device.RemoveChannelDisplay(0, id), 0);
  clock.Advance(100000);
  EXPECT_FALSE(device.IsStreamStalled(0));
}

TEST_F(FanoutTest, SuspendReleasesThePlayerAndReopenGivesTheWindowsBack) {
  DisplayId a = 0;
  ASSERT_EQ(AddWindow(pane_a, &a), 0);
  Feed(0, 10);
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > 0; }));
  device.SuspendChannel(0);
  EXPECT_EQ(device.Channel(0).player.load(), nullptr);
  EXPECT_EQ(device.IsChannelOpen(0), 0);
  EXPECT_EQ(device.Channel(0).displays.size(), 1u);
  ASSERT_EQ(device.ReopenChannel(0), 0);
  EXPECT_NE(device.Channel(0).player.load(), nullptr);
  EXPECT_EQ(device.Channel(0).window_displays, 1);
  const int shown = presenter_a->PresentCount();
  Feed(10, 20);  // no key frame: the new player waits
  Feed(25, 35);
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > shown; }));
  // Flip goes to the window's player display; other displays have none.
  EXPECT_EQ(device.SetVerticalFlip(0, a, 1), 1);
  EXPECT_EQ(device.GetVerticalFlip(0, a), 1);
  EXPECT_EQ(device.SetHorizontalMirror(0, a + 1000, 1), 0);
  EXPECT_EQ(device.GetHorizontalMirror(0, a), 0);
}

TEST_F(FanoutTest, TheFirstLivePictureDropsTheStoredLastFrame) {
  DisplayId a = 0;
  ASSERT_EQ(AddWindow(pane_a, &a), 0);
  {
    vx::MutexGuard guard(device.Channel(0).picture_lock);
    device.Channel(0).last_frame = std::make_shared<std::vector<vx::u8>>(10, 1);
    device.Channel(0).last_frame_time = 5;
  }
  EXPECT_EQ(device.GetLastFrameTime(0), 5u);
  Feed(0, 5);
  ASSERT_TRUE(Eventually([&] { return device.GetLastFramePicture(0) == nullptr; }));
  EXPECT_EQ(device.GetLastFrameTime(0), 0u);

  // A frame kept from this player (as a reconnect keeps it) outlives the player's own late
  // pictures; the first picture of the player made after the reopen drops it.
  {
    vx::MutexGuard guard(device.Channel(0).picture_lock);
    device.Channel(0).last_frame = std::make_shared<std::vector<vx::u8>>(10, 2);
    device.Channel(0).last_frame_generation = device.Channel(0).player_generation.load();
  }
  const int shown = presenter_a->PresentCount();
  Feed(5, 25);
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > shown; }));
  EXPECT_NE(device.GetLastFramePicture(0), nullptr);
  device.SuspendChannel(0);
  ASSERT_EQ(device.ReopenChannel(0), 0);
  Feed(25, 50);
  EXPECT_TRUE(Eventually([&] { return device.GetLastFramePicture(0) == nullptr; }));
}

TEST_F(FanoutTest, DeviceSnapshotIsSavedByteForByte) {
  const std::string path = ::testing::TempDir() + "fanout_snapshot.jpg";
  host.snapshot_path = path;
  const std::vector<vx::u8> jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  device.SaveDeviceSnapshot(jpeg.data(), jpeg.size(), 2);
  std::ifstream in(path, std::ios::binary);
  std::vector<vx::u8> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, jpeg);
  EXPECT_EQ(device.GetSnapshotPicture(2), nullptr);  // nobody asked for one
  std::remove(path.c_str());
}

TEST(PicturePool, BuffersGoBackToTheFreeListWhenTheLastShareGoes) {
  PicturePool& pool = PicturePool::Instance();
  pool.FreeBuffers();
  const std::size_t in_use = pool.InUseCount();
  Picture kept;
  {
    auto buffer = pool.Alloc();
    ASSERT_NE(buffer, nullptr);
    EXPECT_GE(buffer->capacity(), kPictureCapacity);
    const vx::u8* bytes = buffer->data();
    kept = buffer;
    buffer.reset();
    EXPECT_EQ(pool.InUseCount(), in_use + 1);  // a getter's share keeps it
    kept.reset();
    EXPECT_EQ(pool.FreeCount(), 1u);
    auto again = pool.Alloc();
    EXPECT_EQ(again->data(), bytes);  // the same buffer, reused
    EXPECT_TRUE(again->empty());
  }
  pool.FreeBuffers();
  EXPECT_EQ(pool.FreeCount(), 0u);
  EXPECT_EQ(pool.InUseCount(), in_use);
}

TEST(DrawTimeText, DrawsTheLocalTimeInBlueInEveryCanvasKind) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    int kind, bytes;
    std::vector<vx::u8> blue;
  };
  const Case cases[] = {
      {1, 2, {0x1F, 0x00}}, {2, 2, {0x1F, 0x00}}, {3, 3, {255, 0, 0}}, {4, 4, {255, 0, 0, 0}}};
  // 2009-02-13 23:31:30 UTC
  const std::uintptr_t when = 1234567890;
  int reference_pixels = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int w = 300, h = 40;
    std::vector<vx::u8> pixels(std::size_t(w * h * c.bytes), 0x77);
    VEXA_CANVAS canvas{pixels.data(), w * c.bytes, w, h, c.kind};
    DrawTimeText(&canvas, when, nullptr, 0);
    int blue = 0, changed_outside = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const vx::u8* p = &pixels[std::size_t((y * w + x) * c.bytes)];
        const bool is_blue = std::equal(c.blue.begin(), c.blue.end(), p);
        const bool untouched = std::all_of(p, p + c.bytes, [](vx::u8 b) { return b == 0x77; });
        if (is_blue) ++blue;
        if (!untouched && !is_blue) ++changed_outside;
        if (is_blue && (x < 10 || y < 10 || y >= 24)) ++changed_outside;
      }
    EXPECT_EQ(changed_outside, 0);
    EXPECT_GT(blue, 100);
    if (reference_pixels < 0) reference_pixels = blue;
    EXPECT_EQ(blue, reference_pixels);  // the same text in every kind
  }
  // A different second draws a different picture; a clipped canvas is not overrun.
  std::vector<vx::u8> one(300 * 40 * 4), two(300 * 40 * 4);
  VEXA_CANVAS a{one.data(), 300 * 4, 300, 40, 4}, b{two.data(), 300 * 4, 300, 40, 4};
  DrawTimeText(&a, when, nullptr, 0);
  DrawTimeText(&b, when + 1, nullptr, 0);
  EXPECT_NE(one, two);
  std::vector<vx::u8> small(20 * 12 * 4);
  VEXA_CANVAS tiny{small.data(), 20 * 4, 20, 12, 4};
  DrawTimeText(&tiny, when, nullptr, 0);
}

}  // namespace
}  // namespace devices
