/*
 * Checks the map module's disk work against real files: saved settings, picture numbering, import
 * and deletion. SetUp points VEXA_HOME at a temporary folder and then takes the maps path that the
 * tests build on. Outside programs (Python's configparser, ImageMagick, cmp) read some of the
 * results, so a mistake shared by the module's own writer and reader still shows.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "command_output.h"
#include "elec_map/map_settings.h"
#include "elec_map/naming.h"
#include "oracle_tool.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace elec_map {
namespace {

namespace fs = std::filesystem;

class MapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.Path().empty());
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
    maps_ = MapsFolder();
  }
  void TearDown() override { unsetenv("VEXA_HOME"); }
  std::string Tool(const std::string& command) { return vx::testing::CommandValue(command); }
  bool Have(const char* tool) {
    return vx::testing::CommandOutputIfOk(std::string("command -v ") + tool) != "";
  }
  // A missing folder gives an empty set instead of an exception, because the iterator reports
  // through ec.
  std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
  }
  // One byte is enough for the file to exist and hold its name, but it is not a decodable picture.
  void Touch(const std::string& path) { std::ofstream(path) << "x"; }

  vx::testing::TempFolder home_{"vxmap"};
  std::string maps_;
};

TEST_F(MapFiles, SettingsDefaultWithoutAFileAndOkWritesTheFiveKeysInOrder) {
  // Values unlike the defaults go into the shared settings first, so a load that merely kept them
  // would fail the next check.
  MapSet() = MapSettings{1, 1, 0, 0, 5};
  EXPECT_EQ(LoadMapSet(), MapSettings{});
  EXPECT_FALSE(fs::exists(MapSetPath()));  // reading writes nothing

  ASSERT_TRUE(SaveMapSet(MapSettings{0, 1, 0, 0, 5000}));
  VX_NEED_ORACLE(Have("python3"), "python3");
  // Setting optionxform to str keeps the case of the keys, which configparser otherwise lowers;
  // items() follows file order.
  const std::string keys = Tool(
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
      "c.read(sys.argv[1]); print(' '.join(k+'='+v for k,v in c['GENERIC'].items()))\" '" +
      MapSetPath() + "'");
  EXPECT_EQ(keys, "AlarmTime=0 SwitchMap=1 ShowDevName=0 TransToJpg=0 Quality=5000");
  // Back to defaults, so the saved values can come only from the file.
  MapSet() = MapSettings{};
  EXPECT_EQ(LoadMapSet(), (MapSettings{0, 1, 0, 0, 5000}));
}

TEST_F(MapFiles, PictureNumbersSkipEveryTakenExtension) {
  EXPECT_EQ(NextPictureBase(maps_), u"EMap00001");  // no folder yet
  ASSERT_TRUE(vx::MakeDirectories(maps_));
  // 1, 2 and 4 are taken, the last by an upper-case extension, so 3 is free. EMap0005.jpg has four
  // digits and does not hold 5, which is the next answer once 3 is taken.
  for (const char* name : {"EMap00001.jpg", "EMap00002.bmp", "EMap00004.BMP", "EMap0005.jpg", "x.jpg"})
    Touch(maps_ + name);
  EXPECT_EQ(NextPictureBase(maps_), u"EMap00003");
  Touch(maps_ + "EMap00003.jpeg");
  EXPECT_EQ(NextPictureBase(maps_), u"EMap00005");
}

TEST_F(MapFiles, ImportsConvertOrCopyAndRefuseOtherFiles) {
  VX_NEED_ORACLE(Have("convert") && Have("identify"), "ImageMagick");
  const std::string bmp = home_.File("plan.BMP"), gif = home_.File("plan.gif");
  ASSERT_EQ(Tool("convert -size 96x64 gradient:red-blue -type TrueColor BMP3:'" + bmp + "' && echo ok"), "ok");
  ASSERT_EQ(Tool("convert -size 8x8 xc:red '" + gif + "' && echo ok"), "ok");

  EXPECT_EQ(ImportPicture(maps_, gif, {}), std::nullopt);
  EXPECT_TRUE(Files(maps_).empty());

  EXPECT_EQ(ImportPicture(maps_, bmp, {true, 75}), std::optional<std::u16string>(u"EMap00001.jpg"));
  EXPECT_EQ(Tool("identify -format %m:%wx%h '" + maps_ + "EMap00001.jpg'"), "JPEG:96x64");
  const int quality = std::atoi(Tool("identify -format %Q '" + maps_ + "EMap00001.jpg'").c_str());
  // The tolerance is needed because identify estimates quality from the JPEG's quantization
  // tables.
  EXPECT_NEAR(quality, 75, 2);

  // Without conversion the copy keeps the extension as written; it goes in before the old
  // picture is deleted.
  EXPECT_EQ(ImportPicture(maps_, bmp, {false, 75}, u"EMap00001.jpg"),
            std::optional<std::u16string>(u"EMap00002.BMP"));
  // The copy got number 2 because EMap00001.jpg still held 1 when the number was chosen.
  EXPECT_EQ(Files(maps_), (std::set<std::string>{"EMap00002.BMP"}));
  EXPECT_EQ(Tool("cmp '" + bmp + "' '" + maps_ + "EMap00002.BMP' && echo same"), "same");

  // A refused file keeps the scene's picture.
  EXPECT_EQ(ImportPicture(maps_, gif, {false, 75}, u"EMap00002.BMP"), std::nullopt);
  EXPECT_EQ(Files(maps_), (std::set<std::string>{"EMap00002.BMP"}));
  // So does a bitmap that cannot be converted.
  const std::string broken = home_.File("broken.bmp");
  // The extension is acceptable, so the failure comes from the content.
  Touch(broken);
  EXPECT_EQ(ImportPicture(maps_, broken, {true, 75}, u"EMap00002.BMP"), std::nullopt);
  EXPECT_EQ(Files(maps_), (std::set<std::string>{"EMap00002.BMP"}));
}

TEST_F(MapFiles, StoredNamesWithFolderPartsTouchNothingOutsideMaps) {
  ASSERT_TRUE(vx::MakeDirectories(maps_));
  const std::string outside = home_.File("x.jpg");
  Touch(outside);
  // On Linux a backslash is an ordinary file name character, so this is one real file inside the
  // maps folder, and its name is still refused.
  Touch(maps_ + "a\\b.jpg");
  for (const std::u16string& name :
       {std::u16string(u"../x.jpg"), vx::Utf8ToWide(outside), std::u16string(u"a\\b.jpg"),
        std::u16string(u"EMap00001.jpg/../../x.jpg")})
    EXPECT_FALSE(DeletePicture(maps_, name));
  // A false return alone would not prove that the files survived.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(maps_ + "a\\b.jpg"));
}

}  // namespace
}  // namespace elec_map
