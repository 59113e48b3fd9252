/*
 * Lists the languages a user can choose from by reading the name and id in each .ini file of the
 * Language folder. Files are gathered and sorted by path first, then read one by one.
 */
#include "client_base/language_files.h"

#include <algorithm>
#include <filesystem>

#include "vx/code_page.h"
#include "vx/profile.h"

namespace vx::ui {

std::vector<LanguageFile> ListLanguageFiles(const std::string& program_folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // The folder name is appended directly, so program_folder must end in a separator. A folder that
  // cannot be opened gives an empty list.
  for (fs::directory_iterator it(program_folder + "Language", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".ini") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<LanguageFile> out;
  for (const fs::path& f : files) {
    const auto raw = vx::ReadProfileString(f.string(), "Language", "Language");
    if (!raw || raw->empty()) continue;
    LanguageFile entry;
    entry.lang_id = vx::ReadProfileInt(f.string(), "Language", "LangID", 0);
    // The id is read before the name is decoded, because it decides the name's code page.
    const int code_page = vx::LcidToCodePage(vx::u32(entry.lang_id));
    auto name = vx::DecodeText(*raw, code_page > 0 ? code_page : vx::NarrowCodePage());
    entry.name = name ? *name : vx::DecodeNarrowField(raw->data(), raw->size());
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vx::ui
