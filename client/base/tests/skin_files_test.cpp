/*
 * Checks how skin settings and skin files are read, created and extracted. LoadSkinSettings is
 * compared byte for byte with a golden SkinSet.ini, and extracted resources with the committed
 * skin folder. The BMP reader is held against ImageMagick: pictures are converted to raw RGB by
 * MagickPixels and matched against Dib::Pixel by ExpectSamePixels, after which a good file is
 * damaged field by field to see it refused. The tests run the commands convert, identify and dd,
 * and need the client's resources registered, which the fixture does around each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>

#include "temp_folder.h"
#include "client_base/skin_files.h"
#include "ui_resources/client_resources.h"
#include "vx/file.h"
#include "vx/resource.h"

namespace vx::ui {
namespace {

std::string Read(const std::string& path) {
  std::string b;
  EXPECT_TRUE(ReadWholeFile(path, b)) << path;
  return b;
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

class SkinFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterResources(ClientResources());
  }
  void TearDown() override {
    UnregisterResources(ClientResources());
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  vx::testing::TempFolder folder_{"vxskin"};
  std::filesystem::path dir_ = folder_.Path();
};

const std::string kGolden = std::string(VX_UI_TEST_DIR) + "/golden/SkinSet.ini";

TEST_F(SkinFiles, NewSkinSetListsThe115KeysInOrder) {
  SkinLayout layout;
  // The file does not exist yet, so the load fills layout with the defaults and writes them out.
  LoadSkinSettings(Path("SkinSet.ini"), layout);
  EXPECT_EQ(Read(kGolden), Read(Path("SkinSet.ini")));
  EXPECT_EQ(115u, SkinSetKeys().size());
  EXPECT_EQ(1016, layout.imageright);
  ASSERT_NE(nullptr, layout.FindButton("ptzspeed"));
  EXPECT_EQ(390, layout.FindButton("ptzspeed")->y);
  // Read again, nothing changes.
  LoadSkinSettings(Path("SkinSet.ini"), layout);
  EXPECT_EQ(Read(kGolden), Read(Path("SkinSet.ini")));
}

TEST_F(SkinFiles, MissingButtonInfoIsAppendedAndValuesAreKept) {
  std::string golden = Read(kGolden);
  // Everything from [BUTTONINFO] on is left off, so the load has to add the whole section.
  std::size_t cut = golden.find("[BUTTONINFO]");
  std::string head = golden.substr(0, cut);
  // Other values, another case and a comment, as a user may have left them.
  std::size_t at = head.find("imageleft=180");
  head.replace(at, 13, "ImageLeft=200");
  head.insert(head.find("[SYSTEM]"), "; moved\r\n");
  ASSERT_TRUE(WriteFileAtomic(Path("SkinSet.ini"), head.data(), head.size()));
  SkinLayout layout;
  LoadSkinSettings(Path("SkinSet.ini"), layout);
  std::string after = Read(Path("SkinSet.ini"));
  // "ImageLeft" does not count as "imageleft" for the existence check, so the default is read
  // and written; the profile write, blind to case, puts it on the user's line.
  EXPECT_EQ(180, layout.imageleft);
  std::string expected = head;
  // The user's comment, spelling and order stay; only that value changes, and the missing section
  // follows as in the golden file.
  expected.replace(expected.find("ImageLeft=200"), 13, "ImageLeft=180");
  expected += golden.substr(cut);
  EXPECT_EQ(expected, after);
  std::size_t line_ends = 0;
  // The search starts at the section heading, so the first line end found is the heading's own and
  // the others belong to its 100 keys.
  for (std::size_t p = after.find("[BUTTONINFO]"); (p = after.find("\r\n", p + 1)) != std::string::npos;) ++line_ends;
  EXPECT_EQ(1u + 100u, line_ends);  // the section's line, then its keys
}

TEST_F(SkinFiles, ReadOnlySkinSetGivesDefaults) {
  std::string text = "[VIDEO_WND]\r\nimageleft=7\r\n";
  ASSERT_TRUE(WriteFileAtomic(Path("SkinSet.ini"), text.data(), text.size()));
  ASSERT_EQ(0, ::chmod(Path("SkinSet.ini").c_str(), 0444));
  SkinLayout layout;
  LoadSkinSettings(Path("SkinSet.ini"), layout);
  EXPECT_EQ(7, layout.imageleft);
  EXPECT_EQ(702, layout.imagebottom);
  EXPECT_EQ(610, layout.FindButton("volume")->x);
  EXPECT_EQ(text, Read(Path("SkinSet.ini")));
}

TEST_F(SkinFiles, FreshProgramFolderGetsSkinFolderAndSkinSet) {
  ::setenv("VEXA_HOME", dir_.c_str(), 1);
  // With no arguments the program folder comes from VEXA_HOME. Neither Skin nor SkinSet.ini is
  // there, so both are made.
  LoadSkinSettings();
  ::unsetenv("VEXA_HOME");
  EXPECT_EQ(Read(kGolden), Read(Path("Skin/SkinSet.ini")));
}

TEST_F(SkinFiles, NameTables) {
  EXPECT_EQ(31u, SkinIcons().size());
  EXPECT_EQ(118u, SkinPictures().size());
  EXPECT_EQ("VexaImageClient.ico", GetIconFileName(128));
  EXPECT_EQ("Server_login.ico", GetIconFileName(390));
  EXPECT_EQ("Record0.BMP", GetPictureFileName(259));
  EXPECT_EQ("TabSheet_Btn.jpg", GetPictureFileName(395));
  // An id found in no row gives an empty name: 128 is an icon and 139 a picture, and each is asked
  // for in the other table.
  EXPECT_EQ("", GetPictureFileName(128));
  EXPECT_EQ("", GetIconFileName(139));
  EXPECT_EQ(kSkinImage, PictureKind("Main_back.jpg"));
  EXPECT_EQ(kSkinBitmap, PictureKind("Record0.BMP"));
}

TEST_F(SkinFiles, ExtractedFilesEqualTheCommittedOnesAndImageMagickReadsThem) {
  std::string list;
  // Also gathers the output names, so that one identify call can read all the files. A failed
  // ASSERT_TRUE leaves only the lambda, and the remaining files are still checked.
  auto check = [&](u32 id, int kind, const char* name) {
    std::string out = Path(std::string("Skin/") + name);
    ASSERT_TRUE(ExtractSkinResources(id, kind, out)) << name;
    EXPECT_TRUE(Read(out) == Read(std::string(VX_UI_SKIN_DIR) + "/" + name)) << name;
    list += " '" + out + "'";
  };
  for (const SkinPicture& p : SkinIcons()) check(p.id, kSkinIcon, p.name);
  for (const SkinPicture& p : SkinPictures()) check(p.id, PictureKind(p.name), p.name);
  EXPECT_EQ(0, Shell("identify" + list + " > " + Path("identify.txt")));
  // Each icon shows two images, each other file one.
  std::string lines = Read(Path("identify.txt"));
  // identify prints a line per image: 62 for the icons and 118 for the pictures, 180 in all.
  EXPECT_EQ(31u * 2 + 118u, static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
  // Replaced when present; nothing written for a missing resource.
  EXPECT_TRUE(ExtractSkinResources(139, kSkinBitmap, Path("Skin/Main_back.jpg")));
  EXPECT_EQ(Read(std::string(VX_UI_SKIN_DIR) + "/About_btn.bmp"), Read(Path("Skin/Main_back.jpg")));
  EXPECT_FALSE(ExtractSkinResources(9999, kSkinBitmap, Path("Skin/none.bmp")));
  EXPECT_FALSE(FileExists(Path("Skin/none.bmp")));
  EXPECT_FALSE(ExtractSkinResources(139, 7, Path("Skin/none.bmp")));
}

// ImageMagick's pixels of a picture file, 8-bit RGB.
std::string MagickPixels(const std::string& path) {
  // The rgb: form has no header, just three bytes per pixel from the top row down.
  std::string out = path + ".rgb";
  EXPECT_EQ(0, Shell("convert '" + path + "' -depth 8 rgb:'" + out + "'"));
  std::string pixels = Read(out);
  RemoveFile(out);
  return pixels;
}

void ExpectSamePixels(const Dib& d, const std::string& rgb) {
  // An ASSERT, since the loop would read past the end of a shorter rgb.
  ASSERT_EQ(std::size_t(d.width) * d.height * 3, rgb.size());
  int wrong = 0;
  for (i32 y = 0; y < d.height; ++y) {
    for (i32 x = 0; x < d.width; ++x) {
      const u8* p = reinterpret_cast<const u8*>(rgb.data()) + (std::size_t(y) * d.width + x) * 3;
      // Dib::Pixel gives red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so #00ff80 is
      // 0x0000ff80.
      u32 want = (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
      wrong += d.Pixel(x, y) != want;
    }
  }
  EXPECT_EQ(0, wrong);
}

TEST_F(SkinFiles, PaletteBitmapsReadAsImageMagickReadsThem) {
  // 1, 4 and 8 bits per pixel, and 24.
  for (const char* name : {"MotionMask.bmp", "Record0.BMP", "State_tree.bmp", "ptzbtn_base.bmp", "TitleBar_Active.bmp"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(VX_UI_SKIN_DIR) + "/" + name;
    auto dib = LoadBmpFile(path);
    ASSERT_TRUE(dib);
    ExpectSamePixels(*dib, MagickPixels(path));
  }
  EXPECT_EQ(1, LoadBmpFile(std::string(VX_UI_SKIN_DIR) + "/MotionMask.bmp")->bit_count);
  EXPECT_EQ(4, LoadBmpFile(std::string(VX_UI_SKIN_DIR) + "/Record0.BMP")->bit_count);
  EXPECT_EQ(8, LoadBmpFile(std::string(VX_UI_SKIN_DIR) + "/State_tree.bmp")->bit_count);
}

// BMP fields are little-endian, low byte first: -7 is written as F9 FF FF FF.
void Patch32(std::string& b, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Patch16(std::string& b, std::size_t at, u16 v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

TEST_F(SkinFiles, LoadBmpFileAcceptsValidFilesAndRefusesDamagedOnes) {
  const std::string src = Path("src.png");
  // At 13 pixels a 24-bit row is 39 bytes and needs one byte of padding, and the green point at
  // 1,1 shows up a flipped or shifted row.
  ASSERT_EQ(0, Shell("convert -size 13x7 gradient:red-blue -fill '#00ff80' -draw 'point 1,1' '" + src + "'"));
  struct Made {
    const char* name;
    const char* options;
    u16 bits;
    u32 header;
  } made[] = {
      {"t24.bmp", "-type TrueColor BMP3:", 24, 40},
      {"t4.bmp", "-type Palette -compress None BMP3:", 4, 40},
      {"t1.bmp", "-monochrome -type Bilevel BMP3:", 1, 40},
      {"v5.bmp", "-type TrueColor BMP:", 24, 124},
      {"a32.bmp", "-alpha on -channel A -fx 0.5 -type TrueColorAlpha BMP:", 32, 124},
  };
  ASSERT_EQ(0, Shell("convert rose: -type Palette -compress None BMP3:'" + Path("t8.bmp") + "'"));
  auto rose = LoadBmpFile(Path("t8.bmp"));
  ASSERT_TRUE(rose);
  EXPECT_EQ(8, rose->bit_count);
  ExpectSamePixels(*rose, MagickPixels(Path("t8.bmp")));
  for (const auto& m : made) {
    SCOPED_TRACE(m.name);
    std::string path = Path(m.name);
    ASSERT_EQ(0, Shell(std::string("convert '") + src + "' " + m.options + "'" + path + "'"));
    auto dib = LoadBmpFile(path);
    ASSERT_TRUE(dib);
    EXPECT_EQ(m.bits, dib->bit_count);
    EXPECT_EQ(m.header, u32(static_cast<u8>(Read(path)[14])));
    EXPECT_EQ(13, dib->width);
    EXPECT_EQ(7, dib->height);
    ExpectSamePixels(*dib, MagickPixels(path));
  }

  const std::string good = Read(Path("t24.bmp"));
  // A top-down copy: negative height, rows reversed.
  {
    std::string b = good;
    u32 offset = static_cast<u8>(b[10]) | static_cast<u8>(b[11]) << 8;
    // 39 bytes rounded up to a multiple of four: 42 / 4 * 4 = 40.
    std::size_t stride = (13 * 3 + 3) / 4 * 4;
    // Rows are copied from good, not from b, or row 4 would be filled from row 2 after that had
    // been overwritten.
    for (int y = 0; y < 7; ++y) b.replace(offset + y * stride, stride, good.substr(offset + (6 - y) * stride, stride));
    Patch32(b, 22, u32(-7));
    ASSERT_TRUE(WriteFileAtomic(Path("top.bmp"), b.data(), b.size()));
    auto dib = LoadBmpFile(Path("top.bmp"));
    ASSERT_TRUE(dib);
    EXPECT_TRUE(dib->top_down);
    // Reversed rows and a negative height cancel out, so the pixels equal those of the bottom-up
    // original.
    ExpectSamePixels(*dib, MagickPixels(Path("t24.bmp")));
  }

  // Damage made with dd: cut short, and overwritten inside the header.
  ASSERT_EQ(0, Shell("dd if='" + Path("t24.bmp") + "' of='" + Path("cut.bmp") + "' bs=1 count=100 status=none"));
  ASSERT_EQ(0, Shell("cp '" + Path("t24.bmp") + "' '" + Path("zero.bmp") + "' && dd if=/dev/zero of='" +
                   Path("zero.bmp") + "' bs=1 seek=14 count=4 conv=notrunc status=none"));
  EXPECT_FALSE(LoadBmpFile(Path("cut.bmp")));
  EXPECT_FALSE(LoadBmpFile(Path("zero.bmp")));
  EXPECT_FALSE(LoadBmpFile(Path("missing.bmp")));
  EXPECT_FALSE(LoadBmpFile(dir_.string()));

  // Each entry changes a good file of 54 header bytes and 7 rows of 40, 334 bytes in all. Height 8
  // would need 320 pixel bytes where 280 exist, offset 50 falls before the header ends at 54, and
  // -2^31 has no positive counterpart in 32 bits.
  struct Damage {
    const char* what;
    std::function<void(std::string&)> change;
  } damages[] = {
      {"not BM", [](std::string& b) { b[0] = 'X'; }},
      {"size field", [](std::string& b) { Patch32(b, 2, u32(b.size() + 1)); }},
      {"pixels short, size field matching", [](std::string& b) { b.resize(b.size() - 1); Patch32(b, 2, u32(b.size())); }},
      {"offset past the end", [](std::string& b) { Patch32(b, 10, u32(b.size() + 1)); }},
      {"offset inside the header", [](std::string& b) { Patch32(b, 10, 50); }},
      {"header of 12 bytes", [](std::string& b) { Patch32(b, 14, 12); }},
      {"header of 64 bytes", [](std::string& b) { Patch32(b, 14, 64); }},
      {"width 0", [](std::string& b) { Patch32(b, 18, 0); }},
      {"width negative", [](std::string& b) { Patch32(b, 18, u32(-13)); }},
      {"width 16385", [](std::string& b) { Patch32(b, 18, 16385); }},
      {"height 0", [](std::string& b) { Patch32(b, 22, 0); }},
      {"height -2^31", [](std::string& b) { Patch32(b, 22, 0x80000000u); }},
      {"height past the pixels", [](std::string& b) { Patch32(b, 22, 8); }},
      {"two planes", [](std::string& b) { Patch16(b, 26, 2); }},
      {"2 bits", [](std::string& b) { Patch16(b, 28, 2); }},
      {"run-length coded", [](std::string& b) { Patch32(b, 30, 1); }},
      {"bit fields at 24 bits", [](std::string& b) { Patch32(b, 30, 3); }},
  };
  for (const auto& d : damages) {
    std::string b = good;
    d.change(b);
    auto dib = ParseBmp(b);
    EXPECT_FALSE(dib) << d.what;
  }
  // A palette that does not fit before the pixels.
  std::string p8 = Read(Path("t8.bmp"));
  // The field at 46 counts the palette's colours. 256 of them take 1024 bytes, so pixels starting
  // before 1078 would overlap the palette; if the file already leaves that room, the change is
  // valid and is not checked.
  Patch32(p8, 46, 256);
  u32 offset = static_cast<u8>(p8[10]) | static_cast<u8>(p8[11]) << 8;
  if (offset < 14 + 40 + 1024) {
    EXPECT_FALSE(ParseBmp(p8));
  }
  // An 8-bit index reaches 256 colours, so 257 is refused wherever the pixels start.
  Patch32(p8, 46, 257);
  EXPECT_FALSE(ParseBmp(p8));
  // The unchanged file still passes, so the refusals above come from the damage.
  EXPECT_TRUE(ParseBmp(good));
}

}  // namespace
}  // namespace vx::ui
