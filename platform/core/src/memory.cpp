#include <malloc.h>
#include <sys/uio.h>
#include <unistd.h>
#include "vx/memory.h"

#include <atomic>
#include <cerrno>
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

void ReturnFreeMemory() { malloc_trim(0); }

void MapLargeBlocksAlone() {
  // Setting the bound also stops the allocator from moving it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

u64 LargeAllocCount() { return g_alloc_count.load(std::memory_order_relaxed); }

}  // namespace vx

namespace vx {

bool IsReadable(const void* p, std::size_t size) {
  if (!p) return false;
  if (size == 0) return true;
  // The kernel reads on our behalf and reports EFAULT instead of faulting.
  char scratch[256];
  const char* at = static_cast<const char*>(p);
  while (size > 0) {
    const std::size_t n = size < sizeof scratch ? size : sizeof scratch;
    iovec local{scratch, n};
    iovec remote{const_cast<char*>(at), n};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(n))
      return errno != EFAULT;  // another refusal (a sandbox) tells nothing

    at += n;
    size -= n;
  }
  return true;
}

}  // namespace vx
