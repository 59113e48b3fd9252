// Chooses the interface language until the language room is linked in: the English texts
// built into the program.
#include <string>

#include "shell_language.h"
#include "ui_base/lang_file.h"

namespace shell {

void SelectLanguage(const std::string& program_folder) {
  vx::ui::GlobalLangFile().Load((program_folder + "Language/Multi_eng.ini").c_str());
}

}  // namespace shell
