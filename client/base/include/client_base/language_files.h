// The language files a program offers: the files of its folder's Language/ that name themselves.
#pragma once

#include <string>
#include <vector>

namespace vx::ui {

struct LanguageFile {
  std::u16string name;  // [Language] Language, in the code page of its LangID
  int lang_id = 0;      // [Language] LangID
};

// The *.ini files (any case of the extension) of program_folder's Language/ that are not folders
// and have a name, sorted by file name.
std::vector<LanguageFile> ListLanguageFiles(const std::string& program_folder);

}  // namespace vx::ui
