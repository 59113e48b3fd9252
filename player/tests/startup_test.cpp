// The player's start-up choice of its language file, the built-in files it writes, and the
// name part of a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "command_output.h"
#include "player/app.h"
#include "player/texts.h"
#include "app_language/language.h"
#include "temp_folder.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace player {
namespace {

constexpr const char* kBuiltInFiles[] = {"Multi_eng.ini", "Multi_ch.ini", "Multi_ch(TW).ini",
                                         "Multi_kor.ini"};

// Runs the start-up functions without a window, on a temporary program folder. They leave their
// outcome in Globals(), which the helpers and tests read back.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    vx::SetSystemLanguage(0);
    vx::ui::SetChosenLanguage(0);
    // ChoiceTable changes LC_ALL for the whole process.
    unsetenv("LC_ALL");
  }
  void Start() {
    InitProgramFolder(home_.Path());
    // File names are appended to this directly, so it has to end in a slash.
    folder_ = Globals().program_folder;
  }
  std::string Language(const char* file) const { return folder_ + "Language/" + file; }
  std::string Name() const {
    const std::string& p = Globals().language_file_path;
    return p.substr(p.rfind('/') + 1);
  }
  int BuiltInsPresent() const {
    int n = 0;
    for (const char* f : kBuiltInFiles) n += vx::FileExists(Language(f));
    return n;
  }
  static bool Same(const std::string& a, const std::string& b) {
    int status = -1;
    // cmp exits with 0 only for identical files, so a missing file also counts as different.
    vx::testing::CommandOutput("cmp -s '" + a + "' '" + b + "'", &status);
    return status == 0;
  }

  vx::testing::TempFolder home_;
  std::string folder_;
};

TEST_F(StartupTest, ChoiceTable) {
  struct Case {
    const char* player_lang_id;  // [PlayerLanguage] LangID; null: no LocalSet.ini
    const char* client_lang_id;  // [Language] LangID, which the player does not read
    const char* locale;          // LC_ALL, with no language set by the test hook
    const char* file;
    // configured is the number read from LocalSet.ini, 0 if absent or without digits; in_use is
    // the language of the file chosen. They can differ: 0x0C04 has no file of its own, so English,
    // 0x0409, is used. Decimal is read too: 1033 is 0x0409.
    unsigned configured, in_use;
  } cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", "Multi_ch.ini", 0, 0x0804},
      {"0x0C04", nullptr, "en_US.UTF-8", "Multi_eng.ini", 0x0C04, 0x0409},
      {"1033", nullptr, "zh_CN.UTF-8", "Multi_eng.ini", 0x0409, 0x0409},
      {"0x0404", nullptr, "en_US.UTF-8", "Multi_ch(TW).ini", 0x0404, 0x0404},
      {"0", "0x0412", "zh_CN.UTF-8", "Multi_ch.ini", 0, 0x0804},
      {"", nullptr, "ko_KR.UTF-8", "Multi_kor.ini", 0, 0x0412},
      {"0x", nullptr, "en_US.UTF-8", "Multi_eng.ini", 0, 0x0409},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case; otherwise the LocalSet.ini and language files of the case
    // before would affect the choice.
    vx::testing::TempFolder home;
    InitProgramFolder(home.Path());
    // Language() and BuiltInsPresent() work on folder_, so it has to follow the new home.
    folder_ = Globals().program_folder;
    SCOPED_TRACE(c.player_lang_id ? c.player_lang_id : "(no LocalSet.ini)");
    if (c.player_lang_id)
      vx::WriteProfileString(folder_ + "LocalSet.ini", "PlayerLanguage", "LangID", c.player_lang_id);
    if (c.client_lang_id)
      vx::WriteProfileString(folder_ + "LocalSet.ini", "Language", "LangID", c.client_lang_id);
    // Zero removes the test hook, which leaves LC_ALL to decide the system language.
    vx::SetSystemLanguage(0);
    setenv("LC_ALL", c.locale, 1);
    SelectPlayerLanguage();
    EXPECT_EQ(c.file, Name());
    EXPECT_EQ(c.configured, Globals().configured_lang_id);
    EXPECT_EQ(c.in_use, Globals().ui_lang_id);
    EXPECT_EQ(4, BuiltInsPresent());
    EXPECT_STREQ(Globals().language_file_path.c_str(), Globals().language_ini.GetFileName());
  }
}

// The file is found by its LangID, not its name, and the configured language wins over the English
// system language. Because a file matches, none of the four built-in ones is written.
TEST_F(StartupTest, MatchingFileIsChosenAndNothingWritten) {
  vx::WriteProfileString(folder_ + "LocalSet.ini", "PlayerLanguage", "LangID", "0x0412");
  vx::MakeDirectories(folder_ + "Language");
  std::ofstream(Language("hangul.ini")) << "[Language]\r\nLanguage=Hangul\r\nLangID=0x0412\r\n";
  vx::SetSystemLanguage(0x0409);
  SelectPlayerLanguage();
  EXPECT_EQ("hangul.ini", Name());
  EXPECT_EQ(0x0412, Globals().ui_lang_id);
  EXPECT_EQ(0, BuiltInsPresent());
  std::string local;
  vx::ReadWholeFile(folder_ + "LocalSet.ini", local);
  EXPECT_EQ(std::string::npos, local.find("[Language]"));  // the player writes none of the client's
}

TEST_F(StartupTest, BuiltInFilesEqualTheClientsAndAreNeverOverwritten) {
  vx::SetSystemLanguage(0x0409);
  SelectPlayerLanguage();
  vx::testing::TempFolder client;
  // The client's own start-up writes its files into a second folder, which serves as the
  // reference.
  app_language::ChooseLanguage(client.Path());
  for (const char* f : kBuiltInFiles) {
    EXPECT_TRUE(Same(Language(f), client.Path() + "/Language/" + f)) << f;
    // Every file names the player's window and its mirror item, each in its own language.
    EXPECT_NE("", vx::ReadProfileString(Language(f), "IDD_VEXAPLAYER_DIALOG", "Title", "")) << f;
    EXPECT_NE("", vx::ReadProfileString(Language(f), "StringTablePlayer", "39", "")) << f;
  }
  EXPECT_EQ("Vexa Player", vx::ReadProfileString(Language("Multi_eng.ini"), "IDD_VEXAPLAYER_DIALOG", "Title", ""));
  EXPECT_EQ("Mirror", vx::ReadProfileString(Language("Multi_eng.ini"), "StringTablePlayer", "39", ""));
  const std::string edited = "[Language]\r\nLangID=0x0804\r\n\r\n[StringTablePlayer]\r\n6=edited\r\n";
  ASSERT_TRUE(vx::WriteFileAtomic(Language("Multi_ch.ini"), edited.data(), edited.size()));
  // A copy of the edited text to compare with after the next selection.
  std::ofstream(folder_ + "saved.ini", std::ios::binary) << edited;
  vx::RemoveFile(Language("Multi_kor.ini"));
  // No file carries 0x0407, so the player goes through writing its built-in files again.
  vx::WriteProfileString(folder_ + "LocalSet.ini", "PlayerLanguage", "LangID", "0x0407");
  SelectPlayerLanguage();  // no file matches: the missing one comes back, the edited one stays
  EXPECT_TRUE(Same(Language("Multi_kor.ini"), client.Path() + "/Language/Multi_kor.ini"));
  EXPECT_TRUE(Same(Language("Multi_ch.ini"), folder_ + "saved.ini"));
  // The edited file carries this LangID, so it is loaded and its string 6 shows that the user's
  // change takes effect.
  vx::WriteProfileString(folder_ + "LocalSet.ini", "PlayerLanguage", "LangID", "0x0804");
  SelectPlayerLanguage();
  EXPECT_EQ(u"edited", GetPlayerText(6));
}

TEST_F(StartupTest, WriteLanguageResourceReportsWhatItCouldNotWrite) {
  EXPECT_TRUE(app_language::WriteLanguageResource(app_language::kPlayerKoreanFile, folder_ + "k.ini"));
  EXPECT_EQ("0x0412", vx::ReadProfileString(folder_ + "k.ini", "Language", "LangID", ""));
  // The folder "none" does not exist and is not created for the caller, so the write fails.
  EXPECT_FALSE(app_language::WriteLanguageResource(app_language::kPlayerKoreanFile, folder_ + "none/k.ini"));
  EXPECT_FALSE(app_language::WriteLanguageResource(219, folder_ + "x.ini"));
  // The unknown resource number fails without leaving an empty file behind.
  EXPECT_FALSE(vx::FileExists(folder_ + "x.ini"));
}

// The name starts after the last slash, backslash or colon, whichever comes last: "a/b\c:d" gives
// "d". A path ending in a separator gives an empty name, and one without any is returned whole.
// The wide-character overload has to agree on every row.
TEST(FileNamePart, Table) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\a\\b.asf", "b.asf"}, {"D:x.asf", "x.asf"}, {"name.asf", "name.asf"},
               {"/rec/C/0001/x.vxr", "x.vxr"}, {"a/b\\c:d", "d"}, {"dir/", ""}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, GetFileNamePart(std::string(c.path))) << c.path;
    EXPECT_EQ(vx::ui::MbcsToWide(std::string_view(c.name), 0, std::size_t(100)),
              GetFileNamePart(vx::ui::MbcsToWide(std::string_view(c.path), 0, std::size_t(100))));
  }
}

}  // namespace
}  // namespace player
