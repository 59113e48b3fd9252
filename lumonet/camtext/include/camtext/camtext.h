// Conversions between the cameras' UTF-8 texts, UTF-16 and the suite's narrow code page.
//
// Every output is zero-terminated and never cut inside a character: a conversion that does not
// fit stops at the last whole character that leaves room for the terminator. Inputs are
// zero-terminated. Sizes are in output units (bytes, or UTF-16 code units), terminator included.
#pragma once

#include "vx/types.h"

namespace lumo {

// Standard UTF-8 (one to four bytes; a surrogate pair becomes one four-byte sequence, an unpaired
// surrogate U+FFFD). Returns the bytes written, without the terminator.
int Utf16ToUtf8(const char16_t* in, char* out, int size);

// Standard UTF-8, also reading the overlong three-byte form older clients wrote for U+0080 to
// U+07FF, and three-byte surrogates. A byte that starts no valid sequence gives U+FFFD; a
// sequence cut by the terminator ends the text. Returns the code units written.
int Utf8ToUtf16(const char* in, char16_t* out, int size);

// To and from the suite's narrow ("ANSI") code page (vx::NarrowCodePage). A character the code
// page lacks becomes "?"; an undecodable byte becomes "?" too. An empty input gives an empty
// output.
int Utf16ToAnsi(const char16_t* in, char* out, int size);
int AnsiToUtf16(const char* in, char16_t* out, int size);

}  // namespace lumo
