// Linked into every test program: what all of them run under unless a test says otherwise.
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

}  // namespace
