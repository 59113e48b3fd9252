/*
 * Keeps the texts of a language file in memory as sections of "key=value" lines and translates
 * resource strings and menus from them. Load parses the file, Lookup reads the sections, and
 * SetValue changes them and logs the change, which Save replays on the file. The text and menu
 * functions work on one global store; a text it lacks comes from the resources or the menu itself
 * and is added, so the store gathers entries to translate. One mutex guards the sections, change
 * log, path and changed flag.
 */
#include "client_base/lang_file.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/named_list.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"
#include "vx/resource.h"

namespace vx::ui {
namespace {

constexpr std::size_t kMaxPath = 4095;
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr std::size_t kAddedTextBytes = 199;
constexpr std::size_t kTextChars = 1023;
constexpr char kNotFound[] = "Not found";

// The code page the store's file is written in: that of the chosen language.
int FileCodePage() {
  int cp = MbcsCodePage(-1);
  return cp < 0 ? NarrowCodePage() : cp;
}

std::string TrimBytes(std::string_view s) {
  CHeapString h;
  h.Assign(s.data(), static_cast<i32>(s.size()));
  CHeapString t = h.Trim();
  return t.GetLength() ? std::string(t.GetData(), static_cast<std::size_t>(t.GetLength())) : std::string();
}

// A text as it is added to the file: line breaks written as the two characters "\n".
std::string EncodeForFile(std::u16string_view text) {
  std::u16string escaped;
  for (char16_t c : text) {
    // Dropping the carriage return makes "A\r\nB" and "A\nB" give the same single line in the
    // file.
    if (c == u'\r') continue;
    if (c == u'\n')
      escaped += u"\\n";
    else
      escaped += c;
  }
  // Only the stored copy is cut to kAddedTextBytes; the callers still return the full text.
  auto bytes = EncodeText(escaped, FileCodePage(), kAddedTextBytes);
  return bytes ? *bytes : std::string();
}

// A value as a window shows it.
std::u16string DecodeFromFile(std::string_view value) {
  std::u16string w = MbcsToWide(value, -1, kTextChars);
  std::u16string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    // A backslash that ends the text or stands before another letter is kept as it is.
    if (w[i] == u'\\' && i + 1 < w.size() && w[i + 1] == u'n') {
      out += u'\n';
      ++i;
    } else {
      out += w[i];
    }
  }
  return out;
}

}  // namespace

// Appends to sections without clearing them, so callers pass an empty vector.
void CLangFile::ParseInto(std::vector<Section>& sections, std::string_view b) {
  std::size_t pos = 0;
  Section* current = nullptr;
  while (pos < b.size()) {
    std::size_t end = pos;
    while (end < b.size() && b[end] != '\r' && b[end] != '\n' && b[end] != '\0') ++end;
    std::string_view line = b.substr(pos, end - pos);
    pos = end;
    // One carriage return, line feed and zero byte in a row count as a single line end; any of
    // them alone ends a line too.
    if (pos < b.size() && b[pos] == '\r') ++pos;
    if (pos < b.size() && b[pos] == '\n') ++pos;
    if (pos < b.size() && b[pos] == '\0') ++pos;
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      // The pointer is taken anew after each push_back, because growing the vector may move the
      // sections.
      current = &sections.back();
      continue;
    }
    // Lines ahead of the first section header belong nowhere and are dropped.
    if (!current) continue;
    std::size_t eq = line.find('=');
    // A line without an equals sign is kept whole, so Save writes it back, while Lookup passes
    // over it.
    if (eq == std::string_view::npos)
      current->lines.emplace_back(line);
    else
      current->lines.push_back(TrimBytes(line.substr(0, eq)) + "=" + TrimBytes(line.substr(eq + 1)));
  }
}

std::string CLangFile::SerializeSections(const std::vector<Section>& sections) {
  std::string out;
  for (const Section& s : sections) {
    out += "[" + s.name + "]\r\n";
    for (const std::string& l : s.lines) out += l + "\r\n";
    out += "\r\n";
  }
  return out;
}

void CLangFile::Apply(std::vector<Section>& sections, const Change& c) {
  Section* section = nullptr;
  // The first section of the name and the first line with the key are changed, the same ones
  // Lookup finds, so a new value is visible at once.
  for (Section& s : sections) {
    if (s.name == c.section) {
      section = &s;
      break;
    }
  }
  if (!section) {
    sections.push_back({c.section, {}});
    section = &sections.back();
  }
  std::string line = c.key + "=" + c.value;
  for (std::string& l : section->lines) {
    std::size_t eq = l.find('=');
    if (eq != std::string::npos && std::string_view(l).substr(0, eq) == c.key) {
      l = line;
      return;
    }
  }
  section->lines.push_back(line);
}

// Returns 1 when loaded, 0 for a null path, -1 when the file cannot be opened and -2 when its size
// or the read is wrong. The old sections and pending changes are gone in all cases. A path that
// fails to open is still remembered, so a later Save can write there.
int CLangFile::Load(const char* path) {
  std::lock_guard<std::mutex> guard(lock_);
  sections_.clear();
  changed_ = true;
  changes_.clear();
  if (!path) return 0;
  path_ = path;
  if (path_.size() > kMaxPath) path_.resize(CharBoundary(path_, kMaxPath, kCodePageUtf8));
  File f;
  if (f.Open(path_, File::kRead, File::kShareReadWrite, File::Disposition::OpenExisting) != FileError::Ok)
    return -1;
  i64 size = f.Size();
  // The size is checked before the buffer is allocated, which bounds the memory a huge file can
  // claim.
  if (size < 0 || static_cast<u64>(size) > kMaxFileBytes) return -2;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (f.Read(bytes.data(), bytes.size()) != size) return -2;
  ParseLocked(bytes);
  return 1;
}

void CLangFile::Parse(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  ParseLocked(bytes);
}

// The caller must hold lock_, which is not recursive; Load calls this with it already taken.
void CLangFile::ParseLocked(std::string_view bytes) {
  sections_.clear();
  ParseInto(sections_, bytes);
  changed_ = true;
}

std::string CLangFile::Lookup(const char* section, const char* key, const char* fallback) const {
  const std::string otherwise = fallback ? fallback : "";
  if (!section || !key) return otherwise;
  std::string_view k(key);
  std::lock_guard<std::mutex> guard(lock_);
  for (const Section& s : sections_) {
    if (s.name != section) continue;
    for (const std::string& l : s.lines) {
      std::size_t eq = l.find('=');
      if (eq == std::string::npos || std::string_view(l).substr(0, eq) != k) continue;
      std::string_view value = std::string_view(l).substr(eq + 1);
      // At most kResultSize - 1 bytes are returned, cut between characters of the file's code
      // page.
      return std::string(value.substr(0, CharBoundary(value, kResultSize - 1, FileCodePage())));
    }
    return otherwise;  // later sections of the same name are never read
  }
  return otherwise;
}

void CLangFile::SetValue(const char* section, const char* key, const char* value) {
  if (!section || !key) return;
  std::string v = value ? value : "";
  // An entry is one line, so the value ends at its first line break; without one, find_first_of
  // gives npos and the whole value stays.
  v = v.substr(0, v.find_first_of("\r\n"));
  Change c{section, key, v};
  std::lock_guard<std::mutex> guard(lock_);
  Apply(sections_, c);
  changes_.push_back(std::move(c));
  changed_ = true;
}

void CLangFile::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  sections_.clear();
  changed_ = true;
}

bool CLangFile::IsChanged() const {
  std::lock_guard<std::mutex> guard(lock_);
  return changed_;
}

std::string CLangFile::GetPath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

std::string CLangFile::Serialize() const {
  std::lock_guard<std::mutex> guard(lock_);
  return SerializeSections(sections_);
}

// The changes are replayed on the file's present content rather than the store being written over
// it, so entries another writer added meanwhile survive. An empty file has nothing to merge with
// and receives the whole store. On failure the change log stays, and a later Save tries again.
bool CLangFile::Save() {
  std::lock_guard<std::mutex> guard(lock_);
  if (path_.empty()) return false;
  std::vector<Section> merged;
  bool ok = UpdateFileLocked(path_, [&](std::string& bytes) {
    if (bytes.empty()) {
      merged = sections_;
    } else {
      ParseInto(merged, bytes);
      for (const Change& c : changes_) Apply(merged, c);
    }
    bytes = SerializeSections(merged);
  });
  if (!ok) return false;
  // The store takes over the merged result, so it also gains what others had put in the file.
  sections_ = std::move(merged);
  changes_.clear();
  changed_ = false;
  return true;
}

CLangFile& GlobalLangFile() {
  static CLangFile store;
  return store;
}

std::u16string GetLangText(u32 id) { return GetLangTextByKey(std::to_string(id).c_str(), id); }

std::u16string GetLangTextByKey(const char* key, u32 id) {
  CLangFile& store = GlobalLangFile();
  std::string value = store.Lookup("StringTable", key, kNotFound);
  // The marker tells a missing key from an empty entry: the first falls back to the resource, the
  // second gives an empty text.
  if (value == kNotFound) {
    std::u16string text = LoadString(id);
    if (!text.empty()) store.SetValue("StringTable", key, EncodeForFile(text).c_str());
    return text;
  }
  return value.empty() ? std::u16string() : DecodeFromFile(value);
}

std::u16string GetMenuLangText(const MenuItem& item, const char* section, const char* position_key) {
  std::string key = item.IsPopup() ? std::string(position_key) : std::to_string(item.id);
  CLangFile& store = GlobalLangFile();
  std::string value = store.Lookup(section, key.c_str(), "");
  // Unlike GetLangTextByKey, an empty entry counts as missing here, so a menu item keeps its own
  // text.
  if (!value.empty()) return DecodeFromFile(value);
  if (!item.text.empty()) store.SetValue(section, key.c_str(), EncodeForFile(item.text).c_str());
  return item.text;
}

int TranslateMenu(std::vector<MenuItem>& items, const char* section, const char* prefix) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    MenuItem& item = items[i];
    if (item.separator) continue;
    char key[64];
    // Keys are built from positions counted from 1, separators included: with prefix "M", the
    // second item is "M02" and the third item of its submenu "M0203".
    std::snprintf(key, sizeof key, "%s%02d", prefix, static_cast<int>(i + 1));
    std::u16string text = GetMenuLangText(item, section, key);
    if (!text.empty()) item.text = text;
    if (item.IsPopup()) TranslateMenu(item.items, section, key);
  }
  return static_cast<int>(items.size());
}

}  // namespace vx::ui
