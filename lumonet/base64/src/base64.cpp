/*
 * Encodes three bytes at a time into four characters, packing them into a 24-bit word that is read
 * out six bits at a time.
 */
#include "base64/base64.h"

namespace lumo {

int Base64Encode(const void* data, int length, char* out, int* out_length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = static_cast<const vx::u8*>(data);
  int n = 0;
  for (int i = 0; i < length; i += 3) {
    const int left = length - i;
    // Missing bytes count as zero: the single byte 0x4D gives the word 0x4D0000, indexes 19 and
    // 16, and so "TQ==".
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

}  // namespace lumo
