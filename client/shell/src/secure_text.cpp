/*
 * Compares two texts by gathering the differences of all positions before the verdict, so a
 * mismatch does not end the loop early.
 */
#include "secure_text.h"

namespace shell {

bool SameSecret(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // The lengths count as well, since the zero padding below would match a text ending in zeros.
  unsigned diff = unsigned(a.size() ^ b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

}  // namespace shell
