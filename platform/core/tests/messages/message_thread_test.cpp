// The bounded callback thread: limits in count and bytes with either drop policy, the notices
// kept whatever comes, and a stop that waits for the callback in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "vx/clock.h"
#include "vx/event.h"
#include "vx/message_thread.h"

namespace vx {
namespace {

constexpr u32 kLoss = 7;

QueuedMessage Of(u32 code, std::size_t bytes = 0) {
  QueuedMessage m;
  m.code = code;
  m.data.assign(bytes, u8(code));
  return m;
}

MessageLimits Limits(MessageLimits::Drop drop) {
  return {8, 4 * MessageThread::Cost(Of(1, 1000)), drop,
          [](const QueuedMessage& m) { return m.code == kLoss; }};
}

TEST(MessageThread, StaysWithinItsCountAndBytesByEitherPolicyAndKeepsTheLossNotice) {
  struct Case {
    const char* name;
    MessageLimits::Drop drop;
    std::size_t bytes;                 // of each of 20 notices 100..119
    std::vector<u32> first_and_last;   // the codes left at the front and back
  } cases[] = {
      {"oldest go, by count", MessageLimits::Drop::kOldest, 0, {112, 119}},
      {"oldest go, by bytes", MessageLimits::Drop::kOldest, 1000, {116, 119}},
      {"newest go, by count", MessageLimits::Drop::kNewest, 0, {100, 107}},
      {"newest go, by bytes", MessageLimits::Drop::kNewest, 1000, {100, 103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageThread thread(Limits(c.drop));
    std::vector<u32> got;
    thread.SetDeliver([&](const QueuedMessage& m) { got.push_back(m.code); });
    for (u32 i = 0; i < 20; ++i) thread.Post(Of(100 + i, c.bytes));
    const std::size_t kept = thread.queued();
    EXPECT_LE(thread.queued_bytes(), Limits(c.drop).max_bytes);
    EXPECT_EQ(20u, kept + thread.dropped());
    // The loss notice goes in past every limit.
    EXPECT_TRUE(thread.Post(Of(kLoss, 5000)));
    ASSERT_TRUE(thread.Start());
    const u32 start = TickCount();
    while (thread.queued() && TickCount() - start < 5000) SleepMs(1);
    thread.Stop();
    ASSERT_GE(got.size(), kept);
    EXPECT_EQ(c.first_and_last[0], got.front());
    EXPECT_EQ(c.first_and_last[1], got[kept - 1]);
    ASSERT_EQ(kept + 1, got.size());
    EXPECT_EQ(kLoss, got.back());
  }
}

// Waiting for room: with the callback held, a poster past the bytes bound waits until the
// callback takes a notice, and nothing is dropped; a notice bigger than the bound, and a Stop,
// do not leave it waiting.
TEST(MessageThread, AWaitingPosterDropsNothingAndIsLetGoByStop) {
  MessageThread thread(Limits(MessageLimits::Drop::kWait));
  Event release{Event::Reset::Manual};
  std::atomic<int> inside{0};
  std::vector<u32> got;
  thread.SetDeliver([&](const QueuedMessage& m) {
    ++inside;
    release.Wait(10000);
    got.push_back(m.code);
  });
  ASSERT_TRUE(thread.Start());
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (u32 i = 0; i < 10; ++i) posted += thread.Post(Of(100 + i, 1000));
  });
  // One in the callback and four queued: the poster waits with the sixth.
  while (inside.load() == 0 || posted.load() < 5) SleepMs(1);
  EXPECT_EQ(4u, thread.queued());
  EXPECT_EQ(0u, thread.dropped());
  EXPECT_FALSE(thread.Post(Of(1, 5000)));  // could never fit: dropped at once
  release.Set();
  poster.join();
  EXPECT_EQ(10, posted.load());
  while (thread.queued()) SleepMs(1);
  thread.Stop();
  ASSERT_EQ(10u, got.size());
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(100 + i, got[i]);
  EXPECT_EQ(1u, thread.dropped());

  MessageThread held(Limits(MessageLimits::Drop::kWait));
  for (u32 i = 0; i < 4; ++i) ASSERT_TRUE(held.Post(Of(100 + i, 1000)));  // never started
  std::thread waiting([&] { EXPECT_FALSE(held.Post(Of(200, 1000))); });
  while (held.queued() < 4) SleepMs(1);
  held.Stop();
  waiting.join();
}

TEST(MessageThread, ANoticeLikeAQueuedOneReplacesIt) {
  MessageThread thread;
  std::vector<std::size_t> sizes;
  thread.SetDeliver([&](const QueuedMessage& m) { sizes.push_back(m.data.size()); });
  auto same = [](const QueuedMessage& q) { return q.code == 5; };
  thread.Post(Of(5, 10), same);
  thread.Post(Of(6, 1));
  thread.Post(Of(5, 30), same);
  EXPECT_EQ(2u, thread.queued());
  EXPECT_EQ(MessageThread::Cost(Of(5, 30)) + MessageThread::Cost(Of(6, 1)), thread.queued_bytes());
  ASSERT_TRUE(thread.Start());
  const u32 start = TickCount();
  while (thread.queued() && TickCount() - start < 5000) SleepMs(1);
  thread.Stop();
  EXPECT_EQ((std::vector<std::size_t>{30, 1}), sizes);
}

TEST(MessageThread, StopWaitsForTheCallbackInProgressAndIsRefusedFromInsideIt) {
  MessageThread thread;
  Event entered(Event::Reset::Manual), release(Event::Reset::Manual);
  std::atomic<int> calls{0};
  std::atomic<bool> inside_stop{true};
  std::atomic<bool> returned{false};
  thread.SetDeliver([&](const QueuedMessage& m) {
    ++calls;
    if (m.code == 2) inside_stop = thread.Stop();
    entered.Set();
    release.Wait(10000);
    returned = true;
  });
  ASSERT_TRUE(thread.Start());
  thread.Post(Of(1));
  thread.Post(Of(1));
  ASSERT_TRUE(entered.Wait(5000));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    thread.Stop();
    stopped = true;
  });
  // The stop has dropped what waited and waits for the callback.
  const u32 asked = TickCount();
  while (thread.queued() != 0 && TickCount() - asked < 5000) SleepMs(1);
  EXPECT_FALSE(stopped.load());
  release.Set();
  stopper.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(1, calls.load());  // the second was dropped by the stop
  EXPECT_FALSE(thread.Post(Of(1)));  // nothing goes in while stopped

  // Again after a stop; from inside the callback the stop only asks, and the thread ends.
  entered.Reset();
  ASSERT_TRUE(thread.Start());
  thread.Post(Of(2));
  ASSERT_TRUE(entered.Wait(5000));
  EXPECT_FALSE(inside_stop.load());
  EXPECT_TRUE(thread.Stop());  // joins the thread that asked
  EXPECT_EQ(2, calls.load());
}

}  // namespace
}  // namespace vx
