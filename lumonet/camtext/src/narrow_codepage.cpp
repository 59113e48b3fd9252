#include "narrow_codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace lumo::detail {

const char* NarrowEncoding() { return "CP936"; }

std::size_t ConvertText(const char* from, const char* to, const char* in, std::size_t in_bytes,
                        char* out, std::size_t out_bytes, const char* replacement,
                        std::size_t replacement_bytes, std::size_t in_unit) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* src = const_cast<char*>(in);
  std::size_t src_left = in_bytes;
  char* dst = out;
  std::size_t dst_left = out_bytes;
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;
    // EINVAL: a character cut by the end of the input (a lead byte whose field was full).
    if (errno == EINVAL) break;
    // EILSEQ: a character without a counterpart, or an undecodable unit.
    if (dst_left < replacement_bytes) break;
    std::memcpy(dst, replacement, replacement_bytes);
    dst += replacement_bytes;
    dst_left -= replacement_bytes;
    std::size_t skip = in_unit;
    if (in_unit == 2 && src_left >= 4) {
      // A whole surrogate pair the target lacks is one character.
      char16_t hi, lo;
      std::memcpy(&hi, src, 2);
      std::memcpy(&lo, src + 2, 2);
      if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) skip = 4;
    }
    if (skip > src_left) skip = src_left;
    src += skip;
    src_left -= skip;
  }
  iconv_close(cd);
  return static_cast<std::size_t>(dst - out);
}

}  // namespace lumo::detail
