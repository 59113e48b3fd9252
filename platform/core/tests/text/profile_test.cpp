/*
 * Puts exact bytes into an INI file, runs the profile functions on its path and compares the value
 * read or the whole file afterwards, so that even a changed line ending counts as a failure. Each
 * test has a folder of its own. The later tests cover what a rewrite must not disturb: file
 * permissions and the writes of another process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "temp_folder.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace vx {
namespace {

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "test.ini").string();
  }
  void Put(const std::string& bytes) { ASSERT_TRUE(WriteFileAtomic(path_, bytes.data(), bytes.size())); }
  std::string Bytes() {
    std::string b;
    EXPECT_TRUE(ReadWholeFile(path_, b));
    return b;
  }
  // Declared before dir_, which is initialised from it: members are constructed in declaration
  // order.
  vx::testing::TempFolder folder_{"vxini"};
  std::filesystem::path dir_ = folder_.Path();
  std::string path_;
};

// Names match without regard to case and the first match wins: a second [s] is not searched, so
// its j counts as missing. A key without '=' has no value to read, although NameLists shows that
// it is listed. A pair of double quotes is removed and the spaces inside stay; an unpaired quote
// is kept.
TEST_F(Profiles, Reads) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* expected;  // null: missing
  } cases[] = {
      {"[Sec]\r\nKey=val\r\n", "sec", "KEY", "val"},
      {"[ Sec ]\r\n  key  =  v a l  \r\n", "Sec", "key", "v a l"},
      {"[s]\nk=a=b\n", "s", "k", "a=b"},
      {"[s]\nk=1\nk=2\n", "s", "k", "1"},
      {"[s]\nk=1\n[s]\nk=2\nj=3\n", "s", "j", nullptr},
      {"[s]\nk=\"quoted  \"\n", "s", "k", "quoted  "},
      {"[s]\nk='x\n", "s", "k", "'x"},
      {"[s]\nk=\n", "s", "k", ""},
      {"[s]\nk\n", "s", "k", nullptr},
      {"[s]\n;k=1\n", "s", "k", nullptr},
      {"k=1\n[s]\n", "s", "k", nullptr},
      {"[s]\rk=cr\r[t]\r\nk=crlf", "t", "k", "crlf"},
      {"[s]\nk=1\n", "t", "k", nullptr},
      {"[s]\n\xD6\xD0=\xCE\xC4\n", "s", "\xD6\xD0", "\xCE\xC4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file);
    auto v = ReadProfileString(path_, c.section, c.key);
    if (c.expected) {
      ASSERT_TRUE(v);
      EXPECT_EQ(c.expected, *v);
    } else {
      EXPECT_FALSE(v);
    }
  }
  EXPECT_FALSE(ReadProfileString((dir_ / "none.ini").string(), "s", "k"));
  EXPECT_EQ("dflt", ReadProfileString((dir_ / "none.ini").string(), "s", "k", "dflt"));
}

// Text without a number gives 0, not the default: abc reads as 0, while the missing key gives 77.
// 4294967295 is 2^32 - 1 and wraps to -1.
TEST_F(Profiles, Integers) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{" 12abc", 12}, {"-5", -5}, {"abc", 0}, {"", 77}, {"0x1F", 31}, {"+8", 8},
               {"4294967295", -1}, {"007", 7}, {"0b101", 5}};
  for (const auto& c : cases) {
    Put(std::string("[s]\r\nk=") + c.value + "\r\n");
    EXPECT_EQ(c.expected, ReadProfileInt(path_, "s", "k", 77)) << '"' << c.value << '"';
  }
  EXPECT_EQ(77, ReadProfileInt(path_, "s", "missing", 77));
}

// A replaced line keeps the file's spelling of the key but loses its spaces: "  X = old " becomes
// "X=new". A new key goes after the section's last key, before the blank line, with the file's own
// line ending. A value is cut at its first line break, as the rest would otherwise be read as a
// new section.
TEST_F(Profiles, WritesKeepOtherLinesByteForByte) {
  struct Case {
    const char* before;
    std::function<bool(const std::string&)> change;
    const char* after;
  } cases[] = {
      {"[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", [](auto& p) { return WriteProfileString(p, "A", "z", "3"); },
       "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
      {"[a]\nx=1\n", [](auto& p) { return WriteProfileString(p, "c", "k", "v"); }, "[a]\nx=1\n[c]\nk=v\n"},
      {"; head\r\n[a]\nx=1\r;z\r\ny=2", [](auto& p) { return WriteProfileString(p, "a", "Y", "5"); },
       "; head\r\n[a]\nx=1\r;z\r\ny=5"},
      {"[a]\r\nx=1", [](auto& p) { return WriteProfileString(p, "a", "y", "2"); }, "[a]\r\nx=1\r\ny=2\r\n"},
      {"[a]\r\n  X = old \r\nx=second\r\n", [](auto& p) { return WriteProfileString(p, "a", "x", "new"); },
       "[a]\r\nX=new\r\nx=second\r\n"},
      {"", [](auto& p) { return WriteProfileString(p, "s", "k", "a\r\n[evil]"); }, "[s]\r\nk=a\r\n"},
      {"[a]\r\nx=1\r\ny=2\r\n", [](auto& p) { return DeleteProfileKey(p, "a", "X"); }, "[a]\r\ny=2\r\n"},
      {"[a]\r\nx=1\r\n;c\r\n[b]\r\ny=2\r\n", [](auto& p) { return DeleteProfileSection(p, "a"); },
       "[b]\r\ny=2\r\n"},
      {"[a]\r\nx=1\r\n", [](auto& p) { return DeleteProfileKey(p, "a", "none"); }, "[a]\r\nx=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    Put(c.before);
    EXPECT_TRUE(c.change(path_));
    EXPECT_EQ(c.after, Bytes());
  }
  // A new file is made on the first write.
  std::string fresh = (dir_ / "fresh.ini").string();
  EXPECT_TRUE(WriteProfileString(fresh, "s", "k", "v"));
  EXPECT_EQ("v", ReadProfileString(fresh, "s", "k").value());
  // Deleting what is not there counts as success, and must not create the file.
  EXPECT_TRUE(DeleteProfileKey((dir_ / "never.ini").string(), "s", "k"));
  EXPECT_FALSE(FileExists((dir_ / "never.ini").string()));
}

TEST_F(Profiles, NameLists) {
  std::string many = "[One]\r\n";
  for (int i = 0; i < 3000; ++i) many += "key_with_a_long_name_" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  // The first section holds the 3000 keys and bare, hence 3001 below; the comment and the key
  // under the second [ONE] do not count.
  many += ";comment\r\nbare\r\n[two]\r\n[ONE]\r\nlater=1\r\n";
  Put(many);
  auto keys = ProfileKeyNames(path_, "one");
  ASSERT_EQ(3001u, keys.size());  // far beyond a 16384-byte buffer
  EXPECT_EQ("key_with_a_long_name_0", keys.front());
  EXPECT_EQ("bare", keys.back());
  EXPECT_EQ((std::vector<std::string>{"One", "two"}), ProfileSectionNames(path_));
  EXPECT_TRUE(ProfileKeyNames(path_, "none").empty());
}

TEST_F(Profiles, ReadOnlyFileIsNotChanged) {
  Put("[s]\r\nk=1\r\n");
  // A rename over a file needs write permission on the folder only, so an atomic rewrite has to
  // honour the file's own mode separately for these writes to fail.
  ASSERT_EQ(0, ::chmod(path_.c_str(), 0444));
  EXPECT_FALSE(WriteProfileString(path_, "s", "k", "2"));
  EXPECT_FALSE(WriteProfileString(path_, "s", "new", "2"));
  EXPECT_EQ("[s]\r\nk=1\r\n", Bytes());
  ::chmod(path_.c_str(), 0644);
}

TEST_F(Profiles, ModeIsKeptAcrossRewrites) {
  Put("[s]\r\n");
  // 0640 differs from the 0644 a new file gets under the usual umask, so a rewrite that loses the
  // mode shows.
  ASSERT_EQ(0, ::chmod(path_.c_str(), 0640));
  EXPECT_TRUE(WriteProfileString(path_, "s", "k", "1"));
  struct stat st{};
  ASSERT_EQ(0, ::stat(path_.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

// A write changes one key but has to preserve the rest of the file, so without a lock across
// processes one child could put back an older copy and lose the other's keys.
TEST_F(Profiles, TwoProcessesWritingOneFileLoseNoKey) {
  constexpr int kKeys = 150;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // The child leaves through _exit: returning normally would run the fixture's cleanup in the
    // child, on the folder the other process still writes to.
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        ok = WriteProfileString(path_, "shared", "p" + std::to_string(p) + "_" + std::to_string(i),
                                std::to_string(i)) && ok;
        ok = WriteProfileString(path_, "own" + std::to_string(p), "last", std::to_string(i)) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(c, ::waitpid(c, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(2u * kKeys, ProfileKeyNames(path_, "shared").size());
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(kKeys - 1, ReadProfileInt(path_, "own" + std::to_string(p), "last", -1));
    for (int i = 0; i < kKeys; i += 37)
      EXPECT_EQ(i, ReadProfileInt(path_, "shared", "p" + std::to_string(p) + "_" + std::to_string(i), -1));
  }
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(1, files);
}

}  // namespace
}  // namespace vx
