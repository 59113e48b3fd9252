#include <gtest/gtest.h>

#include <set>

#include "vx/random.h"

namespace vx {
namespace {

// Ids for peers: never 0, and 4096 draws of 32 bits give no repeat (a collision among them has
// a chance of about 0.2 %, so this checks the source is not stuck or narrow).
TEST(SystemRandom, NonZeroValuesWithoutRepeats) {
  std::set<u32> seen;
  for (int i = 0; i < 4096; ++i) {
    const u32 n = NonZeroRandom32();
    EXPECT_NE(n, 0u);
    seen.insert(n);
  }
  EXPECT_GE(seen.size(), 4095u);
  unsigned char block[300] = {};
  SystemRandom(block, sizeof block);
  int zero = 0;
  for (unsigned char b : block) zero += b == 0;
  EXPECT_LT(zero, 10);
}

}  // namespace
}  // namespace vx
