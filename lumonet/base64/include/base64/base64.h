// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include "vx/types.h"

namespace lumo {

// Room a text of length bytes needs, with its terminating zero.
constexpr int Base64Capacity(int length) { return length > 0 ? (length + 2) / 3 * 4 + 1 : 1; }

// Writes the zero-terminated Base64 text of data into out, which holds Base64Capacity(length)
// bytes. Returns the number of characters (4 x ceil(length / 3)), also stored in *out_length
// when given. A length of 0 or less gives an empty text and 0.
int Base64Encode(const void* data, int length, char* out, int* out_length = nullptr);

}  // namespace lumo
