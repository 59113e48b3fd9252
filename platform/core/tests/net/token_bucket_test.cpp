#include "vx/token_bucket.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// A full bucket gives its burst at once, then one token per 1000 / rate ms; an idle spell
// fills it again but never past the burst, also across the clock's wrap.
TEST(TokenBucket, GivesItsBurstThenItsRateAndWaitsInBetween) {
  VirtualClock clock(0xFFFFFF00u);
  TokenBucket bucket(clock, 4, 100);  // a token every 10 ms
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, bucket.Take()) << i;
  EXPECT_EQ(10u, bucket.Take());
  clock.Advance(4);
  EXPECT_EQ(6u, bucket.Take());
  clock.Advance(6);
  EXPECT_EQ(0u, bucket.Take());
  EXPECT_EQ(10u, bucket.Take());
  // A second (across the wrap) gives no more than the burst.
  clock.Advance(1000);
  int taken = 0;
  while (bucket.Take() == 0) ++taken;
  EXPECT_EQ(4, taken);
  // Over a long run, exactly the rate.
  taken = 0;
  for (int ms = 0; ms < 5000; ++ms) {
    clock.Advance(1);
    while (bucket.Take() == 0) ++taken;
  }
  EXPECT_EQ(500, taken);
}

}  // namespace
}  // namespace vx
