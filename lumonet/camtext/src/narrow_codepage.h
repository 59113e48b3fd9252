// The suite's narrow code page and its iconv conversions, as this room needs them.
#pragma once

#include <cstddef>

namespace lumo::detail {

// Converts in (in_bytes bytes) from one iconv encoding to another into out (out_bytes), whole
// characters only; a character that cannot be converted becomes replacement (in the target
// encoding, replacement_bytes long). Returns the bytes written.
std::size_t ConvertText(const char* from, const char* to, const char* in, std::size_t in_bytes,
                        char* out, std::size_t out_bytes, const char* replacement,
                        std::size_t replacement_bytes, std::size_t in_unit);

// The iconv name of the suite's narrow code page.
const char* NarrowEncoding();

}  // namespace lumo::detail
