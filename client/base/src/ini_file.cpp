/*
 * Reads and writes the INI file named by SetFileName, passing each request to the profile
 * functions and keeping no parsed content. While no path is bound, reads give their fallback or
 * null and writes fail. WriteInt and DeleteKey both go through WriteString, and ReadOrCreateInt
 * combines KeyExists, ReadInt and WriteInt to fill in missing numbers.
 */
#include "client_base/ini_file.h"

#include <cstring>

#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/profile.h"

namespace vx::ui {

void CIniFile::SetFileName(const char* path) {
  // An empty path still counts as bound; only null unbinds the object.
  bound_ = path != nullptr;
  path_ = path ? path : "";
  if (path_.size() > kMaxPath) path_.resize(CharBoundary(path_, kMaxPath, kCodePageUtf8));
}

int CIniFile::ReadInt(const char* section, const char* key, int fallback) const {
  if (!bound_ || !section || !key) return fallback;
  return ReadProfileInt(path_, section, key, fallback);
}

// The result lies in buffer_, so the next ReadString on this object overwrites it.
const char* CIniFile::ReadString(const char* section, const char* key, const char* fallback) {
  if (!bound_) return nullptr;
  std::string value = section && key ? ReadProfileString(path_, section, key, fallback ? fallback : "")
                                     : std::string(fallback ? fallback : "");
  int code_page = MbcsCodePage(-1);
  // The cut is made in the language's code page, so that a double-byte character is not halved.
  std::size_t n = CharBoundary(value, kMaxString, code_page < 0 ? NarrowCodePage() : code_page);
  std::memcpy(buffer_, value.data(), n);
  buffer_[n] = 0;
  return buffer_;
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value) {
  if (!bound_ || !section || !key) return false;
  if (!value) return DeleteProfileKey(path_, section, key);
  return WriteProfileString(path_, section, key, value);
}

bool CIniFile::WriteInt(const char* section, const char* key, int value) {
  return WriteString(section, key, std::to_string(value).c_str());
}

bool CIniFile::DeleteKey(const char* section, const char* key) { return WriteString(section, key, nullptr); }

void CIniFile::GetKeyNames(const char* section, CNamedList& list) const {
  list.RemoveAll();
  if (!bound_ || !section) return;
  for (const auto& name : ProfileKeyNames(path_, section)) list.Add(name.c_str(), 0);
}

bool CIniFile::KeyExists(const char* section, const char* key) const {
  if (!bound_ || !section || !key) return false;
  for (const auto& name : ProfileKeyNames(path_, section)) {
    if (name == key) return true;
  }
  return false;
}

int ReadOrCreateInt(CIniFile& ini, const char* section, const char* key, int fallback) {
  // Asking for the key first tells a stored value that equals the fallback from a missing key.
  if (ini.KeyExists(section, key)) return ini.ReadInt(section, key, fallback);
  ini.WriteInt(section, key, fallback);
  return fallback;
}

}  // namespace vx::ui
