/*
 * Makes names for scenes and picture files, and brings chosen pictures into the maps folder. A
 * picture name has one strict form, tested by PictureNumber; looking up, numbering and deleting
 * pictures all rest on that test. ImportPicture joins the parts: it picks the kind of import,
 * takes the lowest free number, writes the file and only then drops the old picture. Names in
 * records are fixed-size fields, written by StoreName and read by FieldText.
 */
#include "elec_map/naming.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "bmp_to_jpeg/bmp_to_jpeg.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/program_folder.h"

namespace elec_map {
namespace {

// Folds ASCII letters only, which is enough for the extensions compared here.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

constexpr std::u16string_view kExtensions[] = {u".jpg", u".jpeg", u".bmp"};
constexpr std::size_t kBaseChars = 9;  // "EMap" and five digits

// The number of a picture name, or -1.
int PictureNumber(std::u16string_view name) {
  // The length test comes first because the digits are read by index below. "EMap00012.JPG" gives
  // 12; "emap00012.jpg" gives -1, since the prefix must match in case.
  if (name.size() <= kBaseChars || name.substr(0, 4) != u"EMap") return -1;
  int n = 0;
  for (std::size_t i = 4; i < kBaseChars; ++i) {
    if (name[i] < u'0' || name[i] > u'9') return -1;
    n = n * 10 + (name[i] - u'0');
  }
  const std::u16string_view ext = name.substr(kBaseChars);
  for (auto e : kExtensions)
    if (EqualsNoCase(ext, e)) return n;
  return -1;
}

std::u16string Base(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "EMap%05d", n);
  return vx::Utf8ToWide(text);
}

// The extension with its dot, as typed. A dot before the last slash belongs to a folder:
// "maps.old/plan" has none.
std::string Extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

}  // namespace

// Counts up from 001 until no label matches, so a gap left by a deleted scene is filled first.
// Numbers past 999 simply grow wider.
std::u16string NextSceneName(std::u16string_view prefix, const std::vector<std::u16string>& labels) {
  for (int n = 1;; ++n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n);
    std::u16string name(prefix);
    name += vx::Utf8ToWide(digits);
    if (std::find(labels.begin(), labels.end(), name) == labels.end()) return name;
  }
}

std::u16string CutName(std::u16string_view name) {
  if (name.size() <= kNameChars) return std::u16string(name);
  return std::u16string(name.substr(0, vx::CharBoundary(name, kNameChars)));
}

void StoreName(char16_t (&field)[18], std::u16string_view name) {
  const std::u16string cut = CutName(name);
  // Zeroing the whole field first ends the shorter name and leaves nothing of a longer one behind
  // it.
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(cut.begin(), cut.end(), field);
}

// Stops at the first zero or at size, so a field filled to its last place without a zero is still
// read within bounds.
std::u16string FieldText(const char16_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n]) ++n;
  return std::u16string(field, n);
}

bool IsPictureName(std::u16string_view name) { return PictureNumber(name) >= 0; }

std::string MapsFolder() { return vx::ProgramFolder() + "Maps/"; }

std::string PicturePath(const std::string& maps_folder, std::u16string_view name) {
  // A name not of the picture form gives an empty path, so text such as "../x.jpg" in a record
  // never reaches the disk. DeletePicture relies on this.
  if (!IsPictureName(name)) return {};
  return maps_folder + vx::WideToUtf8(name);
}

std::u16string NextPictureBase(const std::string& maps_folder) {
  std::set<int> taken;
  std::error_code ec;
  // The error code keeps a folder that cannot be opened from throwing; no number is then taken and
  // the result is EMap00001.
  for (const auto& e : std::filesystem::directory_iterator(maps_folder, ec)) {
    const int n = PictureNumber(vx::Utf8ToWide(e.path().filename().string()));
    // The extension does not matter: EMap00003.bmp also blocks EMap00003.jpg. With 1, 2 and 4
    // taken, the next is 3.
    if (n >= 0) taken.insert(n);
  }
  int n = 1;
  while (taken.count(n)) ++n;
  return Base(n);
}

bool DeletePicture(const std::string& maps_folder, std::u16string_view name) {
  const std::string path = PicturePath(maps_folder, name);
  return !path.empty() && vx::RemoveFile(path);
}

ImportKind ImportKindFor(std::string_view chosen_path, bool trans_to_jpg) {
  const std::u16string ext = vx::Utf8ToWide(Extension(chosen_path));
  if (EqualsNoCase(ext, u".bmp")) return trans_to_jpg ? ImportKind::kConvert : ImportKind::kCopy;
  if (EqualsNoCase(ext, u".jpg") || EqualsNoCase(ext, u".jpeg")) return ImportKind::kCopy;
  return ImportKind::kRefused;
}

std::optional<std::u16string> ImportPicture(const std::string& maps_folder,
                                            const std::string& chosen_path,
                                            const ImportOptions& options,
                                            std::u16string_view old_picture) {
  const ImportKind kind = ImportKindFor(chosen_path, options.trans_to_jpg);
  if (kind == ImportKind::kRefused) return std::nullopt;
  if (!vx::MakeDirectories(maps_folder)) return std::nullopt;
  std::u16string name = NextPictureBase(maps_folder);
  // A copy keeps the chosen file's own extension, letter case included; PictureNumber still
  // accepts it. A converted file is named .jpg.
  name += kind == ImportKind::kConvert ? std::u16string(u".jpg") : vx::Utf8ToWide(Extension(chosen_path));
  const std::string target = maps_folder + vx::WideToUtf8(name);
  if (kind == ImportKind::kConvert) {
    if (vx::BmpFileToJpgFile(chosen_path.c_str(), target.c_str(), options.quality) != 0)
      return std::nullopt;
  } else {
    // Copied beside its place and renamed, so a failed copy leaves no part of a picture.
    const std::string part = target + ".part";
    std::error_code ec;
    std::filesystem::copy_file(chosen_path, part, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(part, target, ec);
    if (ec) {
      std::filesystem::remove(part, ec);
      return std::nullopt;
    }
  }
  // Reached only once the new picture is in place, so a failed import keeps the old one. The
  // comparison guards against deleting the file just written.
  if (!old_picture.empty() && !EqualsNoCase(old_picture, name)) DeletePicture(maps_folder, old_picture);
  return name;
}

}  // namespace elec_map
