#include "alloc_failure.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "vx/memory.h"

namespace vx {

namespace {
std::atomic<int> g_fail_next{0};
}  // namespace

void FailNextLargeAllocs(int count) { g_fail_next.store(count); }

// Defined in the test program, so every caller binds to it; the platform library's follows.
void* LargeAlloc(std::size_t size) {
  using Alloc = void* (*)(std::size_t);
  static const Alloc next = reinterpret_cast<Alloc>(dlsym(RTLD_NEXT, "_ZN2vx10LargeAllocEm"));
  if (size == 0) return nullptr;
  for (int n = g_fail_next.load(); n > 0;) {
    if (g_fail_next.compare_exchange_weak(n, n - 1)) return nullptr;
  }
  if (!next) std::abort();
  return next(size);
}

}  // namespace vx
