// Code pages through iconv, in place of MultiByteToWideChar, WideCharToMultiByte and the locale
// queries. Wide texts are UTF-16 in char16_t.
//
// The suite's narrow ("ANSI") texts in records, stores, settings and exports are in one code page
// per process, 936 unless changed; only the window layer converts them for people. The language of
// the user interface follows the locale (LC_ALL, LC_MESSAGES, LANG); tests may set both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vx/types.h"

namespace vx {

inline constexpr int kCodePageUtf8 = 65001;

// The narrow-text code page of the process (the system ANSI code page of the design).
int NarrowCodePage();
void SetNarrowCodePage(int code_page);

// The language of the user interface as a Windows language id (0x0409, 0x0804, ...): the one set
// with SetSystemLanguage, else the locale's, else 0x0409.
u16 SystemLanguage();
// 0 goes back to the locale.
void SetSystemLanguage(u16 language);
// "zh_TW.UTF-8" -> 0x0404; 0x0409 for "C", "POSIX", empty or unknown names.
u16 LanguageFromLocaleName(std::string_view name);

// The ANSI code page of a language or locale id (the low 16 bits count), or -1 when it has none
// that this machine can convert. 0x0400 and 0x0800 (user and system default) give the code page of
// SystemLanguage().
int LcidToCodePage(u32 lcid);
bool IsCodePageSupported(int code_page);

// Conversions. Characters that have no place in the target become '?', as do bytes that begin no
// character of the source code page. nullopt only for a code page that cannot be converted.
std::optional<std::u16string> DecodeText(std::string_view bytes, int code_page);
std::optional<std::string> EncodeText(std::u16string_view text, int code_page);
// A record's zero-padded narrow text field (at most width bytes, terminator optional) as UTF-16,
// in the narrow code page; empty when that page cannot be converted.
std::u16string DecodeNarrowField(const char* field, std::size_t width);
// As EncodeText, cut to at most max_bytes on a character boundary.
std::optional<std::string> EncodeText(std::u16string_view text, int code_page, std::size_t max_bytes);
// The same into out, whose room is reused; false (out empty) for a code page that cannot be
// converted.
bool EncodeTextInto(std::u16string_view text, int code_page, std::size_t max_bytes,
                    std::string& out);

// The largest length <= limit at which bytes (text in code_page) can be cut without splitting a
// character. Double-byte pages count a lead byte with whatever follows it.
std::size_t CharBoundary(std::string_view bytes, std::size_t limit, int code_page);
// The largest length <= limit that does not split a surrogate pair.
std::size_t CharBoundary(std::u16string_view text, std::size_t limit);

// UTF-8 and UTF-16, for paths and built-in texts (invalid sequences become U+FFFD).
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
// The same appended to out, whose room is reused.
void AppendWideAsUtf8(std::string& out, std::u16string_view text);

}  // namespace vx
