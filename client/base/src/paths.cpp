/*
 * Small helpers for slash-separated paths and for grouping digits. CreateFolderTree builds on the
 * others, stripping a slash, finding the parent and calling itself until it meets a folder that
 * exists.
 */
#include "client_base/paths.h"

#include <sys/stat.h>

#include <cerrno>

namespace vx::ui {

bool EndsWithSeparator(std::string_view path, std::size_t length) {
  return length > 0 && length <= path.size() && path[length - 1] == '/';
}

std::string RemoveTrailingSeparator(std::string_view path) {
  // One slash at most is removed, and "/" becomes an empty string.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::size_t FindChar(std::string_view text, char c) { return text.find(c); }

int FindLastOf(std::string_view set, std::string_view text) {
  std::size_t at = text.find_last_of(set);
  // Positions count from 1, so looking for "/" in "a/b" gives 2, which is also the length up to
  // and including the slash.
  return at == std::string_view::npos ? -1 : static_cast<int>(at + 1);
}

std::string GetParentPath(std::string_view path) {
  std::size_t at = path.rfind('/');
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

bool CreateFolderTree(const std::string& path) {
  if (path.empty()) return false;
  std::string p = RemoveTrailingSeparator(path);
  if (p.empty() || IsDirectory(p)) return true;  // "/" or an existing folder
  std::string parent = RemoveTrailingSeparator(GetParentPath(p));
  if (!parent.empty() && parent != p && !CreateFolderTree(parent)) return false;
  // EEXIST is accepted because another process may create the folder in between; the last test
  // rejects a plain file of that name.
  return (::mkdir(p.c_str(), 0755) == 0 || errno == EEXIST) && IsDirectory(p);
}

std::string FormatThousands(std::string_view number) {
  std::size_t point = number.rfind('.');
  std::string_view head = number.substr(0, point);
  std::string_view tail = point == std::string_view::npos ? std::string_view() : number.substr(point);
  std::string out;
  for (std::size_t i = 0; i < head.size(); ++i) {
    // For "1234567.5" the head has 7 digits, so commas go in where 6 and 3 remain, giving
    // "1,234,567.5".
    if (i > 0 && (head.size() - i) % 3 == 0) out += ',';
    out += head[i];
  }
  out += tail;
  return out;
}

}  // namespace vx::ui
