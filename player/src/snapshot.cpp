/*
 * Picks a snapshot's drive, folder and file name, and sizes its picture buffer. The name depends
 * on the drive search: if no drive has enough space or the folder can't be made, the result is an
 * empty string, which callers must test for.
 */
#include "player/snapshot.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "recording/record_folders.h"
#include "vx/file.h"
#include "vx/record_disks.h"

namespace player {

char FindSnapshotDrive(unsigned min_mb) {
  const char system = vx::RecordDriveOfPath("/");
  for (const vx::RecordDrive& d : vx::RecordDrives()) {
    if (d.letter == 'C' || d.letter == system) continue;
    // Strictly more: with min_mb 10, a drive with exactly 10 MB free is passed over.
    if (vx::GetDiskFreeMB(d.letter) > min_mb) return d.letter;
  }
  return 0;
}

std::string MakeSnapshotFileName(int channel, const vx::SystemTime& now) {
  const char drive = FindSnapshotDrive(10);
  if (!drive) return {};
  const std::string folder =
      recording::RecordDisks::ChannelFolder(drive, now, u"Local Snapshot", channel, recording::FolderKind::kSnapshot);
  if (folder.empty() || !vx::MakeDirectories(folder)) return {};
  char name[16];
  std::snprintf(name, sizeof name, "/%02u_%02u_%02u.jpg", unsigned(now.wHour % 100), unsigned(now.wMinute % 100),
                unsigned(now.wSecond % 100));
  return folder + name;
}

std::size_t SnapshotBufferSize(vx::u32 width, vx::u32 height) {
  constexpr vx::u64 kFixed = 1244216;  // the 32-bit layout's one buffer, which failed above 720 x 576
  // Widened before multiplying so that large sizes don't wrap: 1920 x 1080 gives 6220854 bytes,
  // while 704 x 576 gives 1216566 and is raised to kFixed.
  const vx::u64 bytes = vx::u64(width) * height * 3 + 54;
  return std::size_t(std::max(bytes, kFixed));
}

}  // namespace player
