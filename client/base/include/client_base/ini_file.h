// CIniFile: the settings loaders' profile-file helper, bound to one file. Texts are narrow, in the
// file's code page; every operation without a bound file does nothing or returns its default.
#pragma once

#include <string>

#include "files/named_list.h"

namespace vx::ui {

class CIniFile {
 public:
  // Longer paths are cut (on a UTF-8 boundary) to this many bytes.
  static constexpr std::size_t kMaxPath = 4095;
  static constexpr std::size_t kMaxString = 1023;

  CIniFile() = default;
  explicit CIniFile(const char* path) { SetFileName(path); }
  virtual ~CIniFile() = default;

  // A null path unbinds.
  void SetFileName(const char* path);
  // Null when no file is bound.
  const char* GetFileName() const { return bound_ ? path_.c_str() : nullptr; }

  int ReadInt(const char* section, const char* key, int fallback) const;
  // The value (at most 1023 bytes, cut on a character boundary of the chosen language's code
  // page) in the object's buffer until the next read; the default when missing; null unbound.
  const char* ReadString(const char* section, const char* key, const char* fallback);
  // A null value removes the key. False when unbound or the file cannot be written.
  bool WriteString(const char* section, const char* key, const char* value);
  bool WriteInt(const char* section, const char* key, int value);
  bool DeleteKey(const char* section, const char* key);
  // Empties the list, then adds every key name of the section with value 0.
  void GetKeyNames(const char* section, CNamedList& list) const;
  // True when one of the section's key names is key exactly (case counts, unlike the reads).
  bool KeyExists(const char* section, const char* key) const;

 private:
  bool bound_ = false;
  std::string path_;
  char buffer_[kMaxString + 1] = {};
};

// ReadInt of the key when KeyExists, else the default, which is then written ("%d").
int ReadOrCreateInt(CIniFile& ini, const char* section, const char* key, int fallback);

}  // namespace vx::ui
