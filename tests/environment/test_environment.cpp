// Linked into every test program: what all of them run under unless a test says otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_top.h"

namespace {

// Sound plays nowhere unless a test picks a driver (the disk driver where it checks what was
// played): no sound card is needed, and a real driver's device search, which loads and unloads
// libraries again and again, takes minutes under the sanitizers.
const bool kSoundNowhere = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

// The build hands the programs its paths relative to the top of the build tree (so that
// another clone's objects are the same): every program runs there, however it was started.
const bool kInBuildTop = [] {
  const std::string top = vx::testing::BuildTop();
  if (top.empty() || chdir(top.c_str()) != 0) {
    std::fprintf(stderr, "test environment: no build tree above this program\n");
    return false;
  }
  return true;
}();

// A ctest entry runs a whole test suite (cmake/gtest_suites.py): it counts as skipped only when
// every case it ran skipped and none failed, which this line tells it.
class AllSkippedLine : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    if (unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count() &&
        unit.Passed()) {
      std::printf("vx test environment: every test skipped\n");
      std::fflush(stdout);
    }
  }
};

const bool kAllSkippedLine = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AllSkippedLine);
  return true;
}();

}  // namespace
