// Texts against references nobody here wrote: coreutils base64 and the iconv program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vx/base64.h"
#include "camtext/camtext.h"

namespace lumo {
namespace {

// Runs a shell command with input on its standard input and returns its standard output.
std::string Shell(const std::string& command, const std::string& input) {
  char path[] = "/tmp/camtext_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  fwrite(input.data(), 1, input.size(), f);
  fclose(f);
  FILE* pipe = popen((command + " < " + path).c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(0, pclose(pipe)) << command;
  std::remove(path);
  return out;
}

std::u16string FromUtf8(const std::string& utf8) {
  const std::string bytes = Shell("iconv -f UTF-8 -t UTF-16LE", utf8);
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

TEST(CamText, Base64AgainstCoreutils) {
  for (std::string input : {std::string(""), std::string("a"), std::string("ab"),
                            std::string("abc"), std::string("admin:secret"),
                            std::string("\0\xff\x80 binary\x01", 12), std::string(1000, 'x')}) {
    std::vector<char> out(vx::Base64Capacity(static_cast<int>(input.size())), '#');
    int length = -1;
    const int r = vx::Base64Encode(input.data(), static_cast<int>(input.size()), out.data(), &length);
    EXPECT_EQ(Shell("base64 -w0", input), std::string(out.data())) << input;
    EXPECT_EQ(r, length);
    EXPECT_EQ(static_cast<int>((input.size() + 2) / 3 * 4), length);
  }
  char out[8] = "#";
  EXPECT_EQ(0, vx::Base64Encode("x", -1, out));
  EXPECT_STREQ("", out);
}

struct Case {
  const char* what;
  std::string utf8;  // the text, as the iconv program reads it
  int size;          // output size given to the conversions
  int kept;          // characters expected to fit, -1: all
};

// Cuts: whole characters only, the terminator always inside the size.
const Case kCases[] = {
    {"empty", "", 16, -1},
    {"ascii", "Gate 1", 16, -1},
    {"latin", "Caf\xc3\xa9", 16, -1},
    {"two-byte range", "\xc3\xa9\xc3\xbf\xdf\xbf", 16, -1},
    {"cjk", "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe5\xad\x97", 32, -1},
    {"supplementary", "a\xf0\x9f\x98\x80z", 16, -1},
    {"cjk cut at 8 bytes", "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe5\xad\x97", 8, 2},
    {"ascii then cjk cut", "ab\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d", 8, 3},
};

TEST(CamText, Utf8BothWaysAgainstIconv) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::u16string wide = FromUtf8(c.utf8);
    char out[64];
    std::memset(out, '#', sizeof out);
    const int n = Utf16ToUtf8(wide.c_str(), out, c.size);
    // The expected bytes: iconv of the characters that fit (counted in UTF-16 units here,
    // which equals characters for the rows that cut).
    const std::u16string kept = c.kept < 0 ? wide : wide.substr(0, c.kept);
    std::string kept_utf16le;
    for (char16_t u : kept) kept_utf16le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    const std::string expected = Shell("iconv -f UTF-16LE -t UTF-8", kept_utf16le);
    EXPECT_EQ(expected, std::string(out, n));
    EXPECT_EQ(0, out[n]);

    char16_t back[64];
    const int m = Utf8ToUtf16(c.utf8.c_str(), back, 64);
    EXPECT_EQ(wide, std::u16string(back, m));
    EXPECT_EQ(0, back[m]);
  }
}

TEST(CamText, Utf8Irregular) {
  struct Row {
    const char* what;
    std::string in;
    std::u16string out;
  };
  const Row rows[] = {
      {"old overlong three-byte form", "\xe0\x83\xa9", u"\u00e9"},
      {"overlong ascii refused", "\xe0\x81\x81", u"\ufffd"},
      {"three-byte surrogates pair up", "\xed\xa0\xbd\xed\xb8\x80", u"\U0001F600"},
      {"stray trail byte", "a\x80z", u"a\ufffdz"},
      {"lead byte without trail", "\xc3z", u"\ufffdz"},
      {"cut by the terminator", "ab\xe4\xb8", u"ab"},
      {"invalid lead", "\xff\xc0\xf8", u"\ufffd\ufffd\ufffd"},
  };
  for (const Row& r : rows) {
    char16_t out[16];
    const int n = Utf8ToUtf16(r.in.c_str(), out, 16);
    EXPECT_EQ(r.out, std::u16string(out, n)) << r.what;
  }
  // A supplementary character does not fit in one unit and a terminator.
  char16_t two[2] = {u'#', u'#'};
  EXPECT_EQ(0, Utf8ToUtf16("\xf0\x9f\x98\x80", two, 2));
  EXPECT_EQ(0, two[0]);
  // An unpaired surrogate leaves as U+FFFD.
  char out[8];
  const char16_t lone[] = {0xD800, u'x', 0};
  EXPECT_EQ("\xef\xbf\xbdx", std::string(out, Utf16ToUtf8(lone, out, 8)));
}

TEST(CamText, NarrowCodePageAgainstIconv) {
  const Case rows[] = {
      {"empty", "", 16, -1},
      {"ascii", "Gate 1", 16, -1},
      {"cjk", "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe5\xad\x97", 32, -1},
      {"cut at 8 bytes", "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe5\xad\x97", 8, 3},
      {"cut inside a double-byte character", "ab\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d", 8, 4},
      {"exact fit", "a\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d", 8, -1},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.what);
    const std::u16string wide = FromUtf8(c.utf8);
    char out[64];
    const int n = Utf16ToAnsi(wide.c_str(), out, c.size);
    std::string kept = c.utf8;
    if (c.kept >= 0) {
      // The first `kept` characters of the UTF-8 text.
      std::size_t i = 0;
      for (int k = 0; k < c.kept; ++k) {
        ++i;
        while (i < kept.size() && (kept[i] & 0xC0) == 0x80) ++i;
      }
      kept.resize(i);
    }
    EXPECT_EQ(Shell("iconv -f UTF-8 -t CP936", kept), std::string(out, n));
    EXPECT_LT(n, c.size);

    char16_t back[64];
    const std::string narrow = Shell("iconv -f UTF-8 -t CP936", c.utf8);
    const int m = AnsiToUtf16(narrow.c_str(), back, 64);
    EXPECT_EQ(wide, std::u16string(back, m));
  }
  // Characters the code page lacks, and bytes it cannot decode.
  char out[16];
  EXPECT_EQ("a?b", std::string(out, Utf16ToAnsi(u"a\U0001F600b", out, 16)));
  char16_t back[16] = {u'#'};
  EXPECT_EQ(u"?z", std::u16string(back, AnsiToUtf16("\xff" "z", back, 16)));
  EXPECT_EQ(u"a?", std::u16string(back, AnsiToUtf16("a\xd6", back, 16)));  // cut lead byte
  EXPECT_EQ(0, AnsiToUtf16("", back, 16));
  EXPECT_EQ(0, back[0]);
}

}  // namespace
}  // namespace lumo
