#pragma once
#include <string>
namespace shell {
// Chooses and loads the language file of the program folder (built-in files written when
// none matches).
void SelectLanguage(const std::string& program_folder);
}  // namespace shell
