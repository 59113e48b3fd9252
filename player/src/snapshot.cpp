#include "player/snapshot.h"

#include <cstdio>

#include "vx/file.h"
#include "vx/record_disks.h"

namespace player {

char FindSnapshotDrive(unsigned min_mb) {
  for (const vx::RecordDrive& d : vx::RecordDrives()) {
    const char letter = d.letter;
    if (letter == 'A' || letter == 'B' || letter == 'C') continue;
    if (vx::GetDiskFreeMB(letter) > min_mb) return letter;
  }
  return 0;
}

std::string MakeSnapshotFileName(const std::string& server, int channel, std::time_t now) {
  const char drive = FindSnapshotDrive(10);
  if (!drive) return {};
  std::tm t{};
  localtime_r(&now, &t);
  std::string root = vx::RecordDriveRoot(drive);
  if (root.empty()) return {};
  if (root.back() != '/') root += '/';
  char folder[512];
  std::snprintf(folder, sizeof folder, "%sVexaFile/%04d-%02d-%02d/%s/CH_%02d/snapshot", root.c_str(),
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, server.c_str(), channel + 1);
  if (!vx::MakeDirectories(folder)) return {};
  char name[600];
  std::snprintf(name, sizeof name, "%s/%02d_%02d_%02d.jpg", folder, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

}  // namespace player
