// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include <string>
#include <string_view>

#include "vx/types.h"

namespace vx {

// Room a text of length bytes needs, with its terminating zero.
constexpr int Base64Capacity(int length) { return length > 0 ? (length + 2) / 3 * 4 + 1 : 1; }

// Writes the zero-terminated Base64 text of data into out, which holds Base64Capacity(length)
// bytes. Returns the number of characters (4 x ceil(length / 3)), also stored in *out_length
// when given. A length of 0 or less gives an empty text and 0.
int Base64Encode(const void* data, int length, char* out, int* out_length = nullptr);

// The bytes of a Base64 text read leniently, as servers' prompts need: characters outside the
// standard alphabet are skipped, "=" ends the data, and a last group of one character is dropped.
std::string Base64DecodeLenient(std::string_view text);

}  // namespace vx
