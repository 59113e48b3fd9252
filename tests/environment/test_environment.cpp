// Linked into every test program: what all of them run under unless a test says otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sound plays nowhere unless a test picks a driver (the disk driver where it checks what was
// played): no sound card is needed, and a real driver's device search, which loads and unloads
// libraries again and again, takes minutes under the sanitizers.
const bool kSoundNowhere = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

// The top of the build tree: VX_BINARY_DIR when ctest set it, else the nearest folder above
// the program that holds the build's CMakeCache.txt.
std::string BuildTop() {
  if (const char* top = std::getenv("VX_BINARY_DIR"); top && *top) return top;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, std::size_t(n));
  for (auto slash = dir.rfind('/'); slash != std::string::npos && slash > 0;
       slash = dir.rfind('/')) {
    dir.resize(slash);
    if (access((dir + "/CMakeCache.txt").c_str(), F_OK) == 0) return dir;
  }
  return "";
}

// The build hands the programs its paths relative to the top of the build tree (so that
// another clone's objects are the same): every program runs there, however it was started.
const bool kInBuildTop = [] {
  const std::string top = BuildTop();
  if (top.empty() || chdir(top.c_str()) != 0) {
    std::fprintf(stderr, "test environment: no build tree above this program\n");
    return false;
  }
  return true;
}();

}  // namespace
