// The language store: one language file held in memory. Windows take their texts from it by
// dialog template name and control id, menus by menu name and position or command id, all other
// texts by numeric string id in [StringTable]. Texts the file lacks come from the built-in
// resources and are added, and the store is written back at exit, so a file grows to hold every
// text that was shown.
//
// Texts are asked for from library threads too (an alarm mail's text), so every operation takes
// the store's own lock and a lookup hands back its own copy of the value.
//
// File: narrow text in the code page of its language, lines ending in CR, LF, CR LF or NUL;
// "[name]" opens a section; key=value lines in a section are kept trimmed, other lines as they
// are; comments (";"), empty lines and lines before the first section are dropped. Sections and
// keys match exactly, case counting; a later duplicate section is kept but never read.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client_base/menu.h"
#include "vx/types.h"

namespace vx::ui {

class CLangFile {
 public:
  // A value read is cut to one less than this many bytes.
  static constexpr std::size_t kResultSize = 1000;

  CLangFile() = default;
  CLangFile(const CLangFile&) = delete;
  CLangFile& operator=(const CLangFile&) = delete;

  // Clears the store, remembers the path and parses the file. 0 for a null path, -1 when the file
  // cannot be opened, -2 when it cannot be read whole (the store stays empty both times), else 1.
  int Load(const char* path);
  // The key's value in the section, or fallback (empty for null) when either is missing; cut to
  // 999 bytes on a character boundary of the chosen language's code page.
  std::string Lookup(const char* section, const char* key, const char* fallback) const;
  // Replaces the key's line or adds one (and the section when it is missing).
  void SetValue(const char* section, const char* key, const char* value);
  void Clear();
  // Writes the store to the path in canonical form: each section's "[name]", its lines and an
  // empty line, every line ending in CR LF. The file is read again first and the keys this run
  // set are merged into it, so writes other programs made meanwhile stay; the file is replaced
  // whole under the profile locks. False (nothing changed) when there is no path or it fails.
  bool Save();

  bool IsChanged() const;
  std::string GetPath() const;
  // The canonical bytes of the store.
  std::string Serialize() const;
  // Parses bytes into the store (what Load does after reading).
  void Parse(std::string_view bytes);

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };
  struct Change {
    std::string section, key, value;
  };
  static void Apply(std::vector<Section>& sections, const Change& change);
  static void ParseInto(std::vector<Section>& sections, std::string_view bytes);
  static std::string SerializeSections(const std::vector<Section>& sections);
  void ParseLocked(std::string_view bytes);

  mutable std::mutex lock_;
  std::string path_;
  std::vector<Section> sections_;
  std::vector<Change> changes_;  // what SetValue did since the last load or save
  bool changed_ = false;
};

// The process-wide store.
CLangFile& GlobalLangFile();

// The [StringTable] text of the decimal id, or of key; a missing key (or the value "Not found")
// gives the built-in string, which is added to the store in the file's code page (199 bytes at
// most). A value read is converted with the chosen language, cut to 1023 characters, and its
// "\n" pairs become line breaks.
std::u16string GetLangText(u32 id);
std::u16string GetLangTextByKey(const char* key, u32 id);

// The text of one menu item: the value of the position key (popups) or the decimal command id;
// when missing or empty, the item's own text, which is added to the store under that key.
std::u16string GetMenuLangText(const MenuItem& item, const char* section, const char* position_key);
// Translates a menu level: item i gets the key prefix + "%02d" of i + 1 ("01", then "0104" for the
// fourth item of the first popup). Returns the number of items.
int TranslateMenu(std::vector<MenuItem>& items, const char* section, const char* prefix = "");
inline int TranslateMenu(Menu& menu, const char* section) { return TranslateMenu(menu.items, section, ""); }

}  // namespace vx::ui
