/*
 * Formats a printf-style message and writes it to stderr as one line, cut at 1023 bytes.
 */
#include "vx/trace.h"

#include <cstdarg>
#include <cstdio>

namespace vx {

void TraceWrite(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace vx
