#include <gtest/gtest.h>

#include <vector>

#include "player/stream_pacer.h"

namespace vx {
namespace {

// Runs the play loop's timing steps over frames on a virtual millisecond clock.
struct Sim {
  CStreamPacer pacer;
  i32 minimum;
  u32 now;
  u32 draw_ms = 2;
  std::vector<u32> shown;   // when each picture was drawn
  std::vector<int> sleeps;  // the sleep after each picture (0 when none)
  int dropped = 0;

  Sim(int mode, double speed, i32 minimum, u32 start = 100000) : pacer(mode, speed), minimum(minimum), now(start) {}

  void Frame(u32 ts, i32 left) {
    const u32 t0 = now;
    pacer.CountFrame();
    if (pacer.BaseExpired()) pacer.ResetBase(pacer.speed());
    int t = pacer.WaitBeforeShow(ts, now, left, minimum);
    if (pacer.DropLate(t, left)) {
      ++dropped;
      return;
    }
    shown.push_back(now);
    now += draw_ms;
    t = pacer.WaitAfterShow(ts, now, t0, left);
    pacer.EndLoop(now, t0);
    sleeps.push_back(t > 0 ? t : 0);
    if (t > 0) now += u32(t);
  }
  void Run(u32 first_ts, u32 step, int count, i32 left) {
    for (int i = 0; i < count; ++i) Frame(first_ts + u32(i) * step, left);
  }
};

TEST(StreamPacer, FrameIntervalModeFollowsQueueFill) {
  struct Case {
    const char* name;
    i32 minimum, left;
    int expected_sleep;  // after each picture, once settled; draws take 2 ms
  };
  const Case cases[] = {
      {"3 left, minimum 3", 3, 3, 38},     // 40 minus the loop's own time
      {"13 left, minimum 3", 3, 13, 33},   // (13 - 3) / 2 = 5 ms shorter
      {"minimum 0, 10 left", 0, 10, 18},   // correction 20
      {"minimum 0, 11 left", 0, 11, 8},    // correction 30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(CStreamPacer::kFrameInterval, 1.0, c.minimum);
    sim.Run(0, 40, 40, c.left);
    ASSERT_EQ(40u, sim.shown.size());
    for (std::size_t i = 5; i < sim.sleeps.size(); ++i) EXPECT_EQ(c.expected_sleep, sim.sleeps[i]) << i;
  }
}

TEST(StreamPacer, FrameIntervalModeIgnoresSpeed) {
  Sim a(CStreamPacer::kFrameInterval, 1.0, 3), b(CStreamPacer::kFrameInterval, 4.0, 3);
  a.Run(0, 40, 20, 3);
  b.Run(0, 40, 20, 3);
  EXPECT_EQ(a.sleeps, b.sleeps);
}

TEST(StreamPacer, TimestampModeScalesBySpeed) {
  for (double speed : {1.0, 2.0}) {
    SCOPED_TRACE(speed);
    Sim sim(CStreamPacer::kTimestampClock, speed, 3);
    sim.Run(0, 40, 30, 3);
    const u32 gap = static_cast<u32>(40 / speed);
    for (std::size_t i = 5; i < sim.shown.size(); ++i) EXPECT_EQ(gap, sim.shown[i] - sim.shown[i - 1]) << i;
  }
}

TEST(StreamPacer, JumpsRebaseInsteadOfWaiting) {
  struct Case {
    const char* name;
    int mode;
    double speed;
    u32 jump;  // added to the timestamps after ten frames
  };
  const Case cases[] = {
      {"10 s forward, speed 2", CStreamPacer::kTimestampClock, 2.0, 10000},
      {"backward, timestamp clock", CStreamPacer::kTimestampClock, 1.0, u32(-5000)},
      {"10 s forward, frame interval", CStreamPacer::kFrameInterval, 1.0, 10000},
      {"backward, frame interval", CStreamPacer::kFrameInterval, 1.0, u32(-5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.mode, c.speed, 3);
    sim.Run(20000, 40, 10, 3);
    sim.Run(20000 + 400 + c.jump, 40, 10, 3);
    for (int s : sim.sleeps) EXPECT_LE(s, 40);
    EXPECT_EQ(20u, sim.shown.size());
    // After the jump the pace is the old one again.
    const u32 gap = static_cast<u32>(40 / c.speed);
    EXPECT_NEAR(double(gap), double(sim.shown[19] - sim.shown[18]), 2.0);
  }
}

TEST(StreamPacer, LatePictureDroppedOnlyWithAFullQueue) {
  for (i32 left : {25, 30}) {
    SCOPED_TRACE(left);
    Sim sim(CStreamPacer::kFrameInterval, 1.0, 3);
    sim.Run(0, 40, 10, left);
    sim.now += 800;  // the thread stalled
    sim.Frame(400, left);
    EXPECT_EQ(left > 25 ? 1 : 0, sim.dropped);
    // After a drop the base is rebuilt from the next frame, which is shown.
    sim.Frame(440, left);
    EXPECT_EQ(left > 25 ? 11u : 12u, sim.shown.size());
  }
}

TEST(StreamPacer, BaseIsRebuiltAfter300Frames) {
  CStreamPacer pacer(CStreamPacer::kFrameInterval);
  pacer.WaitBeforeShow(0, 1000, 3, 3);
  for (int i = 1; i < 300; ++i) pacer.CountFrame();
  EXPECT_FALSE(pacer.BaseExpired());
  pacer.CountFrame();
  EXPECT_TRUE(pacer.BaseExpired());
  pacer.ResetBase(1.0);
  EXPECT_FALSE(pacer.has_base());
  pacer.WaitBeforeShow(12000, 2000, 3, 3);
  EXPECT_EQ(1u, pacer.frames());
}

TEST(StreamPacer, ClocksThatWrap) {
  for (int mode : {CStreamPacer::kFrameInterval, CStreamPacer::kTimestampClock}) {
    SCOPED_TRACE(mode);
    Sim sim(mode, 1.0, 3, 0xFFFFFF00u);
    sim.Run(0xFFFFFE00u, 40, 30, 3);  // both the timestamps and the clock pass 2^32
    for (std::size_t i = 5; i < sim.shown.size(); ++i) EXPECT_EQ(40u, sim.shown[i] - sim.shown[i - 1]) << i;
  }
}

// A late picture is dropped only past both limits (and, by a library's rule, only after one was
// drawn since the base was built).
TEST(StreamPacer, DropBoundaries) {
  struct Case {
    int wait;
    i32 left;
    bool needs_drawn;
    int drawn;
    bool dropped;
  };
  const Case cases[] = {
      {-50, 26, false, 0, false}, {-51, 25, false, 0, false}, {-51, 26, false, 0, true},
      {-51, 26, true, 0, false},  {-51, 26, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wait << " ms, " << c.left << " left, drawn " << c.drawn);
    PacingRules rules;
    rules.drop_needs_drawn = c.needs_drawn;
    CStreamPacer pacer(CStreamPacer::kFrameInterval, 1.0, rules);
    pacer.CountFrame();
    pacer.WaitBeforeShow(1000, 5000, 3, 3);  // builds the base
    EXPECT_FALSE(pacer.DropLate(-1000, 100));  // never the picture right after a rebase
    for (int i = 0; i < c.drawn; ++i) pacer.CountDrawn();
    EXPECT_EQ(c.dropped, pacer.DropLate(c.wait, c.left));
  }
}

// A jump rebuilds the base and waits the rebase wait of the mode.
TEST(StreamPacer, RebaseWaits) {
  struct Case {
    int mode;
    int interval_rebase_wait;
    int expected;
  };
  for (Case c : {Case{CStreamPacer::kTimestampClock, 35, 35}, Case{CStreamPacer::kFrameInterval, 35, 35},
                 Case{CStreamPacer::kTimestampClock, 1, 35}, Case{CStreamPacer::kFrameInterval, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.mode << ", " << c.interval_rebase_wait);
    PacingRules rules;
    rules.interval_rebase_wait_ms = c.interval_rebase_wait;
    CStreamPacer pacer(c.mode, 1.0, rules);
    pacer.CountFrame();
    pacer.WaitBeforeShow(1000, 5000, 3, 3);
    pacer.CountFrame();
    EXPECT_EQ(c.expected, pacer.WaitBeforeShow(1000 + 10000, 5040, 3, 3));
  }
}

// Mode 0 subtracts the previous round's time (seeded with 20 ms), or by a library's rule the
// time spent so far in this one.
TEST(StreamPacer, FrameIntervalWaitBase) {
  using Base = PacingRules::IntervalBase;
  for (auto [base, expected] : {std::pair{Base::kLastLoop, 20}, std::pair{Base::kThisRound, 33}}) {
    PacingRules rules;
    rules.interval_base = base;
    CStreamPacer pacer(CStreamPacer::kFrameInterval, 1.0, rules);
    pacer.CountFrame(5000 - 7);  // the round began 7 ms ago
    EXPECT_EQ(expected, pacer.WaitBeforeShow(1000, 5000, 3, 3));  // 40 ms interval, no lag
  }
}

}  // namespace
}  // namespace vx
