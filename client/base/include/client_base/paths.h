// Path, folder and number-text helpers. Paths are UTF-8 with '/' as separator.
#pragma once

#include <string>
#include <string_view>

namespace vx::ui {

// True when 0 < length <= path's length and the character at length - 1 is '/'.
bool EndsWithSeparator(std::string_view path, std::size_t length);
// Without one trailing '/'.
std::string RemoveTrailingSeparator(std::string_view path);
bool IsDirectory(const std::string& path);
// Exists and is not a folder.
bool FileExists(const std::string& path);
// Position of the first c, or npos.
std::size_t FindChar(std::string_view text, char c);
// The index just after the last character of text that is one of set; -1 when none or empty.
int FindLastOf(std::string_view set, std::string_view text);
// Up to and including the last '/': "/a/b" gives "/a/", "/" gives "/"; empty when there is none.
std::string GetParentPath(std::string_view path);
// Makes every missing folder of the path, parents first; a trailing '/' is ignored. True when the
// folder exists afterwards.
bool CreateFolderTree(const std::string& path);
// A comma between groups of three digits before the last point: 1234567.89 gives 1,234,567.89.
std::string FormatThousands(std::string_view number);

}  // namespace vx::ui
