// Invariants kept by hand, checked where the cost is welcome: debug builds and builds under a
// sanitizer, never an optimised release build. A broken one aborts with its place.
#pragma once

#if !defined(VX_CHECK_INVARIANTS)
#include "vx/sanitizer.h"
#if !defined(NDEBUG) || defined(VX_ASAN) || defined(VX_TSAN)
#define VX_CHECK_INVARIANTS 1
#endif
#endif

#if defined(VX_CHECK_INVARIANTS) && VX_CHECK_INVARIANTS
#include <cstdio>
#include <cstdlib>
#define VX_INVARIANT(condition)                                                         \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
#else
// Still compiled, never run.
#define VX_INVARIANT(condition) \
  do {                          \
    if (false) (void)(condition); \
  } while (0)
#endif
