/*
 * Checks CLangFile, the store of translated texts, from parsing bytes to saving them back, and the
 * look-ups by id, key and menu position built on it. Local stores serve the parsing and saving
 * tests, while GetLangText, TranslateMenu and GetMenuLangText are checked through GlobalLangFile.
 * Texts the file lacks come from the registered resources or the menu itself and are added to the
 * store, so a later Save writes them out. The chosen language decides the code page, which makes
 * it, the resources and the global store shared state that the fixture resets after each test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_folder.h"
#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "ui_resources/client_resources.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"
#include "vx/resource.h"

namespace vx::ui {
namespace {

class LangFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "Multi_eng.ini").string();
    // Built-in texts such as "Sunday" for 303 are read from these resources, so GetLangText needs
    // them registered first.
    RegisterResources(ClientResources());
    SetChosenLanguage(0x0409);
  }
  void TearDown() override {
    UnregisterResources(ClientResources());
    SetChosenLanguage(0);
    GlobalLangFile().Load(nullptr);
  }
  void Put(const std::string& bytes) { ASSERT_TRUE(WriteFileAtomic(path_, bytes.data(), bytes.size())); }
  std::string Bytes() {
    std::string b;
    EXPECT_TRUE(ReadWholeFile(path_, b));
    return b;
  }
  vx::testing::TempFolder folder_{"vxlang"};
  std::filesystem::path dir_ = folder_.Path();
  std::string path_;
};

TEST_F(LangFile, Parsing) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, because some cases hold NUL bytes, which would end a plain C string early.
    std::string file;
    const char* section;
    const char* key;
    const char* expected;  // null: the default
  } cases[] = {
      {"[a]\rk=cr\r", "a", "k", "cr"},
      {"[a]\nk=lf\n", "a", "k", "lf"},
      {"[a]\r\nk=crlf\r\n", "a", "k", "crlf"},
      {"[a]\0k=nul\0"s, "a", "k", "nul"},
      {"[a]\r\n\0k=both\r\n\0"s, "a", "k", "both"},
      {"[a]\r\n  k \t=  v w \t\r\n", "a", "k", "v w"},
      {"[a]\r\n;k=comment\r\n", "a", "k", nullptr},
      {"k=before\r\n[a]\r\n", "a", "k", nullptr},
      {"[a]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n", "a", "k", "1"},
      {"[a]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n", "a", "j", nullptr},
      {"[a]\r\nKey=1\r\n", "a", "key", nullptr},
      {"[A]\r\nk=1\r\n", "a", "k", nullptr},
      {"[ a ]\r\nk=1\r\n", " a ", "k", "1"},
      {"[a]\r\nk=\r\n", "a", "k", ""},
      {"[a]\r\nk=x=y\r\n", "a", "k", "x=y"},
      {"[a]\r\nbare line\r\n", "a", "bare line", nullptr},
      {"[a]\r\nk=\xD6\xD0\xCE\xC4 \r\n", "a", "k", "\xD6\xD0\xCE\xC4"},
      {"[a]\r\nk=no end", "a", "k", "no end"},
  };
  // Line ends may be CR, LF, NUL or a mix. Blanks around keys and values go, but those inside a
  // section's brackets stay. Only the first of two sections with one name is searched, so j in the
  // second [a] gives the default while k gives 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CLangFile store;
    store.Parse(c.file);
    EXPECT_EQ(c.expected ? c.expected : "DEFAULT", store.Lookup(c.section, c.key, "DEFAULT"));
  }
}

TEST_F(LangFile, CanonicalSaveMatchesGoldenAndConfigparserReadsIt) {
  Put("; translated by hand\r\nstray=1\r\n[Language]\nLanguage = English\rLangID=0x0409\r\n\r\n"
      "[IDD_LOGIN_DLG]\r\nTitle= Login \r\nnote without equals\r\n[StringTable]\r\n32851=Zoom\r\n");
  CLangFile store;
  ASSERT_EQ(1, store.Load(path_.c_str()));
  EXPECT_TRUE(store.IsChanged());  // loading marks the store changed, so exit rewrites it
  store.SetValue("StringTable", "303", "Sunday");
  store.SetValue("IDR_GROUP_MENU", "01", "Group");
  ASSERT_TRUE(store.Save());
  EXPECT_FALSE(store.IsChanged());
  // The comment and the stray key are dropped and the line without an equals sign stays. A new key
  // goes to the end of its section, a new section to the end of the file, and a blank line closes
  // each section.
  const std::string golden =
      "[Language]\r\nLanguage=English\r\nLangID=0x0409\r\n\r\n"
      "[IDD_LOGIN_DLG]\r\nTitle=Login\r\nnote without equals\r\n\r\n"
      "[StringTable]\r\n32851=Zoom\r\n303=Sunday\r\n\r\n"
      "[IDR_GROUP_MENU]\r\n01=Group\r\n\r\n";
  EXPECT_EQ(golden, Bytes());
  std::string script = dir_.string() + "/read.py";
  // allow_no_value lets the line without an equals sign through, and optionxform = str stops
  // configparser from lower-casing the keys.
  std::string py =
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None, allow_no_value=True)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='cp1252')\n"
      "assert c['Language']['LangID'] == '0x0409'\n"
      "assert c['IDD_LOGIN_DLG']['Title'] == 'Login'\n"
      "assert c['StringTable']['303'] == 'Sunday'\n"
      "assert c.sections() == ['Language', 'IDD_LOGIN_DLG', 'StringTable', 'IDR_GROUP_MENU']\n";
  ASSERT_TRUE(WriteFileAtomic(script, py.data(), py.size()));
  EXPECT_EQ(0, std::system(("python3 " + script + " " + path_).c_str()));
}

TEST_F(LangFile, BadInput) {
  CLangFile store;
  // Load gives 1 for a file it read, 0 for a null path and -1 for a path it cannot read.
  EXPECT_EQ(0, store.Load(nullptr));
  EXPECT_EQ(-1, store.Load((dir_ / "missing.ini").string().c_str()));
  EXPECT_EQ("d", store.Lookup("a", "k", "d"));
  EXPECT_EQ(-1, store.Load(dir_.string().c_str()));  // a folder

  // A value of 2 MB on a line of its own comes back cut to 999 bytes.
  std::string big = "[a]\r\nk=" + std::string(2 << 20, 'x') + "\r\nnext=1";
  Put(big);
  ASSERT_EQ(1, store.Load(path_.c_str()));
  EXPECT_EQ(999u, store.Lookup("a", "k", "").size());
  EXPECT_EQ("1", store.Lookup("a", "next", ""));

  // A double-byte character across the cut is left out whole.
  SetChosenLanguage(0x0804);
  std::string wide = "[a]\r\nk=";
  while (wide.size() < 1200) wide += "\xD6\xD0";
  Put(wide);
  ASSERT_EQ(1, store.Load(path_.c_str()));
  // 999 bytes would be 499 pairs and a lone lead byte, so 998 remain.
  EXPECT_EQ(998u, store.Lookup("a", "k", "").size());
  std::u16string text = GetLangText(1);  // nothing to find, nothing built in
  EXPECT_TRUE(text.empty());

  // A lead byte as the last byte of the file.
  Put("[a]\r\nk=\xD6");
  ASSERT_EQ(1, store.Load(path_.c_str()));
  EXPECT_EQ("\xD6", store.Lookup("a", "k", ""));
}

TEST_F(LangFile, TextsByIdComeFromTheFileOrTheBuiltInTable) {
  Put("[StringTable]\r\n212=Not found\r\n297=\r\n298=Two\\nlines\r\n");
  CLangFile& store = GlobalLangFile();
  ASSERT_EQ(1, store.Load(path_.c_str()));
  EXPECT_EQ(u"Preview", GetLangText(212));  // "Not found" counts as missing
  EXPECT_EQ(u"", GetLangText(297));         // empty stays empty
  // The file holds a backslash and an n, which the look-up turns into a line feed.
  EXPECT_EQ(u"Two\nlines", GetLangText(298));
  EXPECT_EQ(u"Sunday", GetLangText(303));   // missing: built in, and added
  // The string is the key in [StringTable]; 467 picks the built-in text used when that key is
  // missing.
  EXPECT_EQ(u"Day", GetLangTextByKey("Day label", 467));
  EXPECT_EQ("Sunday", store.Lookup("StringTable", "303", ""));
  EXPECT_EQ("Preview", store.Lookup("StringTable", "212", ""));
  EXPECT_EQ("Day", store.Lookup("StringTable", "Day label", ""));
  // A missing file: built-in texts, and the save makes the file.
  std::string fresh = (dir_ / "Multi_new.ini").string();
  // The failed load still empties the store and keeps the path: 297, empty a moment ago, now gives
  // the built-in text, and Save knows where to write.
  EXPECT_EQ(-1, store.Load(fresh.c_str()));
  EXPECT_EQ(u"Monday", GetLangText(297));
  ASSERT_TRUE(store.Save());
  std::string made;
  ASSERT_TRUE(ReadWholeFile(fresh, made));
  EXPECT_EQ("[StringTable]\r\n297=Monday\r\n\r\n", made);
}

// A library thread reads texts (through the numbered look-up and the store's own) while the UI
// thread sets values, adds texts and loads the file again: every value read is one of those
// written, whole (the ThreadSanitizer build runs this too).
TEST_F(LangFile, TextsReadFromAnotherThreadAreWholeWhileTheStoreChanges) {
  Put("[StringTable]\r\n298=first\r\n[IDD_X]\r\nIDD_X_1=" + std::string(900, 'a') + "\r\n");
  CLangFile& store = GlobalLangFile();
  ASSERT_EQ(1, store.Load(path_.c_str()));
  const std::string longer(900, 'b');
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  // Needs no lock: the reader alone writes it, and the main thread looks at it after the join.
  std::string bad;
  std::thread reader([&] {
    while (!stop.load() || reads.load() < 200) {
      const std::u16string text = GetLangText(298);
      const std::string item = store.Lookup("IDD_X", "IDD_X_1", "");
      if (text != u"first" && text != u"second") bad = "298: " + std::string(text.begin(), text.end());
      if (item != std::string(900, 'a') && item != longer) bad = "IDD_X_1 torn";
      ++reads;
    }
  });
  for (int round = 0; round < 200; ++round) {
    store.SetValue("StringTable", "298", round % 2 ? "first" : "second");
    store.SetValue("IDD_X", "IDD_X_1", round % 2 ? std::string(900, 'a').c_str() : longer.c_str());
    GetLangText(300 + round % 7);  // missing texts are added
    // Each reload puts back the file's own values, "first" and the run of a's, which the reader
    // accepts. A half-loaded store would show up as an empty item.
    if (round % 50 == 49) {
      EXPECT_EQ(1, store.Load(path_.c_str()));  // no return: the reader is joined below
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ("", bad);
}

TEST_F(LangFile, MenusByPositionAndCommandId) {
  Menu menu;
  menu.items.push_back(MenuItem::Popup(u"Channel", {MenuItem::Command(32783, u"Connect"),
                                                    MenuItem::Command(32784, u"Close"), MenuItem::Separator(),
                                                    MenuItem::Popup(u"PTZ", {MenuItem::Command(32790, u"Up")})}));
  menu.items.push_back(MenuItem::Popup(u"View", {}));
  CLangFile& store = GlobalLangFile();
  // Popups are keyed by position, two digits a level counted from 01, and commands by id. 0104 is
  // the fourth entry of the first popup, the separator taking place 03.
  Put("[IDR_CHANNEL_MENU]\r\n01=Kanal\r\n0104=Schwenk\r\n32783=Verbinden\\njetzt\r\n");
  ASSERT_EQ(1, store.Load(path_.c_str()));
  EXPECT_EQ(2, TranslateMenu(menu, "IDR_CHANNEL_MENU"));
  EXPECT_EQ(u"Kanal", menu.items[0].text);
  EXPECT_EQ(u"Verbinden\njetzt", menu.items[0].items[0].text);
  EXPECT_EQ(u"Close", menu.items[0].items[1].text);
  EXPECT_EQ(u"Schwenk", menu.items[0].items[3].text);
  EXPECT_EQ(32790u, menu.items[0].items[3].items[0].id);
  // What the file lacked is added under its key; the separator adds nothing.
  EXPECT_EQ("Close", store.Lookup("IDR_CHANNEL_MENU", "32784", ""));
  EXPECT_EQ("Up", store.Lookup("IDR_CHANNEL_MENU", "32790", ""));
  EXPECT_EQ("View", store.Lookup("IDR_CHANNEL_MENU", "02", ""));
  EXPECT_EQ("-", store.Lookup("IDR_CHANNEL_MENU", "0", "-"));
  EXPECT_EQ("-", store.Lookup("IDR_CHANNEL_MENU", "0103", "-"));
}

TEST_F(LangFile, AddedTextsUseTheFilesCodePage) {
  SetChosenLanguage(0x0804);
  SetSystemLanguage(0x0409);  // the system's language would write code page 1252
  std::string gbk_path = (dir_ / "Multi_ch.ini").string();
  std::string gbk = "[Language]\r\nLanguage=\xD6\xD0\xCE\xC4\r\nLangID=0x0804\r\n";
  ASSERT_TRUE(WriteFileAtomic(gbk_path, gbk.data(), gbk.size()));
  CLangFile& store = GlobalLangFile();
  ASSERT_EQ(1, store.Load(gbk_path.c_str()));
  MenuItem item = MenuItem::Command(40001, u"打开通道");
  // The item is a command, so its text is stored under 40001 and not under the position 01.
  EXPECT_EQ(u"打开通道", GetMenuLangText(item, "IDR_CHANNEL_MENU", "01"));
  ASSERT_TRUE(store.Save());
  std::string out = (dir_ / "utf8.txt").string();
  // iconv fails on bytes that are not valid CP936, so the exit status checks the added text's
  // encoding too.
  ASSERT_EQ(0, std::system(("iconv -f CP936 -t UTF-8 '" + gbk_path + "' > '" + out + "'").c_str()));
  std::string utf8;
  ASSERT_TRUE(ReadWholeFile(out, utf8));
  EXPECT_NE(std::string::npos, utf8.find("Language=中文"));
  EXPECT_NE(std::string::npos, utf8.find("40001=打开通道"));
  SetSystemLanguage(0);
}

TEST_F(LangFile, SaveKeepsWhatOthersWroteMeanwhile) {
  Put("[StringTable]\r\n1=one\r\n");
  CLangFile store;
  ASSERT_EQ(1, store.Load(path_.c_str()));
  store.SetValue("StringTable", "2", "two");
  // The player adds its own texts through the profile functions while the client runs.
  ASSERT_TRUE(WriteProfileString(path_, "StringTablePlayer", "1", "Play"));
  ASSERT_TRUE(WriteProfileString(path_, "StringTable", "1", "uno"));
  ASSERT_TRUE(store.Save());
  // Save merges with the file as it is now: key 1 was not set in this store, so the newer uno
  // wins, key 2 is added, and the player's section is kept and also taken into the store.
  EXPECT_EQ("[StringTable]\r\n1=uno\r\n2=two\r\n\r\n[StringTablePlayer]\r\n1=Play\r\n\r\n", Bytes());
  EXPECT_EQ("Play", store.Lookup("StringTablePlayer", "1", ""));
  // A store that cannot be written changes nothing.
  CLangFile nowhere;
  nowhere.Load((dir_ / "no" / "such.ini").string().c_str());
  nowhere.SetValue("a", "k", "v");
  EXPECT_FALSE(nowhere.Save());
  // A store that was never loaded has no path to save to.
  EXPECT_FALSE(CLangFile().Save());
}

TEST_F(LangFile, KillDuringSaveLeavesTheOldOrTheNewFile) {
  // 300 lines of 2000 bytes make a file of about 600 KB, so that a save takes long enough for the
  // kill to fall inside it.
  std::string line(2000, 'a');
  std::string first = "[StringTable]\r\n";
  for (int i = 0; i < 300; ++i) first += std::to_string(i) + "=" + line + "\r\n";
  Put(first);
  CLangFile reference;
  reference.Parse(first);
  const std::string canonical_a = reference.Serialize();
  reference.SetValue("StringTable", "0", "changed");
  const std::string canonical_b = reference.Serialize();
  for (int round = 0; round < 6; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CLangFile store;
      // Runs until killed. Even rounds save "changed", odd ones the original line, so the file
      // keeps switching between the two canonical forms.
      for (int i = 0;; ++i) {
        store.Load(path_.c_str());
        store.SetValue("StringTable", "0", i % 2 ? line.c_str() : "changed");
        store.Save();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string now = Bytes();
    // first is possible when the kill comes before any save finishes; it differs from canonical_a
    // by the blank line after the section.
    EXPECT_TRUE(now == canonical_a || now == canonical_b || now == first) << now.size();
  }
}

}  // namespace
}  // namespace vx::ui
