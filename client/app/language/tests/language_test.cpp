#include <gtest/gtest.h>

#include <fstream>

#include "app_language/language.h"
#include "temp_folder.h"
#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace app_language {
namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.Path() + "/";
    vx::SetSystemLanguage(0x0409);
  }
  void TearDown() override {
    vx::SetSystemLanguage(0);
    vx::ui::SetChosenLanguage(0);
  }
  void AskFor(const char* lang_id) {
    vx::WriteProfileString(folder_ + "LocalSet.ini", "Language", "LangID", lang_id);
  }
  std::string Name(const LanguageChoice& c) { return c.path.substr(c.path.rfind('/') + 1); }
  std::string Bytes(const std::string& file) {
    std::string b;
    vx::ReadWholeFile(folder_ + "Language/" + file, b);
    return b;
  }

  vx::testing::TempFolder home_;
  std::string folder_;
};

TEST_F(LanguageTest, ChoiceTable) {
  struct Case {
    const char* lang_id;  // null: no [Language] section
    bool user_file;       // Language/French.ini with LangID 0x040C
    vx::u16 locale;
    const char* file;
    vx::u16 chosen, requested;
  } cases[] = {
      {"0x0412", false, 0x0409, "Multi_kor.ini", 0x0412, 0x0412},
      {"1033", false, 0x0804, "Multi_eng.ini", 0x0409, 0x0409},  // decimal, the same as 0x0409
      {"0x0409", false, 0x0804, "Multi_eng.ini", 0x0409, 0x0409},
      {"0x040C", true, 0x0409, "French.ini", 0x040C, 0x040C},
      {"0x040c", false, 0x0409, "Multi_eng.ini", 0x0409, 0x040C},  // no such file: English
      {"0x0404", false, 0x0409, "Multi_ch(TW).ini", 0x0404, 0x0404},
      {nullptr, false, 0x0804, "Multi_ch.ini", 0x0804, 0},  // the locale decides
      {"0", false, 0x0412, "Multi_kor.ini", 0x0412, 0},
      {"", false, 0x0404, "Multi_ch(TW).ini", 0x0404, 0},
      {"0x1", false, 0x0409, "Multi_eng.ini", 0x0409, 0x0001},
  };
  for (const Case& c : cases) {
    vx::testing::TempFolder home;
    folder_ = home.Path() + "/";
    if (c.lang_id) AskFor(c.lang_id);
    if (c.user_file) {
      vx::MakeDirectories(folder_ + "Language");
      std::ofstream(folder_ + "Language/French.ini")
          << "[Language]\r\nLanguage=Francais\r\nLangID=0x040C\r\n\r\n[StringTable]\r\n336=Erreur\r\n";
    }
    vx::SetSystemLanguage(c.locale);
    LanguageChoice choice = SelectLanguage(folder_);
    SCOPED_TRACE(c.lang_id ? c.lang_id : "(none)");
    EXPECT_EQ(c.file, Name(choice));
    EXPECT_EQ(c.chosen, choice.chosen);
    EXPECT_EQ(c.requested, choice.requested);
    EXPECT_EQ(c.chosen, vx::ui::ChosenLanguage());
    // A matched user file means the built-ins were not needed.
    EXPECT_EQ(!c.user_file, vx::FileExists(folder_ + "Language/Multi_eng.ini"));
  }
}

TEST_F(LanguageTest, BuiltInFiles) {
  AskFor("0x0409");
  SelectLanguage(folder_);
  EXPECT_EQ(u"User or password error", vx::ui::GetLangText(336));
  EXPECT_EQ(u"Probe", vx::ui::GetLangText(208));
  struct Case {
    const char* file;
    const char* lang_id;
  } cases[] = {{"Multi_eng.ini", "0x0409"},
               {"Multi_ch.ini", "0x0804"},
               {"Multi_ch(TW).ini", "0x0404"},
               {"Multi_kor.ini", "0x0412"}};
  for (const Case& c : cases) {
    const std::string path = folder_ + "Language/" + c.file;
    EXPECT_EQ(c.lang_id, vx::ReadProfileString(path, "Language", "LangID", "")) << c.file;
    // English texts in every copy, for every id the shell shows.
    EXPECT_EQ("Login system", vx::ReadProfileString(path, "StringTable", "252", "")) << c.file;
    EXPECT_EQ("Thirty-six Screens", vx::ReadProfileString(path, "StringTable", "153", ""));
    EXPECT_EQ("Cancel login", vx::ReadProfileString(path, "StringTable", "374", ""));
  }
}

TEST_F(LanguageTest, BuiltInsNeverOverEdits) {
  AskFor("0x0412");
  SelectLanguage(folder_);
  // An edited built-in file stays as edited.
  const std::string edited = "[Language]\r\nLangID=0x0412\r\n\r\n[StringTable]\r\n336=edited\r\n";
  ASSERT_TRUE(vx::WriteFileAtomic(folder_ + "Language/Multi_kor.ini", edited.data(), edited.size()));
  SelectLanguage(folder_);
  EXPECT_EQ(edited, Bytes("Multi_kor.ini"));
  EXPECT_EQ(u"edited", vx::ui::GetLangText(336));
  // A deleted one comes back only when no file matches.
  vx::RemoveFile(folder_ + "Language/Multi_ch.ini");
  SelectLanguage(folder_);  // 0x0412 matches the edited file
  EXPECT_FALSE(vx::FileExists(folder_ + "Language/Multi_ch.ini"));
  AskFor("0x0407");
  EXPECT_TRUE(SelectLanguage(folder_).built_in);
  EXPECT_TRUE(vx::FileExists(folder_ + "Language/Multi_ch.ini"));
  EXPECT_EQ(edited, Bytes("Multi_kor.ini"));
}

TEST_F(LanguageTest, ExtractOwnerData) {
  EXPECT_EQ(0, ExtractOwnerData(1, folder_ + "none.ini"));
  EXPECT_FALSE(vx::FileExists(folder_ + "none.ini"));
  EXPECT_EQ(1, ExtractOwnerData(kEnglishFile, folder_ + "eng.ini"));
  EXPECT_EQ(1, ExtractOwnerData(kEnglishFile, folder_ + "missing-folder/eng.ini"));
  EXPECT_EQ(0x0409, ParseLangId(vx::ReadProfileString(folder_ + "eng.ini", "Language", "LangID", "")));
}

}  // namespace
}  // namespace app_language
