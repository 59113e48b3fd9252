// The player's process-wide values: the program folder, LocalSet.ini, the chosen language file
// and the language in use, with the language store the player's texts are read through.
#pragma once

#include <string>

#include "client_base/ini_file.h"
#include "vx/types.h"

namespace player {

struct PlayerGlobals {
  std::string program_folder;       // with its trailing '/'
  std::string local_set_path;       // program_folder + "LocalSet.ini"
  std::string language_file_path;   // the chosen language file
  vx::u16 configured_lang_id = 0;   // [PlayerLanguage] LangID, 0 when absent or unreadable
  vx::u16 ui_lang_id = 0;           // the language in use; the texts' code page follows it
  vx::ui::CIniFile language_ini;    // bound to the chosen language file
};

PlayerGlobals& Globals();

// Sets the program folder (vx::ProgramFolder(): the executable's, or $VEXA_HOME) and the path
// of LocalSet.ini beside it.
void InitProgramFolder(const std::string& folder);

// Chooses the language file by [PlayerLanguage] LangID (or the locale), writing the built-in
// files when none matches, and binds the language store to it. Run at start-up and after every
// change of the language.
void SelectPlayerLanguage();

// The part of path after its last '/', '\' or ':'; the whole path when it holds none.
std::string GetFileNamePart(const std::string& path);
std::u16string GetFileNamePart(const std::u16string& path);

}  // namespace player
