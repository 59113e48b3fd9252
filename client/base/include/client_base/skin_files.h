// The skin's files under the program folder's "Skin" folder: the layout file SkinSet.ini, the
// fixed tables of picture file names, the pictures written from the built-in resources, and the
// BMP reader. Drawing them is the window layer's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/types.h"

namespace vx::ui {

// One key of SkinSet.ini with its default, in the order the keys are read (and so appended).
struct SkinSetKey {
  const char* section;
  const char* key;
  int fallback;
};
// The 115 keys: [VIDEO_WND], [SYSTEM], then [BUTTONINFO] name_x, name_y pair by pair.
const std::vector<SkinSetKey>& SkinSetKeys();

// The layout values, one per key, named after it.
struct SkinLayout {
  int imageleft = 180, imagetop = 22, imageright = 1016, imagebottom = 702;
  int marginleft = 5;
  int iconleft = 5, icontop = 4, iconright = 21, iconbottom = 20;
  int exit_x = 988, exit_y = 1, minimize_x = 960, minimize_y = 1, about_x = 920, about_y = 1;
  struct Button {
    const char* name;
    int x, y;
  };
  std::vector<Button> buttons;  // in table order, defaults until loaded

  SkinLayout();
  // Null for a name that is not in the table.
  const Button* FindButton(std::string_view name) const;
  // The value of a key of the table (an unknown key gives 0).
  int Get(std::string_view section, std::string_view key) const;
  bool Set(std::string_view section, std::string_view key, int value);
};
SkinLayout& GlobalSkinLayout();

// Reads every key of path with ReadOrCreateInt into layout (missing keys are written with their
// defaults; a file that cannot be written still gives them).
void LoadSkinSettings(const std::string& path, SkinLayout& layout);
// The same for <program folder>/Skin/SkinSet.ini into the global layout; makes the Skin folder.
void LoadSkinSettings();

// <program folder>/Skin/
std::string SkinFolder();

// Resource kinds of ExtractSkinResources.
enum SkinKind { kSkinIcon = 1, kSkinBitmap = 2, kSkinImage = 3 };

struct SkinPicture {
  u32 id;
  const char* name;
};
// The 31 icons and the 118 bitmaps and JPEG pictures, in table order, names as written.
const std::vector<SkinPicture>& SkinIcons();
const std::vector<SkinPicture>& SkinPictures();
// The file name of an id; empty for an id not in the table.
std::string GetIconFileName(u32 id);
std::string GetPictureFileName(u32 id);
// kSkinImage for ".jpg" names, else kSkinBitmap.
SkinKind PictureKind(std::string_view name);

// Writes the built-in resource id of the kind to path as a standard ICO, BMP or JPEG file,
// making its folder (one level) when missing and replacing a file that is there. False, with
// nothing written, when the resource is missing or malformed or the file cannot be written.
bool ExtractSkinResources(u32 id, int kind, const std::string& path);
// The bytes ExtractSkinResources writes, in memory; none when the resource is missing or malformed.
std::optional<std::string> SkinResourceFile(u32 id, int kind);

// A device-independent bitmap read from a BMP file: the header's fields and the pixel rows as
// stored (bottom-up unless top_down), each row `stride` bytes.
struct Dib {
  i32 width = 0, height = 0;  // height > 0
  bool top_down = false;
  u16 bit_count = 0;
  u32 compression = 0;  // 0 RGB, 3 bit fields (16 and 32 bits)
  u32 masks[3] = {0, 0, 0};  // red, green, blue for bit fields
  std::vector<u32> palette;  // 0x00RRGGBB
  u32 stride = 0;
  std::vector<u8> pixels;

  // The colour at (x, y), y = 0 at the top, as 0x00RRGGBB.
  u32 Pixel(i32 x, i32 y) const;
};

// Reads a BMP file. Null unless: it starts with "BM" and its size field is the file's length;
// its info header is one of 40, 108 or 124 bytes; 14 + header <= pixel offset <= file size; sides
// of 1 to 16384; one plane; 1, 4, 8, 16, 24 or 32 bits (bit fields for 16 and 32 only); the
// palette fits before the pixels; stride x height bytes are present after the offset.
std::optional<Dib> LoadBmpFile(const std::string& path);
// The same checks over a file's bytes.
std::optional<Dib> ParseBmp(std::string_view file);

}  // namespace vx::ui
