// Text fields of the parameter records, and reading a record with the length the device filled.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "vx/types.h"

namespace devparams {

inline constexpr int kCp936 = 936;

// A record's text field as shown: clean when its bytes are text of the code page (a bad byte is
// shown as '?'); terminated when a zero ends it inside the field.
struct FieldText {
  std::u16string text;
  bool clean = true;
  bool terminated = true;
};
FieldText ReadField(const char* field, std::size_t width, int code_page);

// Writes text into the field, cut to width - 1 bytes on a character boundary, zero-padded.
// False (field untouched) when the code page cannot be converted.
bool WriteField(char* field, std::size_t width, std::u16string_view text, int code_page);

// Writes the shown text back: an unedited text keeps its bytes as read (a bad byte or a missing
// terminator goes back unchanged); an edited one is written as WriteField does.
bool StoreField(char* field, std::size_t width, const FieldText& shown, std::u16string_view edited,
                int code_page);

// A dotted address field as an address in host order, read as inet_addr reads it: a text that
// is no address gives 255.255.255.255.
vx::u32 AddressOfText(const char* field, std::size_t width);
// The address as dotted text into the field (zero-padded).
void WriteAddress(char* field, std::size_t width, vx::u32 address);

// One read of size bytes into buffer, the device library's answer code.
using RecordReader = std::function<int(void* buffer, int size)>;

// What a record read brought: the answer, how many leading bytes the device filled, how many
// requests it took.
struct ReadOutcome {
  int code = -1;
  int copied = 0;
  int round_trips = 0;
  bool Whole(int size) const { return code == 0 && copied == size; }
};

// The device library reports no copied length: the buffer is filled with 0xA5 and read; only
// when its last byte still holds 0xA5 is it read again over 0x5A. The bytes overwritten under
// both fillers are what the device sent. On a failed read the buffer is zeroed.
ReadOutcome ReadWithLength(const RecordReader& read, void* buffer, int size);

}  // namespace devparams
