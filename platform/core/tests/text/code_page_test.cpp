/*
 * Checks the conversions between code pages and Unicode against two references: Python's codecs,
 * run through the shell and exchanging whole files with the test in temporary folders, and short
 * tables of fixed bytes. The Python tests need python3 on the path. The system language and narrow
 * code page are process-wide settings, so the order of the calls that change them matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace vx {
namespace {

// What Python's codec makes of each line of a UTF-8 text, with '?' for what it cannot encode.
std::vector<std::string> PythonEncode(const std::vector<std::string>& lines, const char* codec) {
  // One run of Python encodes all the lines, and the output is split at the newlines again. That
  // holds because 0x0A is never the second byte of a character in these code pages; a line with
  // its own newline would shift the later results.
  vx::testing::TempFolder folder("vxcp");
  std::string in = folder.File("in"), out = folder.File("out");
  std::string utf8;
  for (const auto& l : lines) utf8 += l + "\n";
  EXPECT_TRUE(WriteFileAtomic(in, utf8.data(), utf8.size()));
  std::string cmd = std::string("python3 -c \"import sys; open(sys.argv[3],'wb').write(open(sys.argv[1],"
                                "encoding='utf-8').read().encode(sys.argv[2],'replace'))\" ") +
                    in + " " + codec + " " + out;
  EXPECT_EQ(0, std::system(cmd.c_str()));
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(out, bytes));
  std::vector<std::string> result;
  std::size_t pos = 0, nl;
  while ((nl = bytes.find('\n', pos)) != std::string::npos) {
    result.push_back(bytes.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return result;
}

struct Page {
  int code_page;
  const char* codec;
};
constexpr Page kPages[] = {{936, "cp936"}, {950, "cp950"}, {949, "cp949"}, {1252, "cp1252"}};

// Every character the reference round-trips decodes to it and encodes back to the same bytes.
TEST(CodePages, EveryCharacterRoundTripsAsPythonsCodec) {
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.codec);
    vx::testing::TempFolder folder("vxcp-all");
    std::string stem = folder.File("reference");
    std::string cmd = std::string("python3 ") + VX_TEXT_TEST_DIR + "/codec_reference.py " + p.codec + " " + stem;
    ASSERT_EQ(0, std::system(cmd.c_str()));
    std::string bytes, utf8;
    ASSERT_TRUE(ReadWholeFile(stem + ".bin", bytes));
    ASSERT_TRUE(ReadWholeFile(stem + ".txt", utf8));
    std::u16string expected = Utf8ToWide(utf8);
    // A reference that came out nearly empty would match trivially. Page 1252 is single-byte and
    // has at most 256 characters, hence its lower bound.
    ASSERT_GT(expected.size(), p.code_page == 1252 ? 200u : 10000u);
    auto decoded = DecodeText(bytes, p.code_page);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(expected.size(), decoded->size());
    std::size_t first_bad = 0;
    while (first_bad < expected.size() && expected[first_bad] == (*decoded)[first_bad]) ++first_bad;
    EXPECT_EQ(expected.size(), first_bad) << "first difference at U+" << std::hex << int(expected[first_bad]);
    // The reference text is encoded, not the decoded one, so a decoding error cannot hide an
    // encoding error.
    auto encoded = EncodeText(expected, p.code_page);
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(*encoded == bytes);
  }
}

TEST(CodePages, UnmappableCharactersBecomeQuestionMarksAsInPython) {
  // The emoji is one character in two UTF-16 units; Python gives it one '?', so the encoder must
  // not give one per unit.
  const std::vector<std::string> samples = {
      "plain ASCII", "中文 and 한국어 and 日本語 and Ελληνικά", "± é ß", "emoji 😀 pair", "繁體 字 簡体"};
  for (const Page& p : kPages) {
    auto expected = PythonEncode(samples, p.codec);
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      SCOPED_TRACE(std::string(p.codec) + ": " + samples[i]);
      auto ours = EncodeText(Utf8ToWide(samples[i]), p.code_page);
      ASSERT_TRUE(ours);
      EXPECT_EQ(expected[i], *ours);
    }
  }
  // Code page 936 has the euro sign at 0x80, which Python's table leaves out.
  EXPECT_EQ("\x80", EncodeText(u"€", 936).value());
}

TEST(CodePages, BadBytesAndLoneSurrogates) {
  // A lead byte at the end, and an invalid single byte, each give one '?'.
  EXPECT_EQ(u"ab?", DecodeText("ab\xD6", 936).value());
  EXPECT_EQ(u"?x", DecodeText("\xFF" "x", 936).value());
  EXPECT_EQ(u"中", DecodeText("\xD6\xD0", 936).value());
  // A surrogate without its partner cannot be encoded.
  std::u16string lone = u"a";
  lone += char16_t(0xD800);
  lone += u"b";
  EXPECT_EQ("a?b", EncodeText(lone, 936).value());
  EXPECT_FALSE(DecodeText("x", 12345));
  EXPECT_FALSE(EncodeText(u"x", 12345));
}

// The limit counts output bytes, and a character that does not fit whole is dropped: 中文 takes four
// bytes in 936, so a limit of 3 leaves two.
TEST(CodePages, CutsEndOnCharacterBoundaries) {
  struct Case {
    std::u16string text;
    int code_page;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {u"中文", 936, 3, "\xD6\xD0"},
      {u"中文", 936, 4, "\xD6\xD0\xCE\xC4"},
      {u"a中", 936, 2, "a"},
      {u"a中", 936, 0, ""},
      {u"中文", kCodePageUtf8, 5, "\xE4\xB8\xAD"},
      {u"éé", 1252, 1, "\xE9"},
      {u"한", 949, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, EncodeText(c.text, c.code_page, c.limit).value());
  }
  // Trail bytes that look like lead bytes do not shift the walk.
  std::string gbk = "\xD6\xD0\xB9\xFA";  // 中国
  // Characters start at bytes 0 and 2, so offset 3 moves back to 2. The bytes around the cut
  // cannot tell this, since 0xD0 0xB9 is a valid pair too; the walk has to begin at the start.
  EXPECT_EQ(2u, CharBoundary(gbk, 3, 936));
  EXPECT_EQ(3u, CharBoundary(std::string_view("a\xD6\xD0"), 3, 936));
  EXPECT_EQ(1u, CharBoundary(std::string_view("a\xD6\xD0"), 2, 936));
  std::u16string pair = u"x😀";
  EXPECT_EQ(1u, CharBoundary(pair, 2));
  EXPECT_EQ(3u, CharBoundary(pair, 3));
}

TEST(CodePages, LanguagesAndTheirCodePages) {
  // Only the low 16 bits name the language, so 0x0001041e is looked up as 0x041e; -1 means no
  // narrow code page.
  struct Case {
    u32 lcid;
    int code_page;
  } cases[] = {{0x0409, 1252}, {0x0804, 936}, {0x0404, 950}, {0x0412, 949}, {0x0c04, 950},
               {0x1004, 936},  {0x0411, 932}, {0x0419, 1251}, {0x0405, 1250}, {0x041f, 1254},
               {0x040c, 1252}, {0x0001041e, 874}, {0x0439, -1}, {0x0000, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.code_page, LcidToCodePage(c.lcid)) << std::hex << c.lcid;

  struct Locale {
    const char* name;
    u16 language;
  } locales[] = {{"zh_TW.UTF-8", 0x0404}, {"zh_CN.GB2312", 0x0804}, {"zh_HK", 0x0c04}, {"zh", 0x0804},
                 {"ko_KR.UTF-8", 0x0412}, {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},
                 {"de_DE@euro", 0x0407}, {"C", 0x0409}, {"POSIX", 0x0409}, {"", 0x0409}, {"xx_YY", 0x0409}};
  for (const auto& l : locales) EXPECT_EQ(l.language, LanguageFromLocaleName(l.name)) << l.name;

  SetSystemLanguage(0x0412);
  EXPECT_EQ(0x0412, SystemLanguage());
  // 0x0400 means the user's default language, so the answer follows the 0x0412 set above.
  EXPECT_EQ(949, LcidToCodePage(0x0400));
  SetSystemLanguage(0);
  EXPECT_EQ(936, NarrowCodePage());
  SetNarrowCodePage(950);
  EXPECT_EQ(950, NarrowCodePage());
  // The setting outlives this test, so 936 is put back for whatever runs next.
  SetNarrowCodePage(936);
}

TEST(CodePages, Utf8Conversions) {
  EXPECT_EQ(u"a中😀", Utf8ToWide("a中😀"));
  EXPECT_EQ("a中😀", WideToUtf8(u"a中😀"));
  EXPECT_EQ(u"\uFFFDx", Utf8ToWide("\xC0x"));
  // Each byte of this cut-off sequence gives its own U+FFFD, not one for the whole sequence.
  EXPECT_EQ(u"\uFFFD\uFFFD", Utf8ToWide("\xE4\xB8"));
}

}  // namespace
}  // namespace vx
