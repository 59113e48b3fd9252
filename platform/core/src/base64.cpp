/*
 * Converts bytes to padded Base64 text and back. The encoder fills a buffer sized by the caller,
 * while the lenient decoder skips characters outside the alphabet and stops at the first '='.
 */
#include "vx/base64.h"

namespace vx {

int Base64Encode(const void* data, int length, char* out, int* out_length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = static_cast<const vx::u8*>(data);
  int n = 0;
  // Each started group of 3 bytes takes 4 characters, and a zero ends the text: 4 input bytes need
  // 9 characters in out.
  for (int i = 0; i < length; i += 3) {
    const int left = length - i;
    const vx::u32 word = (vx::u32{in[i]} << 16) | (left > 1 ? vx::u32{in[i + 1]} << 8 : 0) |
                         (left > 2 ? vx::u32{in[i + 2]} : 0);
    out[n++] = kAlphabet[(word >> 18) & 63];
    out[n++] = kAlphabet[(word >> 12) & 63];
    out[n++] = left > 1 ? kAlphabet[(word >> 6) & 63] : '=';
    out[n++] = left > 2 ? kAlphabet[word & 63] : '=';
  }
  out[n] = 0;
  if (out_length) *out_length = n;
  return n;
}

std::string Base64DecodeLenient(std::string_view text) {
  std::string out;
  vx::u32 word = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else continue;
    word = (word << 6) | vx::u32(v);
    bits += 6;
    // Bits that fill no byte are dropped at the end: "QQ" gives 12 bits, so 'A' and 4 unused.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((word >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace vx
