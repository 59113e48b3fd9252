// Numbered texts and the conversions of language texts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "command_output.h"
#include "player/app.h"
#include "player/texts.h"
#include "temp_folder.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace player {
namespace {

class TextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramFolder(home_.Path());
    vx::SetSystemLanguage(0x0804);
    SelectPlayerLanguage();
    file_ = Globals().language_file_path;
  }
  void TearDown() override {
    vx::SetSystemLanguage(0);
    vx::ui::SetChosenLanguage(0);
  }
  void Put(const char* key, const std::string& value) {
    vx::WriteProfileString(file_, kNumberedSection, key, value.c_str());
  }
  vx::testing::TempFolder home_;
  std::string file_;
};

TEST_F(TextsTest, MissingKeyComesBuiltInAndStays) {
  ASSERT_EQ(0x0804, Globals().ui_lang_id);
  vx::DeleteProfileKey(file_, kNumberedSection, "33");
  ASSERT_EQ("Not found", vx::ReadProfileString(file_, kNumberedSection, "33", "Not found"));
  EXPECT_EQ(u"Press the CTRL or SHIFT to select multi-channels", GetPlayerText(33));
  EXPECT_EQ("Press the CTRL or SHIFT to select multi-channels",
            vx::ReadProfileString(file_, kNumberedSection, "33", ""));
  // A value "Not found" counts as missing; an empty value is an empty text.
  Put("6", "Not found");
  EXPECT_EQ(u"play", GetPlayerText(6));
  Put("7", "");
  EXPECT_EQ(u"", GetPlayerText(7));
  // No built-in text: nothing is added.
  EXPECT_EQ(u"", GetPlayerText(77));
  EXPECT_EQ("none", vx::ReadProfileString(file_, kNumberedSection, "77", "none"));
}

TEST_F(TextsTest, BackslashNBreaksTheLine) {
  Put("21", "\xce\xc4\xbc\xfe\\n\xc3\xfb");  // CP936 for 文件\n名
  EXPECT_EQ(u"\u6587\u4ef6\n\u540d", GetPlayerText(21));
}

TEST_F(TextsTest, StoredTextsAreCutOnCharacterBoundaries) {
  // 100 characters of two bytes each: 200 bytes in CP936, one too many.
  std::u16string long_text(100, u'\u4e2d');
  char out[kMaxTextBytes + 1 + 8];
  std::memset(out, 'x', sizeof out);
  const int n = WideToMbcs(long_text, out, kMaxTextBytes);
  EXPECT_EQ(198, n);
  EXPECT_EQ('\0', out[198]);
  EXPECT_EQ('x', out[kMaxTextBytes + 1]);  // nothing past the buffer
  // iconv reads the cut text as 99 whole characters.
  vx::testing::TempFolder t;
  std::ofstream(t.Path() + "/cut.txt", std::ios::binary).write(out, n);
  int status = -1;
  const std::string utf8 = vx::testing::CommandOutput(
      "iconv -f CP936 -t UTF-8 '" + t.Path() + "/cut.txt'", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(99u * 3, utf8.size());

  // The built-in text written to the file is cut the same way.
  ASSERT_EQ(198u, ToLanguageText(long_text).size());

  // Reading keeps 1024 characters: out holds 1025.
  std::string value(1100, 'a');
  std::u16string wide(1100, u'#');
  EXPECT_EQ(kMaxTextChars, MbcsToWide(value, wide.data(), kMaxTextChars));
  EXPECT_EQ(u'\0', wide[kMaxTextChars]);
  EXPECT_EQ(u'#', wide[kMaxTextChars + 1]);
  // An empty text leaves out as it was; so does a language without a code page.
  EXPECT_EQ(-1, MbcsToWide("", wide.data(), 4));
  EXPECT_EQ(u'a', wide[0]);
  EXPECT_EQ(-1, WideToMbcs(u"x", out, 4, 0x03FF));
}

}  // namespace
}  // namespace player
