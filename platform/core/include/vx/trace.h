// Diagnostic trace: printf-style, to standard error. Compiled out unless VX_TRACE_ENABLED.
// Never pass a password or other credential.
#pragma once

namespace vx {
void TraceWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

#if defined(VX_TRACE_ENABLED) && VX_TRACE_ENABLED
#define VX_TRACE(...) ::vx::TraceWrite(__VA_ARGS__)
#else
// Still type-checked, never run.
#define VX_TRACE(...)                            \
  do {                                           \
    if (false) ::vx::TraceWrite(__VA_ARGS__);    \
  } while (0)
#endif
