/*
 * Pins down the edge cases of CHeapString and CNamedList: trimming, cutting out of range, embedded
 * zero bytes, lookup by whole text or by key, and null positions. The list is also written to a
 * real file and read back to check its exact bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/named_list.h"
#include "temp_folder.h"
#include "vx/file.h"

namespace vx {
namespace {

// An empty string may have a null data pointer, so the length is tested first; passing it on also
// keeps zero bytes inside the text.
std::string Text(const CHeapString& s) { return s.GetLength() ? std::string(s.GetData(), s.GetLength()) : ""; }

TEST(HeapString, Operations) {
  EXPECT_EQ("abc", Text(CHeapString("  abc \t").Trim()));
  // Bytes above 0x7F are negative where char is signed, so a signed comparison with the space
  // would wrongly trim them.
  EXPECT_EQ("\xD6\xD0\xCE\xC4", Text(CHeapString("\xD6\xD0\xCE\xC4  \r\n").Trim()));
  EXPECT_EQ("", Text(CHeapString(" \t\r\n\x01").Trim()));
  EXPECT_EQ(nullptr, CHeapString(" ").Trim().GetData());

  CHeapString s("hello");
  struct Cut {
    i32 start, count;
    const char* expected;
  } cuts[] = {{0, 2, "he"}, {1, 3, "ell"}, {3, 99, "lo"}, {-2, 2, "he"}, {2, -1, ""}, {5, 1, ""}};
  // A negative start counts as 0 without shortening the count, so {-2, 2} gives "he". A count past
  // the end stops there, and a negative one gives nothing.
  for (const auto& c : cuts) EXPECT_EQ(c.expected, Text(s.Mid(c.start, c.count))) << c.start << "," << c.count;
  EXPECT_EQ("llo", Text(s.Mid(2)));
  EXPECT_EQ("", Text(s.Left(-1)));
  EXPECT_EQ("hello", Text(s.Left(10)));
  EXPECT_EQ(2, s.Find('l'));
  EXPECT_EQ(-1, s.Find('z'));
  EXPECT_EQ(-1, CHeapString().Find('a'));
  EXPECT_EQ('o', s.GetAt(4));
  EXPECT_EQ(0, s.GetAt(5));
  EXPECT_EQ(0, CHeapString().GetLength());

  EXPECT_TRUE(s.Equals(CHeapString("hello")));
  EXPECT_FALSE(s.Equals(CHeapString("Hello")));
  EXPECT_FALSE(s.Equals(CHeapString("hell")));
  EXPECT_TRUE(CHeapString().Equals(CHeapString("")));
  EXPECT_FALSE(CHeapString().Equals(s));

  CHeapString raw;
  // The explicit length keeps the zero in the middle, and a terminator still follows the third
  // byte.
  raw.Assign("a\0b", 3);
  EXPECT_EQ(3, raw.GetLength());
  EXPECT_EQ(0, raw.GetAt(1));
  EXPECT_EQ(0, raw.GetData()[3]);
  CHeapString copy = raw;
  EXPECT_TRUE(copy.Equals(raw));

  EXPECT_EQ("hello world", Text(s + " world"));
  EXPECT_EQ("hello", Text(s + CHeapString()));
  EXPECT_EQ("x", Text(CHeapString() + "x"));
}

TEST(NamedList, FindIterateAndWrite) {
  CNamedList list;
  auto first = list.AddTail(CHeapString("Title=Login"), 1);
  list.AddTail(CHeapString("note"), 2);
  list.AddTail(CHeapString("IDD_1004=OK"), 3);
  list.AddTail(CHeapString("Title=Second"), 4);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(4, list.GetCount());

  std::string names;
  u32 sum = 0;
  // GetNextName returns the current entry and moves pos on; pos becomes null after the last one,
  // which ends the loop.
  for (auto pos = list.GetHeadPosition(); pos;) names += Text(list.GetNextName(pos)) + ";";
  for (auto pos = list.GetHeadPosition(); pos;) sum += list.GetNextValue(pos);
  EXPECT_EQ("Title=Login;note;IDD_1004=OK;Title=Second;", names);
  EXPECT_EQ(10u, sum);

  // Two entries share this key, and the first one added is found.
  EXPECT_EQ(first, list.FindKey("Title"));
  EXPECT_EQ(nullptr, list.FindKey("title"));
  EXPECT_EQ(nullptr, list.FindKey("note"));  // no "=" never matches
  EXPECT_EQ(3u, list.GetValue(list.FindKey("IDD_1004")));
  EXPECT_EQ(2u, list.GetValue(list.Find("note")));
  // Find compares the whole entry, while FindKey looks only at the text before "=".
  EXPECT_EQ(nullptr, list.Find("Title"));

  // A null position is accepted, so the result of a failed search can be passed on unchecked:
  // reads give 0 or an empty name, and SetName does nothing.
  EXPECT_EQ(0u, list.GetValue(nullptr));
  EXPECT_EQ(0, list.GetName(nullptr).GetLength());
  list.SetName(nullptr, CHeapString("x"));
  list.SetName(first, CHeapString("Title=Renamed"));
  EXPECT_EQ("Title=Renamed", Text(list.GetName(first)));

  CHeapString out;
  list.GetNameAt(out, 3);
  EXPECT_EQ("Title=Second", Text(out));
  list.GetNameAt(out, 4);
  EXPECT_EQ(0, out.GetLength());

  vx::testing::TempFolder folder("vxlines");
  std::filesystem::path dir = folder.Path();
  std::string path = (dir / "lines.txt").string();
  // The file already has content, so the comparison below also shows that WriteLines replaces it
  // and does not append.
  ASSERT_TRUE(WriteFileAtomic(path, "old content that is longer", 26));
  ASSERT_TRUE(list.WriteLines(path));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ("Title=Renamed\r\nnote\r\nIDD_1004=OK\r\nTitle=Second\r\n", bytes);
  // Missing folders are not created; the write fails.
  EXPECT_FALSE(list.WriteLines((dir / "no" / "such.txt").string()));
}

}  // namespace
}  // namespace vx
