/*
 * Exercises CIniFile against a real file in a temporary folder. The tests write values, read them
 * back, and compare the file's raw bytes where spelling and order matter. They cover an object
 * with no file name, the split between case-blind reads and the case-sensitive KeyExists, and the
 * cut of long values. The chosen language is shared state outside the objects, so the fixture
 * resets it after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "client_base/ini_file.h"
#include "client_base/text.h"
#include "vx/file.h"

namespace vx::ui {
namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "LocalSet.ini").string();
  }
  void TearDown() override {
    SetChosenLanguage(0);
  }
  // Must stay ahead of dir_, whose initialiser calls folder_.Path().
  vx::testing::TempFolder folder_{"vxcini"};
  std::filesystem::path dir_ = folder_.Path();
  std::string path_;
};

TEST_F(IniFile, UnboundDoesNothing) {
  CIniFile ini;
  EXPECT_EQ(nullptr, ini.GetFileName());
  EXPECT_EQ(5, ini.ReadInt("s", "k", 5));
  EXPECT_EQ(nullptr, ini.ReadString("s", "k", "d"));
  EXPECT_FALSE(ini.WriteString("s", "k", "v"));
  EXPECT_FALSE(ini.KeyExists("s", "k"));
  CNamedList list;
  // The entry put in beforehand shows that GetKeyNames empties the list even with no file bound.
  list.Add("old", 1);
  ini.GetKeyNames("s", list);
  EXPECT_EQ(0, list.GetCount());
  ini.SetFileName(path_.c_str());
  ini.SetFileName(nullptr);
  EXPECT_FALSE(ini.WriteInt("s", "k", 1));
  EXPECT_FALSE(FileExists(path_));
}

TEST_F(IniFile, ReadsWritesAndKeyExistsCountsCase) {
  CIniFile ini(path_.c_str());
  EXPECT_STREQ("dflt", ini.ReadString("GENERAL", "Name", "dflt"));
  EXPECT_TRUE(ini.WriteString("GENERAL", "Name", "cam 1"));
  EXPECT_TRUE(ini.WriteInt("GENERAL", "BufferCount", -12));
  EXPECT_TRUE(ini.WriteString("VIDEO_WND", "ImageLeft", "5"));
  EXPECT_STREQ("cam 1", ini.ReadString("general", "NAME", nullptr));
  EXPECT_EQ(-12, ini.ReadInt("GENERAL", "buffercount", 0));
  EXPECT_TRUE(ini.KeyExists("VIDEO_WND", "ImageLeft"));
  EXPECT_FALSE(ini.KeyExists("VIDEO_WND", "imageleft"));
  EXPECT_EQ(5, ini.ReadInt("VIDEO_WND", "imageleft", 0));  // the profile read is blind to case
  // ReadOrCreateInt writes the default of a key that does not exist as written.
  EXPECT_EQ(180, ReadOrCreateInt(ini, "VIDEO_WND", "imageleft", 180));
  EXPECT_EQ(7, ReadOrCreateInt(ini, "VIDEO_WND", "imagetop", 7));
  // The call before stored 7, so the default 9 is ignored.
  EXPECT_EQ(7, ReadOrCreateInt(ini, "VIDEO_WND", "imagetop", 9));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path_, bytes));
  EXPECT_EQ("[GENERAL]\r\nName=cam 1\r\nBufferCount=-12\r\n[VIDEO_WND]\r\nImageLeft=180\r\nimagetop=7\r\n", bytes);
  EXPECT_TRUE(ini.DeleteKey("GENERAL", "name"));
  // A null value deletes the key, so the section ends up with no keys.
  EXPECT_TRUE(ini.WriteString("GENERAL", "BufferCount", nullptr));
  CNamedList keys;
  ini.GetKeyNames("GENERAL", keys);
  EXPECT_EQ(0, keys.GetCount());
  ini.GetKeyNames("VIDEO_WND", keys);
  ASSERT_EQ(2, keys.GetCount());
  CHeapString name;
  keys.GetNameAt(name, 1);
  EXPECT_STREQ("imagetop", name.GetData());
  EXPECT_EQ(0u, keys.GetValue(keys.GetHeadPosition()));
}

TEST_F(IniFile, LongValuesAreCutOnACharacterBoundary) {
  SetChosenLanguage(0x0804);
  std::string value;
  while (value.size() < 1100) value += "\xD6\xD0";  // the 1023rd byte is a lead byte
  CIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.WriteString("s", "k", value.c_str()));
  // 1023 bytes would hold 511 pairs and half of another, so 1022 come back; the single-byte
  // language below keeps all 1023.
  EXPECT_EQ(1022u, std::string(ini.ReadString("s", "k", "")).size());
  SetChosenLanguage(0x0409);
  EXPECT_EQ(1023u, std::string(ini.ReadString("s", "k", "")).size());
}

}  // namespace
}  // namespace vx::ui
