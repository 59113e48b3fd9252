// A warm channel hands its packets to its sinks without taking memory from the heap on the
// receive thread: the sink thread gives every buffer back, and a given-back buffer holds any
// later packet. Counted by replacing the global allocator of this test program; only the
// thread that feeds is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "counted_new.h"
#include "h264_feeder.h"
#include "test_device.h"
#include "vx/event.h"

namespace {
std::atomic<long> g_allocations{0};
thread_local bool t_counted = false;
}  // namespace

void vx::testing::OnNew(std::size_t) {
  if (t_counted) g_allocations.fetch_add(1);
}

namespace devices {
namespace {

// Cleared: the sink waits in its call, so the sink thread gives nothing back.
vx::Event g_sink_free{vx::Event::Reset::Manual, true};
std::atomic<long> g_sink_calls{0};

void Sink(DeviceId, const vx::u8*, int, std::uintptr_t) {
  g_sink_free.Wait();
  ++g_sink_calls;
}

TEST(SinkHandOff, AWarmChannelAllocatesNothingOnTheReceiveThread) {
  const std::vector<testing::FeederFrame> frames = testing::H264Frames();
  ASSERT_EQ(frames.size(), 50u);
  vx::VirtualClock clock;
  testing::RecordingHost host{clock};
  testing::TestDevice device{host};
  ASSERT_EQ(device.Login(u"u", u"p"), 0);
  DisplayId a = 0, b = 0;
  ASSERT_EQ(device.AddChannelDisplay(0, 0, 1, &Sink, nullptr, 0, 0, &a), 0);
  ASSERT_EQ(device.AddChannelDisplay(0, 0, 1, &Sink, nullptr, 0, 0, &b), 0);
  long packets = 0;
  auto feed = [&](std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f)
      for (const auto& p : frames[f].packets) {
        device.InputChannelPacket(p.data(), 0, device.Channel(0));
        ++packets;
      }
  };
  // Warm: a whole pass of the clip held by the sink thread once, the most it holds later.
  g_sink_free.Reset();
  feed(0, frames.size());
  g_sink_free.Set();
  device.SettleSinks(0);
  const long warm_packets = packets;
  // Then the clip again and again, the sink thread keeping up with each pass, in the full and
  // short packets' every order the pool gives back.
  t_counted = true;
  for (int pass = 0; pass < 4; ++pass) {
    feed(0, frames.size());
    t_counted = false;
    device.SettleSinks(0);
    t_counted = true;
  }
  t_counted = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(g_sink_calls.load(), 2 * packets);
  EXPECT_EQ(packets, 5 * warm_packets);
}

}  // namespace
}  // namespace devices
