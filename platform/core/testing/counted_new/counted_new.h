// A program linked with vx_counted_new has its operator new and delete replaced by malloc and
// free, and OnNew called for each malloc, calloc and realloc (so for each operator new too): its
// tests and benchmarks count the heap allocations of a path. The program defines OnNew, which decides what it counts and must not
// allocate itself.
#pragma once

#include <cstddef>

namespace vx::testing {

void OnNew(std::size_t size);

}  // namespace vx::testing
