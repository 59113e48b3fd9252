/*
 * Checks on a hand-moved clock when repeated refusals block an address and when the block ends, so
 * spans of many seconds cost no real time. Each test feeds refusals through NoteRefusal, whose
 * result tells whether that refusal brought the address to the limit, then advances the clock and
 * asks Blocked. The clock is created before the table, which works on it for its whole life.
 */
#include <gtest/gtest.h>

#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/refusal_backoff.h"
#include "net_testing.h"

namespace vx {
namespace {

// Each case: refusals of one address `gap` ms apart, then how long after the last one to look.
TEST(RefusalBackoff, BlocksAfterTheLimitWithinTheWindowForTheBlock) {
  struct Case { const char* name; u32 refusals, gap, after; bool closed, blocked; } cases[] = {
      {"four refusals", 4, 1000, 0, false, false},
      {"five refusals", 5, 1000, 0, true, true},
      {"five, just before the block ends", 5, 1000, 29999, true, true},
      {"five, the block over", 5, 1000, 30000, true, false},
      {"five spread wider than the window", 5, 15001, 0, false, false},
  };
  for (const Case& c : cases) {
    VirtualClock clock(1000);
    RefusalBackoff table(clock, {});
    bool closed = false;
    for (u32 i = 0; i < c.refusals; ++i) {
      // No advance before the first refusal, so n refusals span n - 1 gaps: five at 1000 ms span
      // 4000 ms, five at 15001 ms span 60004 ms.
      if (i) clock.Advance(c.gap);
      closed = table.NoteRefusal(7);
    }
    EXPECT_EQ(c.closed, closed) << c.name;
    clock.Advance(c.after);
    EXPECT_EQ(c.blocked, table.Blocked(7)) << c.name;
    EXPECT_FALSE(table.Blocked(8)) << c.name;
  }
}

TEST(RefusalBackoff, ABoundedTableForgetsTheOldestRefusalButKeepsBlocks) {
  VirtualClock clock(0);
  RefusalBackoff table(clock, {.limit = 2, .tracked = 3});
  table.NoteRefusal(1);
  table.NoteRefusal(1);  // blocked
  clock.Advance(10);
  table.NoteRefusal(2);
  clock.Advance(10);
  table.NoteRefusal(3);
  clock.Advance(10);
  table.NoteRefusal(4);  // full: 2, refused longest ago, goes
  EXPECT_TRUE(table.Blocked(1));
  // This call records 2 anew and needs a place again: 3, refused at 20 ms, is older than 4,
  // refused at 30 ms, so 4 keeps its first refusal and reaches the limit of 2 on the next line.
  EXPECT_FALSE(table.NoteRefusal(2)) << "2's earlier refusal was forgotten";
  EXPECT_TRUE(table.NoteRefusal(4));
}

TEST(RefusalBackoff, DesignedWaitsScale) {
  // At 0.01 the 30000 ms block lasts 300 ms: still on at 299, over at 300.
  testing::ScaledWaits scale(0.01);
  VirtualClock clock(0);
  RefusalBackoff table(clock, {.limit = 1, .designed = true});
  EXPECT_TRUE(table.NoteRefusal(9));
  clock.Advance(299);
  EXPECT_TRUE(table.Blocked(9));
  clock.Advance(1);
  EXPECT_FALSE(table.Blocked(9));
}

}  // namespace
}  // namespace vx
