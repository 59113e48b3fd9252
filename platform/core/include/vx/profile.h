// Profile (ini) files with the rules of the Windows profile functions, over narrow bytes in the
// file's own code page:
//   - sections and keys match without regard to ASCII case, blanks around them ignored;
//   - the first of duplicate sections or keys is the one read and written;
//   - a value loses its surrounding blanks and one pair of matching quotes when read;
//   - a missing key is added after the last line of its section, a missing section at the end;
//   - every other line stays byte for byte, with its own line end (new lines take the file's
//     first line end, CR LF in a new file).
// Each change is read, made and written under one lock per process and an flock on the file, to a
// temporary file renamed into place, so no reader sees a part and two processes lose no key. A
// file without any write permission bit counts as read-only: writes to it fail.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// nullopt when the file, the section or the key is missing (a line without "=" has no value).
std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key);
std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view fallback);
// The value parsed as GetPrivateProfileInt does (ParseProfileInt); fallback when the key is
// missing or its value empty.
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int fallback);
// Leading blanks, a sign, then decimal digits, or "0x" hex, "0o" octal, "0b" binary digits up to
// the first other character, in 32-bit arithmetic; no digits gives 0.
int ParseProfileInt(std::string_view value);

// A value is written up to its first line break. False when the file cannot be written.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);
// True also when there was nothing to delete.
bool DeleteProfileKey(const std::string& path, std::string_view section, std::string_view key);
bool DeleteProfileSection(const std::string& path, std::string_view section);

// Names as written in the file, in file order (a duplicate section is listed once; every key line
// of the first matching section is listed).
std::vector<std::string> ProfileSectionNames(const std::string& path);
std::vector<std::string> ProfileKeyNames(const std::string& path, std::string_view section);

// Replaces a file's bytes with what change makes of them, under the locks the writes above take
// (a missing file reads as empty and is made). False when it cannot be read or written.
bool UpdateFileLocked(const std::string& path, const std::function<void(std::string& bytes)>& change);

// The same rules over a file's bytes in memory (what the functions above use).
class ProfileText {
 public:
  explicit ProfileText(std::string bytes);
  const std::string& bytes() const { return bytes_; }

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

 private:
  struct Line {
    std::size_t start, length, end_length;  // text and its line end
  };
  struct SectionRange {
    std::size_t header, end;  // line indexes: the header, one past the last line
  };
  void Split();
  std::string_view Text(const Line& line) const { return std::string_view(bytes_).substr(line.start, line.length); }
  std::optional<SectionRange> FindSection(std::string_view section) const;
  std::optional<std::size_t> FindKey(const SectionRange& range, std::string_view key) const;
  std::string_view LineEnd() const;

  std::string bytes_;
  std::vector<Line> lines_;
};

}  // namespace vx
