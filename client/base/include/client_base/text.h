// Conversions between the toolkit's wide texts (UTF-16 in char16_t) and the multibyte texts of
// files, devices and language files, chosen by language id; the simplified/traditional Chinese
// mapping for device texts; GUID texts.
#pragma once

#include <string>
#include <string_view>

#include "vx/types.h"

namespace vx::ui {

// The language id of the loaded language file (0x0409, 0x0804, 0x0404, 0x0412, ...), set by
// start-up when it chooses the language; 0 stands for the narrow-text code page.
u16 ChosenLanguage();
void SetChosenLanguage(u16 language);

// The ANSI code page of a language id, -1 when it has none.
int LcidToCodePage(u32 lcid);

// The code page WideToMbcs and MbcsToWide use for an id: -1 picks the system's default language
// (WideToMbcs) or the chosen language (MbcsToWide), 0 the narrow-text code page; -1 when none.
int WideCodePage(int lcid);
int MbcsCodePage(int lcid);

// Converts into dest (size bytes), always terminated: a result that does not fit is cut to at
// most size - 1 bytes on a character boundary. The cut flag is accepted and changes nothing.
// Returns the bytes written before the terminator, or -1 (nothing written) when the code page is
// unknown or size is 0.
int WideToMbcs(std::u16string_view text, char* dest, int size, int lcid, bool cut = true);
// Converts into dest (size characters), cut to size - 1 characters (never inside a surrogate
// pair) and terminated. An empty source or an unknown code page leaves dest unchanged (-1).
int MbcsToWide(std::string_view text, char16_t* dest, int size, int lcid = -1);

// The same conversions as strings, cut as above to max_bytes or max_chars; an unknown code page
// gives the empty string.
std::string WideToMbcs(std::u16string_view text, int lcid, std::size_t max_bytes);
std::u16string MbcsToWide(std::string_view text, int lcid, std::size_t max_chars);

// Code page 936 in and out. With the chosen language 1028 the decoded text is mapped to
// traditional characters, and a text to encode is first mapped to simplified ones. GbkToWide
// writes nothing when the chosen language is set and has no code page; WideToGbk writes at most
// size bytes (terminated when there is room) and returns the bytes of text written.
int GbkToWide(std::string_view text, char16_t* dest, int size);
int WideToGbk(std::u16string_view text, char* dest, int size);

// Simplified to traditional Chinese and back, character by character as the locale mapping of
// the system does (through ICU's Hans-Hant transform).
std::u16string ToTraditionalChinese(std::u16string_view text);
std::u16string ToSimplifiedChinese(std::u16string_view text);

// A new GUID as 32 upper-case hexadecimal digits in the first 32 bytes of dest, no terminator
// (callers pass a zeroed field of at least 33 bytes). Returns 32.
int MakeGuidString(char* dest);

}  // namespace vx::ui
