// Names of map entries and of the scenes' picture files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elec_map {

// What the entry's name field holds (a terminator follows).
inline constexpr std::size_t kNameChars = 17;

// prefix + "%03d" with the smallest n from 1 that no sibling label equals exactly.
std::u16string NextSceneName(std::u16string_view prefix,
                             const std::vector<std::u16string>& sibling_labels);
// At most 17 characters, never half of a surrogate pair.
std::u16string CutName(std::u16string_view name);
// Stores a name into an entry's field, cut and zero-padded.
void StoreName(char16_t (&field)[18], std::u16string_view name);
std::u16string FieldText(const char16_t* field, std::size_t size);

// The scenes' pictures live in the program folder's Maps/ as "EMap%05d" with ".jpg", ".jpeg"
// or ".bmp" (any case). Only such plain names are ever read, replaced or deleted.
bool IsPictureName(std::u16string_view name);
// Program folder + "Maps/".
std::string MapsFolder();
// The picture's path in the folder, empty for a name that is not a picture name.
std::string PicturePath(const std::string& maps_folder, std::u16string_view name);
// "EMap%05d" with the smallest n from 1 for which the folder holds no file of that number with
// any of the picture extensions, in any case.
std::u16string NextPictureBase(const std::string& maps_folder);
// Deletes a picture of the folder; names that are not picture names touch nothing.
bool DeletePicture(const std::string& maps_folder, std::u16string_view name);

enum class ImportKind { kRefused, kConvert, kCopy };
// By the chosen file's extension: ".bmp" with TransToJpg is converted to ".jpg"; ".bmp", ".jpg"
// and ".jpeg" are copied keeping the extension as written; anything else is refused.
ImportKind ImportKindFor(std::string_view chosen_path, bool trans_to_jpg);

struct ImportOptions {
  bool trans_to_jpg = true;
  int quality = 75;
};
// Stores the chosen file in the folder (made when missing) under a new picture name, then
// deletes the old picture (when there is one); the new name, or none when the file is refused
// or cannot be stored, in which case the old picture stays.
std::optional<std::u16string> ImportPicture(const std::string& maps_folder,
                                            const std::string& chosen_path,
                                            const ImportOptions& options,
                                            std::u16string_view old_picture = {});

}  // namespace elec_map
