#include "counted_new.h"

#include <cstdlib>
#include <new>

#include "vx/sanitizer.h"

// Every allocation is counted where the C library's allocator is entered, so malloc, calloc and
// realloc count as operator new does. Under a sanitizer its allocator reports them through its
// hook; otherwise this program's malloc, calloc and realloc stand in front of the C library's.
#if defined(VX_ASAN) || defined(VX_TSAN)
// The sanitizers' runtime has it; the compiler's headers do not declare it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));

namespace {

void OnMalloc(const volatile void*, std::size_t size) { vx::testing::OnNew(size); }
void OnFree(const volatile void*) {}
const int g_hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);

void* malloc(std::size_t size) {
  vx::testing::OnNew(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  vx::testing::OnNew(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  vx::testing::OnNew(size);
  return __libc_realloc(p, size);
}
}

#endif

namespace {

void* Allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

// Every form comes from malloc and goes back to free, so no block meets the library's (or a
// sanitizer's) allocator on one side and free on the other. GCC cannot see that these replace
// the library's forms and calls each free a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
