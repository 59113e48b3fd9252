// Qt's event queue hands an event to the window's thread under locks ThreadSanitizer cannot see
// (Qt is not built with it), so the hand-over is told to it: nothing changes in other builds.
// The poster hands over an event it made once it is whole; the window's thread takes it over
// before it reads anything of it, its type included.
#pragma once

#include "vx/sanitizer.h"

namespace vx::ui {

#if defined(VX_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void HandOver(void* event) { __tsan_release(event); }
inline void TakeOver(void* event) { __tsan_acquire(event); }
#else
inline void HandOver(void*) {}
inline void TakeOver(void*) {}
#endif

}  // namespace vx::ui
