#include "vx/memory.h"

#include <atomic>
#include <cstdlib>

namespace vx {

namespace {
std::atomic<u64> g_alloc_count{0};
}  // namespace

// calloc keeps large blocks zero-filled from fresh pages and lets the sanitizers see overruns.
void* LargeAlloc(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = std::calloc(1, size);
  if (p) g_alloc_count.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void LargeFree(void* p) { std::free(p); }

u64 LargeAllocCount() { return g_alloc_count.load(std::memory_order_relaxed); }

}  // namespace vx
