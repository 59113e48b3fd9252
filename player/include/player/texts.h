// The player's texts: numbered texts of [StringTablePlayer] by id, with the built-in English
// ones for keys the language file lacks (which are then added to it), and the conversions every
// language text passes through, in the code page of the language in use.
#pragma once

#include <string>
#include <string_view>

namespace player {

inline constexpr const char* kNumberedSection = "StringTablePlayer";
// Language values are read up to this many characters and written up to this many bytes.
inline constexpr int kMaxTextChars = 1024;
inline constexpr int kMaxTextBytes = 199;

std::u16string GetPlayerText(int id);
std::u16string GetPlayerTextByKey(const char* key, unsigned id);

// lcid -1: the language in use; 0: the narrow-text code page; else that language's code page.
// out holds max_chars + 1 characters (max_bytes + 1 bytes): a longer result is cut on a
// character boundary and terminated. An empty text (MbcsToWide) or a language without a code
// page leaves out unchanged and gives -1; else the characters or bytes written.
int MbcsToWide(std::string_view text, char16_t* out, int max_chars, int lcid = -1);
int WideToMbcs(std::u16string_view text, char* out, int max_bytes, int lcid = -1);
// The same as strings: a language value to show (kMaxTextChars, "\n" kept as it is) and a text
// to store (kMaxTextBytes); empty when there is no code page.
std::u16string FromLanguageText(std::string_view value);
std::string ToLanguageText(std::u16string_view text);

}  // namespace player
