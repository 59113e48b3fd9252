// The interface language of the client and of the stand-alone player: the language file chosen
// at start-up from the Language folder of the program folder, by LocalSet.ini's [Language]
// LangID (the client) or [PlayerLanguage] LangID (the player), or else the locale, with the
// built-in files written when no file matches. Both programs write the same four files, under
// resource ids of their own. Also the built-in English strings of the shell and the player.
#pragma once

#include <string>

#include "vx/resource.h"
#include "vx/types.h"

namespace shell_language {

inline constexpr vx::u32 kEnglishFile = 142;
inline constexpr vx::u32 kChineseFile = 143;
inline constexpr vx::u32 kTaiwanFile = 394;
inline constexpr vx::u32 kKoreanFile = 425;
// The same files under the player's resource ids.
inline constexpr vx::u32 kPlayerEnglishFile = 218;
inline constexpr vx::u32 kPlayerChineseFile = 217;
inline constexpr vx::u32 kPlayerTaiwanFile = 216;
inline constexpr vx::u32 kPlayerKoreanFile = 221;

// The built-in language files (OWNER_DATA) and English strings (STRING); registered by
// SelectLanguage, and by callers that need the strings before it runs.
const vx::ResourceTable& LanguageResources();
void RegisterLanguageResources();

// Writes the bytes of the OWNER_DATA resource to path: 1 when written or when the file could not
// be made (the language store then falls back to built-in texts), 0 when there is no such
// resource.
int ExtractOwnerData(vx::u32 resource_id, const std::string& path);
// Writes the bytes of the OWNER_DATA resource to path (created or emptied): false when there is
// no such resource or the file could not be written whole.
bool WriteLanguageResource(vx::u32 resource_id, const std::string& path);

// "0x0412" or "1033" as a language id (low 16 bits); 0 for an empty or unparsable value.
vx::u16 ParseLangId(const std::string& value);

struct LanguageChoice {
  std::string path;       // the language file loaded
  vx::u16 chosen = 0;     // its language id
  vx::u16 requested = 0;  // LocalSet.ini's [Language] LangID, 0 when absent
  bool built_in = false;  // no file matched: a built-in file was chosen
};

// Chooses the language file by [Language] LangID without loading it. Language files are searched
// in name order.
LanguageChoice ChooseLanguage(const std::string& program_folder);
// The same choice by [PlayerLanguage] LangID, writing missing built-in files from the player's
// resources.
LanguageChoice ChoosePlayerLanguage(const std::string& program_folder);
// The built-in file of the language (the English one for a language without its own) loaded into
// the process-wide language store, its language made the chosen one; nothing is written. What a
// program folder without language files shows, for the checks that walk every window's texts.
void UseBuiltInLanguage(vx::u16 language);
// ChooseLanguage, then the file loaded into the process-wide language store and its language
// made the chosen one for the code-page helpers.
LanguageChoice SelectLanguage(const std::string& program_folder);

}  // namespace shell_language
