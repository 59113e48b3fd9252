/*
 * Picks the language file for a program folder and loads it into the UI's global language table.
 * The wanted id comes from LocalSet.ini, or from the system when that gives 0; an .ini file in the
 * Language folder that declares this id wins, and failing that one of the built-in files is used,
 * written from the resources where absent. Client and player share this search and differ only in
 * profile section and resource ids. Functions that read a resource register the table first, so
 * callers need no set-up call.
 */
#include "shell_language/language.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace shell_language {

const vx::ResourceTable& LanguageTable();

namespace {

struct BuiltIn {
  vx::u32 resource, player_resource;
  const char* file;
  vx::u16 language;
};
// English first: the file of every language without one of its own.
constexpr BuiltIn kBuiltIns[] = {
    {kEnglishFile, kPlayerEnglishFile, "Multi_eng.ini", 0x0409},
    {kChineseFile, kPlayerChineseFile, "Multi_ch.ini", 0x0804},
    {kTaiwanFile, kPlayerTaiwanFile, "Multi_ch(TW).ini", 0x0404},
    {kKoreanFile, kPlayerKoreanFile, "Multi_kor.ini", 0x0412},
};

// What differs between the client's choice and the player's.
struct Chooser {
  const char* section;  // of LocalSet.ini
  bool player;          // the player's resource ids
};

// Compares the last four characters in lower case, so "A.INI" passes. The lambda takes unsigned
// char because tolower is undefined for negative values, which bytes of non-ASCII names can be.
bool EndsWithIni(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".ini";
}

}  // namespace

const vx::ResourceTable& LanguageResources() { return LanguageTable(); }

void RegisterLanguageResources() { vx::RegisterResources(LanguageTable()); }

// False when the id is unknown, in which case nothing is written, or when the write fails.
bool WriteLanguageResource(vx::u32 resource_id, const std::string& path) {
  RegisterLanguageResources();
  const vx::ResourceEntry* r = vx::FindResource("OWNER_DATA", resource_id);
  return r && vx::WriteFileAtomic(path, r->data, r->size);
}

// The result tells whether the resource exists; the outcome of the write is not reported.
int ExtractOwnerData(vx::u32 resource_id, const std::string& path) {
  RegisterLanguageResources();
  if (!vx::FindResource("OWNER_DATA", resource_id)) return 0;
  WriteLanguageResource(resource_id, path);
  return 1;
}

// Returns 0 for "no id", which callers treat as not set. Reading stops at the first character that
// is no digit: " 0x0804" and "2052" both give 2052, and "1033abc" gives 1033.
vx::u16 ParseLangId(const std::string& value) {
  // Decimal, or hexadecimal after "0x"; anything else does not parse.
  std::size_t at = 0;
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  const bool hex = value.size() >= at + 2 && value[at] == '0' && (value[at + 1] | 0x20) == 'x';
  if (hex) at += 2;
  vx::u32 v = 0;
  std::size_t digits = 0;
  for (; at < value.size(); ++at, ++digits) {
    const char c = value[at];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
      d = (c | 0x20) - 'a' + 10;
    else
      break;
    // Overflow wraps modulo 2^32, which leaves the low 16 bits right: 66569 ends as 1033.
    v = v * (hex ? 16u : 10u) + static_cast<vx::u32>(d);
  }
  return digits ? static_cast<vx::u16>(v & 0xFFFF) : 0;
}

namespace {

LanguageChoice Choose(const std::string& program_folder, const Chooser& how) {
  RegisterLanguageResources();
  std::string folder = program_folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  LanguageChoice choice;
  // The wide read takes 1000 characters at most.
  std::string asked = vx::ReadProfileString(folder + "LocalSet.ini", how.section, "LangID", "");
  asked = asked.substr(0, vx::CharBoundary(asked, 1000, vx::NarrowCodePage()));
  choice.requested = ParseLangId(asked);
  const vx::u16 wanted = choice.requested ? choice.requested : vx::SystemLanguage();

  const std::string languages = folder + "Language/";
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop then just
  // ends and the built-in files take over.
  for (std::filesystem::directory_iterator it(languages, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string();
    if (EndsWithIni(name)) names.push_back(name);
  }
  // Directory order is unspecified. Sorting makes the same file win each time when two declare the
  // same id.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    auto id = vx::ReadProfileString(languages + name, "Language", "LangID");
    // A file whose LangID does not parse yields 0, so without the last test it would match when no
    // language is known.
    if (id && ParseLangId(*id) == wanted && wanted != 0) {
      choice.path = languages + name;
      choice.chosen = wanted;
      return choice;
    }
  }

  vx::MakeDirectories(languages);
  // Reached only when no file declared the wanted id. Absent files are written and existing ones
  // stay as they are.
  for (const BuiltIn& b : kBuiltIns)
    if (!vx::FileExists(languages + b.file))
      WriteLanguageResource(how.player ? b.player_resource : b.resource, languages + b.file);
  const BuiltIn* pick = &kBuiltIns[0];
  for (const BuiltIn& b : kBuiltIns)
    if (b.language == wanted) pick = &b;
  choice.path = languages + pick->file;
  choice.chosen = pick->language;
  // Says that the search by id found nothing, not that the file was just written. With 0x0407
  // requested and no file for it, chosen is 0x0409.
  choice.built_in = true;
  return choice;
}

}  // namespace

LanguageChoice ChooseLanguage(const std::string& program_folder) {
  return Choose(program_folder, {"Language", false});
}

LanguageChoice ChoosePlayerLanguage(const std::string& program_folder) {
  return Choose(program_folder, {"PlayerLanguage", true});
}

// Parses the client's resource straight from memory, so it needs no folder or file. An unknown id
// falls back to English, and the id recorded is that of the entry used.
void UseBuiltInLanguage(vx::u16 language) {
  RegisterLanguageResources();
  const BuiltIn* chosen = &kBuiltIns[0];
  for (const BuiltIn& b : kBuiltIns)
    if (b.language == language) chosen = &b;
  const vx::ResourceEntry* r = vx::FindResource("OWNER_DATA", chosen->resource);
  vx::ui::GlobalLangFile().Parse(r ? std::string_view(reinterpret_cast<const char*>(r->data), r->size) : std::string_view());
  vx::ui::SetChosenLanguage(chosen->language);
}

LanguageChoice SelectLanguage(const std::string& program_folder) {
  LanguageChoice choice = ChooseLanguage(program_folder);
  vx::ui::GlobalLangFile().Load(choice.path.c_str());
  vx::ui::SetChosenLanguage(choice.chosen);
  return choice;
}

}  // namespace shell_language
