/*
 * Keeps one process-wide state object and fills it in two steps: the program folder must be set
 * first, because the language choice is looked up from it. The file-name helpers stand apart and
 * read no shared state.
 */
#include "player/app.h"

#include "app_language/language.h"
#include "client_base/text.h"

namespace player {

PlayerGlobals& Globals() {
  static PlayerGlobals globals;
  return globals;
}

void InitProgramFolder(const std::string& folder) {
  PlayerGlobals& g = Globals();
  g.program_folder = folder;
  if (g.program_folder.empty() || g.program_folder.back() != '/') g.program_folder += '/';
  g.local_set_path = g.program_folder + "LocalSet.ini";
}

void SelectPlayerLanguage() {
  PlayerGlobals& g = Globals();
  const app_language::LanguageChoice choice = app_language::ChoosePlayerLanguage(g.program_folder);
  g.configured_lang_id = choice.requested;
  g.ui_lang_id = choice.chosen;
  g.language_file_path = choice.path;
  // The store cuts what it reads on characters of the language in use.
  vx::ui::SetChosenLanguage(g.ui_lang_id);
  g.language_ini.SetFileName(choice.path.c_str());
}

namespace {

template <typename String>
String NamePart(const String& path) {
  // The colon counts as a separator too: "C:a.vxr" gives "a.vxr". A path that ends in a separator
  // gives an empty name.
  const auto at = path.find_last_of(String{'/', '\\', ':'});
  return at == String::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string GetFileNamePart(const std::string& path) { return NamePart(path); }
std::u16string GetFileNamePart(const std::u16string& path) { return NamePart(path); }

}  // namespace player
