/*
 * Reads and edits INI-style text files while leaving the bytes it does not touch as they were.
 * ProfileText keeps the whole file in one string plus a table of line offsets; lookups scan that
 * table, and each edit changes the string and then rebuilds the table with Split. The read
 * functions load the file without taking the lock. The write functions go through ModifyProfile to
 * UpdateFileLocked, which holds a process mutex and a file lock, then replaces the file by
 * renaming a finished temporary over it.
 */
#include "vx/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "vx/file.h"
#include "vx/guid.h"
#include "vx/mutex.h"
#include "vx/types.h"

namespace vx {
namespace {

// 64 MiB; a file of exactly this size still loads, one byte more makes the read fail.
constexpr std::size_t kMaxProfileBytes = 64u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name runs to the last ']' on the line and what follows is ignored: "[a]b] x" gives "a]b". A
// '[' with no ']' is not a header. The view points into the line passed in.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t close = line.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return TrimBlanks(line.substr(1, close - 1));
}

// Both views point into the parsed line and die with its bytes. A missing value means the line had
// no '=', while "k=" gives an empty one.
struct KeyLine {
  std::string_view key;
  std::optional<std::string_view> value;
};

// Splits at the first '=', so "a = b=c" gives key "a" and value "b=c". Blank lines, ';' comments
// and section headers give nothing.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';' || SectionName(t)) return std::nullopt;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return KeyLine{t, std::nullopt};
  return KeyLine{TrimBlanks(t.substr(0, eq)), TrimBlanks(t.substr(eq + 1))};
}

Mutex& ProcessLock() {
  static Mutex lock;
  return lock;
}

bool ReadFd(int fd, std::string& out) {
  out.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > kMaxProfileBytes) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// write may take only part of the data, so the loop goes on from the bytes already accepted.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Runs change on the file's bytes and returns true once they are stored, or when change left them
// equal. A missing file is created empty first, since the lock needs a file to hold. The change
// callback must not update the same path again: the mutex is recursive, but flock on a second
// descriptor would wait for the first without end.
bool UpdateFileLocked(const std::string& path, const std::function<void(std::string& bytes)>& change) {
  MutexGuard guard(ProcessLock());
  struct stat before{};
  bool existed = ::stat(path.c_str(), &before) == 0;
  // The rename below needs write permission on the directory, not on the file, so a file with no
  // write bit has to be refused here.
  if (existed && (!S_ISREG(before.st_mode) || (before.st_mode & 0222) == 0)) return false;
  int fd = -1;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held{}, named{};
    // Another process may have renamed a new file into place while we waited.
    if (r == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      // Taken from the locked file, so a file just created passes its real mode on to the
      // replacement.
      before = held;
      break;
    }
    ::close(fd);
    // Marks the attempt as failed, so running out of attempts is caught below.
    fd = -1;
  }
  if (fd < 0) return false;
  std::string old_bytes;
  bool ok = ReadFd(fd, old_bytes);
  if (ok) {
    std::string new_bytes = old_bytes;
    change(new_bytes);
    if (new_bytes != old_bytes) {
      std::string temp = path + ".~" + GuidToString(CreateGuid()).substr(1, 8);
      // O_EXCL makes a name already in use an error instead of overwriting it. The file starts
      // private and gets the old file's mode before any data is written.
      int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ok = out >= 0;
      if (ok) {
        // The data is synced before the rename, so the new name does not come to point at contents
        // still unwritten.
        ok = ::fchmod(out, before.st_mode & 07777) == 0 && WriteAll(out, new_bytes) && ::fsync(out) == 0;
        // close comes first in the expression so that it runs even after a failed write.
        ok = ::close(out) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
      }
    }
  }
  ::close(fd);
  return ok;
}

namespace {

bool ModifyProfile(const std::string& path, const std::function<void(ProfileText&)>& change) {
  return UpdateFileLocked(path, [&](std::string& bytes) {
    ProfileText text(std::move(bytes));
    change(text);
    bytes = text.bytes();
  });
}

std::optional<ProfileText> LoadProfile(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, kMaxProfileBytes)) return std::nullopt;
  return ProfileText(std::move(bytes));
}

}  // namespace

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes)) { Split(); }

// Must follow every change to bytes_, as the offsets are stale until then. For "a\r\nb" the lines
// are {0, 1, 2} and {3, 1, 0}: start, length, length of the line break. An end length of 0 marks a
// last line without a break, and a final break adds no empty line.
void ProfileText::Split() {
  lines_.clear();
  std::size_t pos = 0;
  while (pos < bytes_.size()) {
    std::size_t end = bytes_.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines_.push_back({pos, bytes_.size() - pos, 0});
      break;
    }
    std::size_t eol = bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n' ? 2 : 1;
    lines_.push_back({pos, end - pos, eol});
    pos = end + eol;
  }
}

// The first section of that name wins; a later one with the same name is not searched. The range
// runs from the header to the next header or the end of the text, end excluded.
std::optional<ProfileText::SectionRange> ProfileText::FindSection(std::string_view section) const {
  section = TrimBlanks(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(Text(lines_[i]));
    if (!name || !SameName(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !SectionName(Text(lines_[end]))) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> ProfileText::FindKey(const SectionRange& range, std::string_view key) const {
  key = TrimBlanks(key);
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    auto k = ParseKeyLine(Text(lines_[i]));
    if (k && SameName(k->key, key)) return i;
  }
  return std::nullopt;
}

// The first break found sets the style for added lines; text without one gets "\r\n".
std::string_view ProfileText::LineEnd() const {
  for (const Line& l : lines_) {
    if (l.end_length) return std::string_view(bytes_).substr(l.start + l.length, l.end_length);
  }
  return "\r\n";
}

std::optional<std::string> ProfileText::Get(std::string_view section, std::string_view key) const {
  auto range = FindSection(section);
  if (!range) return std::nullopt;
  auto at = FindKey(*range, key);
  if (!at) return std::nullopt;
  auto value = ParseKeyLine(Text(lines_[*at]))->value;
  if (!value) return std::nullopt;
  std::string_view v = *value;
  // One matching pair of quotes is dropped; the size test keeps a lone quote as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  // A line break inside the value would start a new line in the file, so the value is cut there.
  value = value.substr(0, value.find_first_of("\r\n"));
  // Copied, because LineEnd may return a view into bytes_, which the edits below change.
  std::string eol(LineEnd());
  auto range = FindSection(section);
  if (!range) {
    std::string add;
    if (!lines_.empty() && lines_.back().end_length == 0) add += eol;
    add += "[";
    add += TrimBlanks(section);
    add += "]" + eol;
    add += std::string(TrimBlanks(key)) + "=" + std::string(value) + eol;
    bytes_ += add;
    Split();
    return;
  }
  if (auto at = FindKey(*range, key)) {
    const Line& l = lines_[*at];
    // Keeps the key as the file spells it; blanks around the key and '=' are dropped.
    std::string line = std::string(ParseKeyLine(Text(l))->key) + "=" + std::string(value);
    bytes_.replace(l.start, l.length, line);
    Split();
    return;
  }
  // After the last line of the section that is not blank, so blank separators stay below it.
  std::size_t last = range->header;
  for (std::size_t i = range->header + 1; i < range->end; ++i) {
    if (!TrimBlanks(Text(lines_[i])).empty()) last = i;
  }
  const Line& l = lines_[last];
  std::size_t pos = l.start + l.length + l.end_length;
  std::string add;
  if (l.end_length == 0) add += eol;
  add += std::string(TrimBlanks(key)) + "=" + std::string(value) + eol;
  bytes_.insert(pos, add);
  Split();
}

void ProfileText::DeleteKey(std::string_view section, std::string_view key) {
  auto range = FindSection(section);
  if (!range) return;
  if (auto at = FindKey(*range, key)) {
    const Line& l = lines_[*at];
    bytes_.erase(l.start, l.length + l.end_length);
    Split();
  }
}

void ProfileText::DeleteSection(std::string_view section) {
  auto range = FindSection(section);
  if (!range) return;
  std::size_t from = lines_[range->header].start;
  const Line& last = lines_[range->end - 1];
  // The header is part of the range, so range->end - 1 is a valid line even for an empty section.
  bytes_.erase(from, last.start + last.length + last.end_length - from);
  Split();
}

// Names that differ only in case are listed once, in the first spelling; KeyNames does not merge
// repeats.
std::vector<std::string> ProfileText::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& l : lines_) {
    auto name = SectionName(Text(l));
    if (!name) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || SameName(n, *name);
    if (!seen) names.emplace_back(*name);
  }
  return names;
}

std::vector<std::string> ProfileText::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  auto range = FindSection(section);
  if (!range) return names;
  for (std::size_t i = range->header + 1; i < range->end; ++i) {
    if (auto k = ParseKeyLine(Text(lines_[i]))) names.emplace_back(k->key);
  }
  return names;
}

// Reads an optional sign, an optional 0x, 0o or 0b prefix, then digits up to the first that does
// not fit the base: "-0x10" gives -16, "12ab" gives 12, and text with no digits gives 0. Too large
// a number wraps modulo 2^32, so "4294967295" gives -1.
int ParseProfileInt(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && (IsBlank(v[i]) || v[i] == '\r' || v[i] == '\n')) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  u32 base = 10;
  if (i + 1 < v.size() && v[i] == '0') {
    char p = v[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i += 2;
  }
  u32 result = 0;
  for (; i < v.size(); ++i) {
    char c = v[i];
    // 99 is above every base, so a character that is no digit ends the number.
    u32 digit = c >= '0' && c <= '9' ? u32(c - '0') : c >= 'a' && c <= 'f' ? u32(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? u32(c - 'A' + 10) : 99;
    if (digit >= base) break;
    result = result * base + digit;
  }
  return static_cast<int>(negative ? 0u - result : result);
}

std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key) {
  auto text = LoadProfile(path);
  if (!text) return std::nullopt;
  return text->Get(section, key);
}

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view fallback) {
  auto v = ReadProfileString(path, section, key);
  return v ? *v : std::string(fallback);
}

// The fallback also covers an empty value, but text that is not a number gives 0.
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int fallback) {
  auto v = ReadProfileString(path, section, key);
  if (!v || v->empty()) return fallback;
  return ParseProfileInt(*v);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  return ModifyProfile(path, [&](ProfileText& t) { t.Set(section, key, value); });
}

bool DeleteProfileKey(const std::string& path, std::string_view section, std::string_view key) {
  // Without this test the update would create an empty file just to delete nothing from it.
  if (!FileExists(path)) return true;
  return ModifyProfile(path, [&](ProfileText& t) { t.DeleteKey(section, key); });
}

bool DeleteProfileSection(const std::string& path, std::string_view section) {
  if (!FileExists(path)) return true;
  return ModifyProfile(path, [&](ProfileText& t) { t.DeleteSection(section); });
}

std::vector<std::string> ProfileSectionNames(const std::string& path) {
  auto text = LoadProfile(path);
  return text ? text->SectionNames() : std::vector<std::string>{};
}

std::vector<std::string> ProfileKeyNames(const std::string& path, std::string_view section) {
  auto text = LoadProfile(path);
  return text ? text->KeyNames(section) : std::vector<std::string>{};
}

}  // namespace vx
