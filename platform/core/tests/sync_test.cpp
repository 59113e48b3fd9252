#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vx/clock.h"
#include "vx/event.h"
#include "vx/hand_off.h"
#include "vx/mutex.h"
#include "vx/spsc_ring.h"
#include "vx/thread.h"
#include "vx/work_queue.h"

namespace vx {
namespace {

TEST(Event, AutoResetIsConsumedByOneWait) {
  Event e(Event::Reset::Auto);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  e.Set();  // a second set before the wait is not remembered
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
  Event initially(Event::Reset::Auto, true);
  EXPECT_TRUE(initially.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(Event::Reset::Manual);
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, WaitTimesOutAndWakesOnSet) {
  Event e;
  u32 start = TickCount();
  EXPECT_FALSE(e.Wait(50));
  EXPECT_GE(TickCount() - start, 50u);

  std::thread setter([&] {
    SleepMs(20);
    e.Set();
  });
  EXPECT_TRUE(e.Wait(kInfinite));
  setter.join();
}

TEST(Event, WaitAnyReportsLowestSetIndex) {
  Event a, b(Event::Reset::Manual), c;
  EXPECT_EQ(-1, WaitAny({&a, &b, &c}, 10));
  c.Set();
  b.Set();
  EXPECT_EQ(1, WaitAny({&a, &b, &c}, 0));
  EXPECT_EQ(1, WaitAny({&a, &b, &c}, 0));  // manual: still set
  b.Reset();
  EXPECT_EQ(2, WaitAny({&a, &b, &c}, 0));
  EXPECT_EQ(-1, WaitAny({&a, &b, &c}, 0));  // auto: consumed
}

TEST(Event, OneAutoSetWakesOneOfTwoWaiters) {
  Event e;
  std::atomic<int> woken{0};
  std::thread t1([&] { woken += e.Wait(300); });
  std::thread t2([&] { woken += e.Wait(300); });
  SleepMs(30);
  e.Set();
  t1.join();
  t2.join();
  EXPECT_EQ(1, woken.load());
}

TEST(Mutex, TimedLockGivesUpAfterItsLimit) {
  Mutex m;
  m.Lock();
  bool got = true;
  u32 waited = 0;
  std::thread([&] {
    u32 start = TickCount();
    got = m.TryLockFor(40);
    waited = TickCount() - start;
  }).join();
  EXPECT_FALSE(got);
  EXPECT_GE(waited, 39u);
  EXPECT_TRUE(m.TryLockFor(0));  // recursive for the owner
  m.Unlock();
  m.Unlock();
}

TEST(Thread, BodyRunsOnlyAfterResume) {
  Thread t;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(t.Create([&](Thread&) { ran = true; }));
  EXPECT_FALSE(t.Create([](Thread&) {}));  // one at a time
  SleepMs(20);
  EXPECT_FALSE(ran.load());
  t.Resume();
  t.Join();
  EXPECT_TRUE(ran.load());
  // Stopped before it was resumed: the body never runs.
  Thread never;
  std::atomic<bool> ran2{false};
  never.Create([&](Thread&) { ran2 = true; });
  never.Stop();
  EXPECT_FALSE(ran2.load());
}

TEST(Thread, StopWakesABodyBlockedInAWait) {
  struct Case {
    const char* name;
    void (*body)(Thread&, Event&);
  };
  const Case cases[] = {
      {"stop event", [](Thread& t, Event&) { t.StopEvent().Wait(kInfinite); }},
      {"wait any", [](Thread& t, Event& work) { WaitAny({&work, &t.StopEvent()}, kInfinite); }},
      {"sleep", [](Thread& t, Event&) { EXPECT_FALSE(t.SleepOrStop(60000)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thread t;
    Event work;
    std::atomic<bool> done{false};
    Event entered;
    ASSERT_TRUE(t.Start([&](Thread& self) {
      entered.Set();
      c.body(self, work);
      done = true;
    }));
    // A loaded machine may start the body late: stop it only once it runs.
    ASSERT_TRUE(entered.Wait(10000));
    SleepMs(20);
    u32 start = TickCount();
    t.Stop();
    EXPECT_TRUE(done.load());
    EXPECT_LT(TickCount() - start, 1000u);
    EXPECT_FALSE(t.Joinable());
  }
}

// Two closers stop one thread at once (a channel's close and its camera's): one joins, the
// other returns once the body is over, never before and never joining a second time.
TEST(Thread, TwoStopsAtOnceJoinOnce) {
  for (int round = 0; round < 50; ++round) {
    Thread t;
    std::atomic<bool> done{false};
    Event entered;
    ASSERT_TRUE(t.Start([&](Thread& self) {
      entered.Set();
      self.StopEvent().Wait(kInfinite);
      SleepMs(2);
      done = true;
    }));
    ASSERT_TRUE(entered.Wait(10000));
    std::atomic<int> after{0};
    std::thread other([&] {
      t.Stop();
      if (done) ++after;
    });
    t.Stop();
    if (done) ++after;
    other.join();
    EXPECT_EQ(2, after.load());
    EXPECT_FALSE(t.Joinable());
  }
}

TEST(Thread, StopFromItsOwnBodyDoesNotDeadlock) {
  Thread t;
  std::atomic<bool> current{false};
  t.Start([&](Thread& self) {
    current = self.IsCurrent();
    self.Stop();  // only requests
    EXPECT_TRUE(self.StopRequested());
  });
  t.Join();
  EXPECT_TRUE(current.load());
  EXPECT_FALSE(t.IsCurrent());
}

// Set before the body runs or while it runs, the priority reaches the thread when the process
// may raise it; otherwise SetPriority says so and the thread stays as it was.
TEST(Thread, PriorityReachesTheThreadWhereAllowed) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before);
    Thread t;
    std::atomic<int> nice_seen{99};
    Event asked(Event::Reset::Manual), running(Event::Reset::Manual);
    ASSERT_TRUE(t.Create([&](Thread& self) {
      running.Set();
      asked.Wait();
      nice_seen = getpriority(PRIO_PROCESS, id_t(gettid()));
    }));
    bool applied = false;
    if (before) applied = t.SetPriority(ThreadPriority::kHighest);
    t.Resume();
    if (!before) {
      ASSERT_TRUE(running.Wait(10000));  // a loaded machine may start it late
      applied = t.SetPriority(ThreadPriority::kHighest);
    }
    asked.Set();
    t.Join();
    const int base = getpriority(PRIO_PROCESS, 0);
    // Whichever side applied it (the thread itself when it was not yet running), it arrived.
    EXPECT_EQ(nice_seen.load(), geteuid() == 0 ? -2 : base);
    if (geteuid() != 0) { EXPECT_FALSE(applied); }
  }
}

// A background thread is one the kernel does not let preempt its waker; any process may make
// one, before it runs or while it runs.
TEST(Thread, BackgroundPriorityIsTheBatchPolicy) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before);
    Thread t;
    std::atomic<int> policy{-1};
    Event asked(Event::Reset::Manual);
    Event running(Event::Reset::Manual);
    ASSERT_TRUE(t.Create([&](Thread&) {
      running.Set();
      asked.Wait();
      policy = sched_getscheduler(0);
    }));
    if (before) t.SetPriority(ThreadPriority::kBackground);
    t.Resume();
    if (!before) {
      ASSERT_TRUE(running.Wait(10000));  // a loaded machine may start it late
      EXPECT_TRUE(t.SetPriority(ThreadPriority::kBackground));
    }
    asked.Set();
    t.Join();
    EXPECT_EQ(policy.load(), SCHED_BATCH);
  }
}

// One thread serves in the order of the pushes, whether a push wakes it or it looks on its
// own; Settle returns once the last item is served; Stop hands back what still waits.
TEST(WorkQueue, OneThreadServesInOrderSettlesAndStopReturnsWhatWaits) {
  for (u32 look_ms : {0u, 2u}) {
    SCOPED_TRACE(look_ms);
    WorkQueue<int> queue;
    std::vector<int> served;  // only the serving thread writes, until Settle returns
    Event release(Event::Reset::Manual, true);
    std::atomic<int> entered{0};
    ASSERT_TRUE(queue.Start(1, [&](int& n) {
      ++entered;
      release.Wait();
      served.push_back(n);
    }, ThreadPriority::kBackground, look_ms));
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 300; ++i) {
        int n = round * 300 + i;
        ASSERT_TRUE(queue.Push(n));
      }
      queue.Settle();
      ASSERT_EQ(served.size(), std::size_t(300 * (round + 1)));
      while (queue.Sleeping() == 0) SleepMs(1);  // the next push finds the thread asleep
    }
    for (int i = 0; i < 900; ++i) ASSERT_EQ(served[std::size_t(i)], i);
    release.Reset();
    for (int n : {900, 901, 902}) {
      int item = n;
      ASSERT_TRUE(queue.Push(item));
    }
    std::thread releaser([&] {
      while (!queue.Stopping()) SleepMs(1);  // 900 ends only once the stop was asked
      release.Set();
    });
    while (entered.load() < 901) SleepMs(1);  // the thread has taken 900 and waits in it
    const auto left = queue.Stop();
    releaser.join();
    EXPECT_EQ(served.back(), 900);
    EXPECT_EQ(std::vector<int>(left.begin(), left.end()), (std::vector<int>{901, 902}));
  }
}

TEST(WorkQueue, ASlowServeHoldsUpNoItemAnotherThreadCouldTake) {
  WorkQueue<int> queue;
  Event release(Event::Reset::Manual, false), second(Event::Reset::Manual, false);
  ASSERT_TRUE(queue.Start(2, [&](int& n) {
    if (n == 0) release.Wait();
    if (n == 1) second.Set();
  }));
  while (queue.Sleeping() < 2) SleepMs(1);  // both threads asleep: one push wakes one of them
  for (int n : {0, 1}) {
    int item = n;
    ASSERT_TRUE(queue.Push(item));
  }
  EXPECT_TRUE(second.Wait(5000));
  release.Set();
  queue.Settle();
}

// A full ring refuses the next item until the consumer gives a slot back; items come out in the
// order they went in, across the wrap, and a slot keeps what was left in it.
TEST(SpscRing, RefusesWhenFullAndKeepsOrderAcrossTheWrap) {
  SpscRing<std::vector<int>> ring(5);
  ASSERT_EQ(ring.capacity(), 8u);
  EXPECT_EQ(ring.Front(), nullptr);
  int next_in = 0, next_out = 0;
  for (int round = 0; round < 3; ++round) {
    while (std::vector<int>* slot = ring.Back()) {
      slot->assign(1, next_in++);
      ring.Push();
    }
    EXPECT_EQ(next_in - next_out, 8);
    for (int i = 0; i < 5; ++i) {
      std::vector<int>* item = ring.Front();
      ASSERT_NE(item, nullptr);
      ASSERT_EQ(item->size(), 1u);
      EXPECT_EQ((*item)[0], next_out++);
      item->reserve(64);  // left for the next push into this slot
      ring.Pop();
    }
    EXPECT_GE(ring.Back()->capacity(), 64u);
  }
  EXPECT_EQ(ring.Pushed(), std::size_t(next_in));
  EXPECT_EQ(ring.Popped(), std::size_t(next_out));
}

// One thread pushes a long run through a small ring while the hand-off's thread serves it, both
// at full speed (the ring fills and empties many times); every item comes once, in order, and
// Settle returns only once the last has been served.
TEST(HandOff, ServesEveryItemInOrderAndSettles) {
  for (u32 look_ms : {0u, 1u}) {
    SCOPED_TRACE(look_ms);
    HandOff<u64> hand_off(16);
    u64 expected = 0, wrong = 0;  // the serving thread's until Settle returns
    ASSERT_TRUE(hand_off.Start([&](u64& n) {
      if (n != expected) ++wrong;
      expected = n + 1;
    }, ThreadPriority::kNormal, look_ms));
    constexpr u64 kItems = 200000;
    u64 refused = 0;
    for (u64 n = 0; n < kItems;) {
      u64* slot = hand_off.Back();
      if (slot == nullptr) {
        ++refused;
        std::this_thread::yield();
        continue;
      }
      *slot = n++;
      hand_off.Push();
    }
    hand_off.Settle();
    EXPECT_EQ(expected, kItems);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(refused, 0u);  // the ring did fill
  }
}

// Settle waits for an item that is being served; Stop finishes it and leaves the rest.
TEST(HandOff, SettleWaitsForTheItemInServeAndStopLeavesTheRest) {
  HandOff<int> hand_off(8);
  Event release(Event::Reset::Manual, false), entered(Event::Reset::Manual, false);
  std::vector<int> served;
  ASSERT_TRUE(hand_off.Start([&](int& n) {
    entered.Set();
    release.Wait();
    served.push_back(n);
  }, ThreadPriority::kBackground, 1));
  for (int n : {1, 2, 3}) {
    *hand_off.Back() = n;
    hand_off.Push();
  }
  ASSERT_TRUE(entered.Wait(10000));
  std::atomic<bool> settled{false};
  std::thread settler([&] {
    hand_off.Settle();
    settled = true;
  });
  EXPECT_FALSE(settled.load());
  release.Set();
  settler.join();
  EXPECT_EQ(served, (std::vector<int>{1, 2, 3}));
  release.Reset();
  entered.Reset();
  for (int n : {4, 5}) {
    *hand_off.Back() = n;
    hand_off.Push();
  }
  ASSERT_TRUE(entered.Wait(10000));
  std::thread releaser([&] {
    while (!hand_off.Stopping()) SleepMs(1);  // 4 ends only once the stop was asked
    release.Set();
  });
  hand_off.Stop();
  releaser.join();
  EXPECT_EQ(served, (std::vector<int>{1, 2, 3, 4}));
}

TEST(VirtualClock, SleepAdvancesTimeAcrossWrap) {
  VirtualClock clock(0xFFFFFFF0u);
  Clock& c = clock;
  u32 start = c.Now();
  c.Sleep(40);
  EXPECT_EQ(0x18u, c.Now());
  EXPECT_EQ(40u, c.Now() - start);  // unsigned difference survives the wrap
  EXPECT_EQ(40u, clock.Slept());
  std::thread waiter([&] { clock.WaitUntil(start, 100); });
  clock.Advance(60);
  waiter.join();
  EXPECT_EQ(100u, c.Now() - start);

  Event stop(Event::Reset::Manual);
  EXPECT_TRUE(c.SleepUnless(10, stop));
  EXPECT_EQ(110u, c.Now() - start);
  stop.Set();
  EXPECT_FALSE(c.SleepUnless(10, stop));
  EXPECT_EQ(110u, c.Now() - start);
  EXPECT_FALSE(SystemClock().SleepUnless(60000, stop));  // at once
}

}  // namespace
}  // namespace vx
