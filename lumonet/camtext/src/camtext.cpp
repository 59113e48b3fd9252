/*
 * Converts zero-terminated texts between UTF-16, UTF-8 and the narrow code page, into buffers
 * whose size the caller gives. The UTF-8 pair decodes and encodes here, one character at a time,
 * while the narrow pair leaves the mapping to vx::EncodeText and vx::DecodeText and copies the
 * result. A size of 0 or less returns 0 and leaves the output untouched, without even a
 * terminator. No state is kept between calls.
 */
#include "camtext/camtext.h"

#include <string>
#include <string_view>
#include <cstring>

#include "vx/code_page.h"

namespace lumo {
namespace {

std::size_t Length16(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool IsHigh(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u < 0xE000; }
bool IsTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

int Utf16ToUtf8(const char16_t* in, char* out, int size) {
  if (size <= 0) return 0;
  int n = 0;
  for (std::size_t i = 0; in[i];) {
    char32_t c = in[i];
    std::size_t units = 1;
    // Reading in[i + 1] is within the text, as in[i] is not zero; at worst it is the terminator,
    // which is no low surrogate.
    if (IsHigh(c) && IsLow(in[i + 1])) {
      // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      units = 2;
    } else if (IsHigh(c) || IsLow(c)) {
      c = 0xFFFD;
    }
    unsigned char seq[4];
    int len;
    if (c < 0x80) {
      seq[0] = static_cast<unsigned char>(c);
      len = 1;
    } else if (c < 0x800) {
      seq[0] = 0xC0 | (c >> 6);
      seq[1] = 0x80 | (c & 0x3F);
      len = 2;
    } else if (c < 0x10000) {
      seq[0] = 0xE0 | (c >> 12);
      seq[1] = 0x80 | ((c >> 6) & 0x3F);
      seq[2] = 0x80 | (c & 0x3F);
      len = 3;
    } else {
      seq[0] = 0xF0 | (c >> 18);
      seq[1] = 0x80 | ((c >> 12) & 0x3F);
      seq[2] = 0x80 | ((c >> 6) & 0x3F);
      seq[3] = 0x80 | (c & 0x3F);
      len = 4;
    }
    // Tested before copying, so a character goes in whole or not at all: with size 8, two
    // three-byte characters fit and a third would need 9 of 7.
    if (n + len > size - 1) break;
    std::memcpy(out + n, seq, len);
    n += len;
    i += units;
  }
  out[n] = 0;
  return n;
}

int Utf8ToUtf16(const char* text, char16_t* out, int size) {
  if (size <= 0) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  int n = 0;
  std::size_t i = 0;
  while (in[i]) {
    const unsigned char b0 = in[i];
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b0 < 0x80) {
      c = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0) {
      if (!in[i + 1]) break;
      if (IsTrail(in[i + 1])) {
        c = ((b0 & 0x1F) << 6) | (in[i + 1] & 0x3F);
        len = 2;
      }
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      // A wrong trail byte does not end the text: len stays 1, so the lead gives U+FFFD and the
      // next byte is read afresh.
      if (!in[i + 1] || (IsTrail(in[i + 1]) && !in[i + 2])) break;
      if (IsTrail(in[i + 1]) && IsTrail(in[i + 2])) {
        const char32_t v = ((b0 & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
        // Older clients wrote U+0080 to U+07FF overlong in three bytes: kept readable. An
        // overlong ASCII character (a hidden zero, quote or separator) is not.
        if (v >= 0x80) c = v;
        // A refused value still uses up all three bytes: E0 81 81 gives one U+FFFD, not three.
        len = 3;
      }
    } else if (b0 >= 0xF0 && b0 < 0xF5) {
      std::size_t k = 1;
      while (k < 4 && in[i + k] && IsTrail(in[i + k])) ++k;
      if (k < 4 && !in[i + k]) break;
      if (k == 4) {
        const char32_t v = ((b0 & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) |
                           ((in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
        if (v >= 0x10000 && v < 0x110000) c = v;
        len = 4;
      }
    }
    if (c >= 0x10000) {
      // Both halves of the pair or neither.
      if (n + 2 > size - 1) break;
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      if (n + 1 > size - 1) break;
      out[n++] = static_cast<char16_t>(c);
    }
    i += len;
  }
  out[n] = 0;
  return n;
}

int Utf16ToAnsi(const char16_t* in, char* out, int size) {
  if (size <= 0) return 0;
  const auto narrow = vx::EncodeText(std::u16string_view(in, Length16(in)), vx::NarrowCodePage(),
                                     static_cast<std::size_t>(size - 1));
  const std::size_t n = narrow ? narrow->size() : 0;
  if (n) std::memcpy(out, narrow->data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}

int AnsiToUtf16(const char* in, char16_t* out, int size) {
  if (size <= 0) return 0;
  const int code_page = vx::NarrowCodePage();
  const std::string_view bytes(in);
  const auto wide = vx::DecodeText(bytes, code_page);
  std::size_t n = 0;
  if (wide) {
    // Moves the cut back if it would split a surrogate pair.
    n = vx::CharBoundary(std::u16string_view(*wide), static_cast<std::size_t>(size - 1));
    std::memcpy(out, wide->data(), n * sizeof(char16_t));
  }
  out[n] = 0;
  return static_cast<int>(n);
}

}  // namespace lumo
