/*
 * Checks the text conversions, GUID text and path helpers of client_base. The conversions depend
 * on a chosen and a system language that are set by free functions, so the fixture puts both back
 * to 0 after its tests, and a test sets the language just before the calls that rely on it. The
 * expected Chinese forms come from running the opencc command on files in a temporary folder, so
 * that test needs the tool installed. The GUID and path tests use no language and stand alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "client_base/paths.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/guid.h"

namespace vx::ui {
namespace {

// The language settings live outside the fixture object, so without this reset a language chosen
// in one test would decide the code page used in the next.
class Languages : public ::testing::Test {
 protected:
  void TearDown() override {
    SetChosenLanguage(0);
    SetSystemLanguage(0);
  }
};

TEST_F(Languages, WideToMbcsPicksTheCodePageAndCutsOnCharacters) {
  // Korean as the system language shows which setting the row with lcid -1 follows: 한 comes out as
  // C7 D1, its bytes in code page 949.
  SetSystemLanguage(0x0412);
  struct Case {
    std::u16string text;
    // The size is in bytes and counts the terminator. With 2 bytes, one is left for text, which is
    // half of 中, so the result is an empty string and 0.
    int size, lcid;
    const char* expected;  // null: nothing written
    int result;
  } cases[] = {
      {u"中文", 10, 0x0804, "\xD6\xD0\xCE\xC4", 4},
      {u"中文", 4, 0x0804, "\xD6\xD0", 2},       // the terminator needs the fourth byte
      {u"中文", 3, 0x0804, "\xD6\xD0", 2},
      {u"中文", 2, 0x0804, "", 0},
      {u"中文", 10, 0, "\xD6\xD0\xCE\xC4", 4},   // the narrow-text code page
      {u"한", 10, -1, "\xC7\xD1", 2},            // the system's language
      {u"中", 10, 0x0404, "\xA4\xA4", 2},
      {u"é?€", 10, 0x0409, "\xE9?\x80", 3},
      {u"x", 10, 0x0439, nullptr, -1},            // a language without a code page
  };
  for (const auto& c : cases) {
    char dest[16];
    // The '#' fill tells an untouched buffer from an empty string: a failed conversion must leave
    // dest[0] as it was.
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(c.result, WideToMbcs(c.text, dest, c.size, c.lcid, true));
    if (c.expected) {
      EXPECT_STREQ(c.expected, dest);
    } else {
      EXPECT_EQ('#', dest[0]);
    }
  }
}

TEST_F(Languages, MbcsToWideUsesTheChosenLanguage) {
  char16_t dest[8];
  std::fill(std::begin(dest), std::end(dest), u'#');
  EXPECT_EQ(-1, MbcsToWide("", dest, 8));  // an empty source leaves the text as it was
  EXPECT_EQ(u'#', dest[0]);
  SetChosenLanguage(0x0404);
  EXPECT_EQ(1, MbcsToWide("\xA4\xA4", dest, 8));
  EXPECT_EQ(u"中", std::u16string(dest));
  SetChosenLanguage(0x0804);
  // The result counts characters, not bytes: four bytes of GBK give 2.
  EXPECT_EQ(2, MbcsToWide("\xD6\xD0\xCE\xC4", dest, 8));
  EXPECT_EQ(u"中文", std::u16string(dest));
  // Here the capacity counts char16_t units with the terminator, so 2 leaves room for one
  // character.
  EXPECT_EQ(1, MbcsToWide("\xD6\xD0\xCE\xC4", dest, 2));
  EXPECT_EQ(u"中", std::u16string(dest));
  // A language given in the call overrides the chosen one. Under 0x0409 the bytes C7 and D1 are
  // two Western letters, while the chosen 0x0804 would read them as one double-byte character.
  EXPECT_EQ(2, MbcsToWide("\xC7\xD1", dest, 8, 0x0409));
  EXPECT_EQ(u"Ç\u00D1", std::u16string(dest));
  SetChosenLanguage(0x0439);
  std::fill(std::begin(dest), std::end(dest), u'#');
  EXPECT_EQ(-1, MbcsToWide("abc", dest, 8));
  EXPECT_EQ(u'#', dest[0]);
}

// What opencc's character tables make of each character (one per line, so no phrase applies).
std::u16string Opencc(const std::u16string& chars, const char* config) {
  std::string lines;
  // Each char16_t is converted by itself, so the input must hold no surrogate pairs.
  for (char16_t c : chars) lines += WideToUtf8(std::u16string(1, c)) + "\n";
  vx::testing::TempFolder folder("vxcc");
  std::string in = folder.File("in"), out = folder.File("out");
  // EXPECT is used because the ASSERT macros need a function returning void. After a failure here
  // the caller's size comparison stops the test.
  EXPECT_TRUE(WriteFileAtomic(in, lines.data(), lines.size()));
  std::string cmd = std::string("opencc -c ") + config + " -i " + in + " -o " + out;
  EXPECT_EQ(0, std::system(cmd.c_str()));
  std::string result;
  EXPECT_TRUE(ReadWholeFile(out, result));
  std::u16string chars_out;
  for (char16_t c : Utf8ToWide(result)) {
    if (c != u'\n') chars_out += c;
  }
  return chars_out;
}

TEST_F(Languages, ChineseMappingFor1028AgreesWithOpencc) {
  // Characters with one traditional form.
  const std::u16string simplified = u"国电话门马车书长东语读学会时间开关网络设备录像视频报警云预览声音图片鸟鱼龙";
  const std::u16string traditional = Opencc(simplified, "s2t.json");
  ASSERT_EQ(simplified.size(), traditional.size());
  EXPECT_EQ(traditional, ToTraditionalChinese(simplified));
  EXPECT_EQ(Opencc(traditional, "t2s.json"), ToSimplifiedChinese(traditional));

  std::string gbk = EncodeText(simplified, 936).value();
  char16_t wide[128];
  SetChosenLanguage(1028);
  // This direction counts characters, while WideToGbk below counts bytes, two for each of these
  // characters.
  ASSERT_EQ(int(simplified.size()), GbkToWide(gbk, wide, 128));
  EXPECT_EQ(traditional, std::u16string(wide));
  char narrow[256];
  // Under 1028 the mapping also runs backwards: traditional text is turned into simplified before
  // it is encoded, which gives the original bytes again.
  ASSERT_EQ(int(gbk.size()), WideToGbk(traditional, narrow, sizeof narrow));
  EXPECT_EQ(gbk, std::string(narrow));
  // Other languages leave the characters alone.
  SetChosenLanguage(0x0804);
  ASSERT_EQ(int(simplified.size()), GbkToWide(gbk, wide, 128));
  EXPECT_EQ(simplified, std::u16string(wide));
  // A field of 5 bytes takes two characters and no terminator, never half of the third.
  std::memset(narrow, '#', 8);
  EXPECT_EQ(4, WideToGbk(u"中文字", narrow, 5));
  EXPECT_EQ(0, narrow[4]);
  // Two characters fill 4 bytes exactly, so there is no room for a terminator and the text must be
  // read by the returned length, as memcmp does here.
  EXPECT_EQ(4, WideToGbk(u"中文字", narrow, 4));
  EXPECT_EQ(0, std::memcmp(narrow, "\xD6\xD0\xCE\xC4", 4));
}

TEST(GuidText, ThirtyTwoHexDigitsAndTheNextByteKept) {
  char field[34];
  std::memset(field, 0, sizeof field);
  // The byte after the digits stands for a neighbouring field; a terminator written after the 32
  // digits would overwrite it.
  field[32] = 'K';
  EXPECT_EQ(32, MakeGuidString(field));
  EXPECT_EQ('K', field[32]);
  // The digits must be hexadecimal with the letters in upper case.
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(std::isxdigit(field[i]) && !std::islower(field[i])) << field;
  char other[33] = {};
  MakeGuidString(other);
  EXPECT_NE(0, std::memcmp(field, other, 32));
}

TEST(Paths, Helpers) {
  struct Parent {
    const char* path;
    const char* parent;
  } parents[] = {{"/a/b", "/a/"}, {"/a/b/", "/a/b/"}, {"/", "/"}, {"name", ""}, {"", ""}, {"a/b.ini", "a/"}};
  for (const auto& p : parents) EXPECT_EQ(p.parent, GetParentPath(p.path)) << p.path;

  // The second argument is the length to look at: 2 ends on 'a', 0 has no last character and 4
  // lies past the end of the text.
  EXPECT_TRUE(EndsWithSeparator("/a/", 3));
  EXPECT_FALSE(EndsWithSeparator("/a/", 2));
  EXPECT_FALSE(EndsWithSeparator("/a/", 0));
  EXPECT_FALSE(EndsWithSeparator("/a/", 4));
  // One separator is removed per call, so a doubled one leaves the other in place.
  EXPECT_EQ("/a", RemoveTrailingSeparator("/a/"));
  EXPECT_EQ("/a/", RemoveTrailingSeparator("/a//"));
  EXPECT_EQ(4, FindLastOf("/.", "a/b.c"));
  EXPECT_EQ(-1, FindLastOf("/", "abc"));
  EXPECT_EQ(-1, FindLastOf("/", ""));
  EXPECT_EQ(1u, FindChar("a/b", '/'));

  // Commas go between groups of three counted leftwards from the decimal point, and the decimals
  // stay as they are: 1234567.89 becomes 1,234,567.89.
  struct Number {
    const char* in;
    const char* out;
  } numbers[] = {{"999", "999"}, {"1000", "1,000"}, {"1234567.89", "1,234,567.89"}, {"1953", "1,953"},
                 {"12.5", "12.5"}, {"", ""}, {"123456", "123,456"}};
  for (const auto& n : numbers) EXPECT_EQ(n.out, FormatThousands(n.in)) << n.in;
}

TEST(Paths, CreateFolderTreeMakesEveryLevel) {
  vx::testing::TempFolder folder("vxtree");
  std::filesystem::path root = folder.Path();
  std::string deep = (root / "a" / "b" / "c").string() + "/";
  EXPECT_TRUE(CreateFolderTree(deep));
  EXPECT_TRUE(IsDirectory((root / "a" / "b" / "c").string()));
  EXPECT_TRUE(CreateFolderTree(deep));  // already there
  EXPECT_FALSE(CreateFolderTree(""));
  std::string file = (root / "file").string();
  ASSERT_TRUE(WriteFileAtomic(file, "x", 1));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(root.string()));
  // A regular file in the middle of the path cannot become a folder, so the creation must report
  // failure.
  EXPECT_FALSE(CreateFolderTree(file + "/sub"));
}

}  // namespace
}  // namespace vx::ui
