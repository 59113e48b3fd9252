/*
 * Zeroes memory with explicit_bzero, which the compiler may not drop.
 */
#include "vx/bytes.h"

#include <string.h>

namespace vx {

void Wipe(void* data, std::size_t length) {
  if (length) explicit_bzero(data, length);
}

}  // namespace vx
