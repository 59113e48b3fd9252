// Comparing and keeping secrets: equal-time comparison and owner-only settings files.
#pragma once

#include <string>

namespace shell {

// True when both texts are equal; the time taken depends on their lengths only.
bool SameSecret(const std::u16string& a, const std::u16string& b);
// The file becomes readable and writable by its owner only (it holds a protected password).
bool ProtectSettingsFile(const std::string& path);

}  // namespace shell
