// Comparing secrets in equal time.
#pragma once

#include <string>

namespace shell {

// True when both texts are equal; the time taken depends on their lengths only.
bool SameSecret(const std::u16string& a, const std::u16string& b);

}  // namespace shell
