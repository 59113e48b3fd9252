/*
 * Checks how SelectLanguage picks a language file from the LangID in LocalSet.ini and the system
 * language, and what the built-in files it puts under Language/ contain. The tests share folder_,
 * which names a temporary home and ends in a slash, and AskFor writes the setting there before
 * SelectLanguage runs. Sections, ReadsInChinese and Fields turn raw file bytes into values that
 * the comparison of the Chinese files with the English one can check. The system and chosen
 * languages live outside the fixture, so TearDown sets both back to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
  // The trailing slash matters: paths here are built by plain concatenation, such as folder_ +
  // "LocalSet.ini". The fixed system language keeps the tests independent of the machine's locale.
  void SetUp() override {
    folder_ = home_.Path() + "/";
    vx::SetSystemLanguage(0x0409);
  }
  void TearDown() override {
    vx::SetSystemLanguage(0);
    vx::ui::SetChosenLanguage(0);
  }
  // Writes below whatever folder_ holds at the time of the call, so a test that switches folders
  // has to do so first.
  void AskFor(const char* lang_id) {
    vx::WriteProfileString(folder_ + "LocalSet.ini", "Language", "LangID", lang_id);
  }
  // With no slash in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path is
  // returned.
  std::string Name(const LanguageChoice& c) { return c.path.substr(c.path.rfind('/') + 1); }
  std::string Bytes(const std::string& file) {
    std::string b;
    vx::ReadWholeFile(folder_ + "Language/" + file, b);
    return b;
  }

  vx::testing::TempFolder home_;
  std::string folder_;
};

// Chosen and requested differ when the setting cannot be met: 0x040c without a French file records
// 0x040C as requested but 0x0409 as chosen. A missing, empty or zero setting gives requested 0,
// and the system language decides.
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
  // Each row gets its own empty home. Files left by an earlier row would otherwise match later
  // ones and spoil the check that Multi_eng.ini was or was not written.
  for (const Case& c : cases) {
    vx::testing::TempFolder home;
    folder_ = home.Path() + "/";
    if (c.lang_id) AskFor(c.lang_id);
    if (c.user_file) {
      vx::MakeDirectories(folder_ + "Language");
      std::ofstream(folder_ + "Language/French.ini")
          << "[Language]\r\nLanguage=Francais\r\nLangID=0x040C\r\n\r\n[StringTable]\r\n336=Erreur\r\n";
    }
    // Several rows pair the setting with a different locale, such as 1033 with 0x0804, to show
    // that a usable setting wins over the system language.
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

// One selection is enough to put all four built-in files in place, which the loops below then read
// directly.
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
  }
  // Each file in its language's code page; the Korean one carries the English texts.
  struct Text {
    const char* file;
    int code_page;
    const char* section;
    const char* key;
    const char* utf8;
  } texts[] = {
      {"Multi_eng.ini", 1252, "StringTable", "252", "Login system"},
      {"Multi_kor.ini", 949, "StringTable", "153", "Thirty-six Screens"},
      {"Multi_ch.ini", 936, "StringTable", "252", "登录系统"},
      {"Multi_ch.ini", 936, "StringTable", "153", "三十六画面"},
      {"Multi_ch.ini", 936, "IDD_LOGIN_DLG", "Title", "登录"},
      {"Multi_ch.ini", 936, "IDR_CHANNEL_MENU", "04", "画面分割"},
      {"Multi_ch.ini", 936, "StringTablePlayer", "6", "播放"},
      {"Multi_ch(TW).ini", 950, "StringTable", "374", "取消登入"},
      {"Multi_ch(TW).ini", 950, "IDD_DIALOG_SEARCHFILE", "IDD_DIALOG_SEARCHFILE_1013", "通道："},
  };
  for (const Text& t : texts) {
    // The profile reader hands back bytes in the file's own code page, so both sides are brought
    // to UTF-16 before comparing. A failed decode becomes an empty text, which matches none of the
    // expected ones.
    const std::string bytes = vx::ReadProfileString(folder_ + "Language/" + t.file, t.section, t.key, "");
    EXPECT_EQ(vx::Utf8ToWide(t.utf8), vx::DecodeText(bytes, t.code_page).value_or(u"")) << t.file << " " << t.key;
  }
}

// The values of a language file by section, decoded from its code page, in file order.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::u16string>>>> Sections(
    const std::string& bytes, int code_page) {
  // A vector of pairs rather than a map, because the caller compares keys by position and needs
  // the file's order.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::u16string>>>> sections;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    // A last line without CRLF runs to the end of the bytes; start then lands past the end and the
    // loop stops.
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    // The name is the line without its two brackets: "[StringTable]" has 13 characters, so 11 are
    // taken from position 1.
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos && !sections.empty()) {
      // The split is at the first '=', so a value may contain further ones. Key lines before the
      // first section header are dropped, as there is no section to hold them.
      sections.back().second.push_back({line.substr(0, eq), vx::DecodeText(line.substr(eq + 1), code_page).value_or(u"?")});
    }
  }
  return sections;
}

// A text a Chinese operator reads as it stands: Chinese characters, or only names, acronyms,
// numbers, format fields and signs (PAL, DHCP, %s, (1-100), yyyy-mm-dd).
bool ReadsInChinese(const std::u16string& text) {
  static const std::set<std::u16string> names = {u"PPPoE", u"VexaImageClient", u"Vexa", u"Web", u"Wi", u"Fi",
                                                 u"bmp",   u"jpg",             u"fls",  u"wav", u"yyyy", u"mm",
                                                 u"dd",    u"hh",              u"ss",   u"s",   u"d"};
  std::u16string word;
  // Judges the run of Latin letters collected so far and clears it for the next one. "DHCP" passes
  // for having no lower-case letter and "yyyy" for being listed, while "Login" fails both tests.
  // An empty run passes.
  auto word_reads = [&] {
    const bool acronym = std::none_of(word.begin(), word.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
    const bool ok = word.empty() || acronym || names.count(word);
    word.clear();
    return ok;
  };
  // A single Chinese character makes the whole text pass, whatever Latin words stand beside it.
  bool chinese = false, ok = true;
  for (const char16_t c : text) {
    if (c >= 0x4E00 && c <= 0x9FFF) chinese = true;
    // Any other character ends the word. There word_reads() stands before && ok so that it still
    // runs, and clears the word, after an earlier failure.
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) word.push_back(c);
    else ok = word_reads() && ok;
  }
  // Judges a word that reaches the end of the text with no sign after it to close it.
  ok = word_reads() && ok;
  return chinese || ok;
}

// The format fields of a text in order ("%s", "%d"), which the program fills whatever the language.
std::string Fields(const std::u16string& text) {
  std::string fields;
  // Testing i + 1 against the size keeps the look-ahead in range and handles an empty text. "%s:
  // %d" gives "sd".
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == u'%' && (text[i + 1] == u's' || text[i + 1] == u'd')) fields += char(text[++i]);
  return fields;
}

// Two passes per file: first the English sections are matched by position against the translation,
// then the whole translation, including sections English lacks, is checked for text left in
// English.
TEST_F(LanguageTest, TheChineseFilesCarryEveryTextInChineseUnderTheEnglishKeys) {
  AskFor("0x0409");
  SelectLanguage(folder_);
  const auto english = Sections(Bytes("Multi_eng.ini"), 1252);
  for (const auto& [file, code_page] : {std::pair<const char*, int>{"Multi_ch.ini", 936}, {"Multi_ch(TW).ini", 950}}) {
    SCOPED_TRACE(file);
    const auto chinese = Sections(Bytes(file), code_page);
    std::map<std::string, std::vector<std::pair<std::string, std::u16string>>> by_name(chinese.begin(), chinese.end());
    // Every section and key of the English file, in its order, with the same format fields.
    for (const auto& [section, values] : english) {
      // Skipped because this section describes the file itself, its LangID for instance, and so
      // differs between languages.
      if (section == "Language") continue;
      // Must stop the test here: by_name[section] below would quietly insert an empty section for
      // a missing name.
      ASSERT_TRUE(by_name.count(section)) << section;
      const auto& translated = by_name[section];
      // Keeps translated[i] in range below. Further keys may follow the English ones, but not
      // stand between them.
      ASSERT_GE(translated.size(), values.size()) << section;
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].first, translated[i].first) << section;
        EXPECT_EQ(Fields(values[i].second), Fields(translated[i].second)) << section << " " << values[i].first;
      }
    }
    // Menus and dialogs besides, and nothing left in English.
    EXPECT_GT(chinese.size(), english.size() + 40);
    for (const auto& [section, values] : chinese) {
      if (section == "Language") continue;
      for (const auto& [key, text] : values)
        EXPECT_TRUE(ReadsInChinese(text)) << section << " " << key << " \"" << vx::WideToUtf8(text) << "\"";
    }
  }
}

// The steps build on each other in one folder: write the built-ins, edit one, delete another, then
// ask for a language that no file has.
TEST_F(LanguageTest, BuiltInsNeverOverEdits) {
  AskFor("0x0412");
  SelectLanguage(folder_);
  // An edited built-in file stays as edited.
  const std::string edited = "[Language]\r\nLangID=0x0412\r\n\r\n[StringTable]\r\n336=edited\r\n";
  // The edited text keeps LangID=0x0412, so the next selection still matches this file.
  ASSERT_TRUE(vx::WriteFileAtomic(folder_ + "Language/Multi_kor.ini", edited.data(), edited.size()));
  SelectLanguage(folder_);
  EXPECT_EQ(edited, Bytes("Multi_kor.ini"));
  EXPECT_EQ(u"edited", vx::ui::GetLangText(336));
  // A deleted one comes back only when no file matches.
  vx::RemoveFile(folder_ + "Language/Multi_ch.ini");
  SelectLanguage(folder_);  // 0x0412 matches the edited file
  EXPECT_FALSE(vx::FileExists(folder_ + "Language/Multi_ch.ini"));
  // With no file for 0x0407 the built-ins are needed again: the deleted one is written back and
  // the edited one is left alone.
  AskFor("0x0407");
  EXPECT_TRUE(SelectLanguage(folder_).built_in);
  EXPECT_TRUE(vx::FileExists(folder_ + "Language/Multi_ch.ini"));
  EXPECT_EQ(edited, Bytes("Multi_kor.ini"));
}

// An unknown id returns 0 and leaves no file behind. A known one returns 1 even when the target's
// folder does not exist yet.
TEST_F(LanguageTest, ExtractOwnerData) {
  EXPECT_EQ(0, ExtractOwnerData(1, folder_ + "none.ini"));
  EXPECT_FALSE(vx::FileExists(folder_ + "none.ini"));
  EXPECT_EQ(1, ExtractOwnerData(kEnglishFile, folder_ + "eng.ini"));
  EXPECT_EQ(1, ExtractOwnerData(kEnglishFile, folder_ + "missing-folder/eng.ini"));
  EXPECT_EQ(0x0409, ParseLangId(vx::ReadProfileString(folder_ + "eng.ini", "Language", "LangID", "")));
}

}  // namespace
}  // namespace app_language
