// The language files a program offers, each named in its own language's code page (files made
// by iconv).
#include "client_base/language_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "temp_folder.h"
#include "vx/code_page.h"

namespace vx::ui {
namespace {

TEST(LanguageFiles, AreNamedInTheirOwnCodePage) {
  vx::testing::TempFolder pf;
  const std::string lang = pf.File("Language");
  ASSERT_EQ(std::system(("mkdir -p " + lang + "/sub.ini").c_str()), 0);  // a folder is skipped
  struct File {
    const char *file, *code_page, *name, *id;
    int lang_id;
  } files[] = {
      {"chs.ini", "CP936", "简体中文", "0x0804", 0x0804},
      {"cht.ini", "CP950", "繁體中文", "0x0404", 0x0404},
      {"kor.ini", "CP949", "한국어", "0x0412", 0x0412},
      {"none.ini", "CP936", "", "0x0409", 0},  // no name: skipped
      {"upper.INI", "CP1252", "English", "0x0409", 0x0409},
  };
  for (const File& f : files) {
    const std::string cmd = std::string("printf '[Language]\\nLanguage=%s\\nLangID=%s\\n' '") + f.name +
                            "' '" + f.id + "' | iconv -f UTF-8 -t " + f.code_page + " > " + lang +
                            "/" + f.file;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  const auto list = ListLanguageFiles(pf.Path() + "/");
  ASSERT_EQ(list.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const File& f = files[i < 3 ? i : 4];
    EXPECT_EQ(vx::WideToUtf8(list[i].name), f.name);
    EXPECT_EQ(list[i].lang_id, f.lang_id);
  }
}

}  // namespace
}  // namespace vx::ui
