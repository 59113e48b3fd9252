/*
 * Converts the wall layout between its file and memory by copying packed records directly, so the
 * struct layout is the file format.
 */
#include "settings/window_setting.h"

#include <algorithm>
#include <cstring>

#include "vx/file.h"

namespace settings {

WindowSetting ParseWindowSetting(std::string_view bytes) {
  WindowSetting s;
  // The division drops a cut-off record: 100 bytes give 2 records, and the last 28 are ignored.
  const std::size_t whole = std::min(bytes.size() / sizeof(WindowSettingRecord), kWallPanes);
  for (std::size_t i = 0; i < whole; ++i) {
    std::memcpy(&s.panes[i], bytes.data() + i * sizeof(WindowSettingRecord),
                sizeof(WindowSettingRecord));
  }
  s.records_read = whole;
  return s;
}

WindowSetting ReadWindowSetting(const std::string& path) {
  std::string bytes;
  // Anything larger than a wall is read only as far as the wall goes.
  vx::File f;
  if (f.Open(path, vx::File::kRead, vx::File::kShareReadWrite, vx::File::Disposition::OpenExisting) !=
      vx::FileError::Ok)
    return {};
  bytes.resize(kWindowSettingFileSize);
  const vx::i64 got = f.Read(bytes.data(), bytes.size());
  // Read errors and empty files both end as an empty wall; a shorter read is parsed as far as it
  // goes.
  if (got <= 0) return {};
  bytes.resize(static_cast<std::size_t>(got));
  return ParseWindowSetting(bytes);
}

bool WriteWindowSetting(const std::string& path, const WindowSetting& setting) {
  return vx::WriteFileAtomic(path, setting.panes.data(), kWindowSettingFileSize);
}

}  // namespace settings
