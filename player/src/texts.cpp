/*
 * Converts the player's texts between bytes and UTF-16, and looks up interface texts by number. A
 * lookup tries the language file first, then the built-in resource, and writes a built-in text it
 * finds back to the file so that later lookups can read it there.
 */
#include "player/texts.h"

#include <cstdio>

#include "player/app.h"
#include "client_base/text.h"
#include "vx/resource.h"

namespace player {

namespace {

// -1 selects the current interface language; other values pass through unchanged.
int LanguageOf(int lcid) { return lcid == -1 ? Globals().ui_lang_id : lcid; }

// Also the default that marks a missing key, so an entry holding exactly this text counts as
// missing.
constexpr char kNotFound[] = "Not found";

}  // namespace

// The toolkit's conversions keep one byte (character) for the terminator inside the size; the
// player's buffers hold one more than their limit.
int MbcsToWide(std::string_view text, char16_t* out, int max_chars, int lcid) {
  if (max_chars < 0) return -1;
  return vx::ui::MbcsToWide(text, out, max_chars + 1, LanguageOf(lcid));
}

int WideToMbcs(std::u16string_view text, char* out, int max_bytes, int lcid) {
  if (max_bytes < 0) return -1;
  return vx::ui::WideToMbcs(text, out, max_bytes + 1, LanguageOf(lcid));
}

std::u16string FromLanguageText(std::string_view value) {
  return vx::ui::MbcsToWide(value, LanguageOf(-1), kMaxTextChars);
}

std::string ToLanguageText(std::u16string_view text) {
  return vx::ui::WideToMbcs(text, LanguageOf(-1), kMaxTextBytes);
}

std::u16string GetPlayerText(int id) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", id);
  return GetPlayerTextByKey(key, static_cast<unsigned>(id));
}

std::u16string GetPlayerTextByKey(const char* key, unsigned id) {
  vx::ui::CIniFile& ini = Globals().language_ini;
  const char* value = ini.ReadString(kNumberedSection, key, kNotFound);
  if (!value || std::string_view(value) == kNotFound) {
    const std::u16string built_in = vx::LoadString(id);
    if (!built_in.empty()) ini.WriteString(kNumberedSection, key, ToLanguageText(built_in).c_str());
    return built_in;
  }
  std::u16string text = FromLanguageText(value);
  // Turns each backslash followed by n into one line break; ++at then steps past it.
  for (std::size_t at = 0; (at = text.find(u"\\n", at)) != std::u16string::npos; ++at)
    text.replace(at, 2, 1, u'\n');
  return text;
}

}  // namespace player
