#include "vx/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace vx {

void SystemRandom(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no kernel source (before 3.17): nothing safe to hand out
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

u32 NonZeroRandom32() {
  u32 n = 0;
  while (n == 0) SystemRandom(&n, sizeof n);
  return n;
}

}  // namespace vx
