// Record disks: the suite names the disks it records to by drive letter (settings and stored
// folder paths hold the letters). One table maps letters to mount points for the client, the
// record service and the player.
//
// The table: the file RecordDisks.ini in the program folder, section [Disks], one key per letter
// ("D=/srv/video"), when it names at least one letter; otherwise "/" is C: and the other real,
// writable file systems follow in path order as D:, E:, ...
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vx/types.h"

namespace vx {

struct RecordDrive {
  char letter;        // 'C' to 'Z'
  std::string mount;  // absolute, no trailing '/' (except "/" itself)
};

inline constexpr const char* kRecordDiskMapFile = "RecordDisks.ini";

// The current table, letters in order. Read anew on each call (the map file may change).
std::vector<RecordDrive> RecordDrives();
// The mount point of a letter (either case), empty when the table has none.
std::string RecordDriveRoot(char letter);
// The same into out (its room reused: no allocation once it has grown); false when none.
bool AssignRecordDriveRoot(char letter, std::string& out);
// The letter whose mount point holds path (the longest match), 0 when none.
char RecordDriveOfPath(const std::string& path);

// Space the program may use and the size of the file system; false for an unknown letter or when
// the query fails.
bool RecordDriveSpace(char letter, u64* free_bytes, u64* total_bytes);
// Free space in MB (bytes / 2^20); 0 for letter 0, an unknown letter or a failed query.
u32 GetDiskFreeMB(char letter);

// A drive selection (SelDisks) as its users take it: each letter once, upper case, in the order
// first seen; anything but a letter is skipped. A repeated letter would search a disk twice.
std::string SelectedDriveLetters(const std::string& selected);

// Drive letters for the settings pages, zero-terminated into letters (max_count + 1 bytes):
// every letter of the table but A and B; unless all is set, only those in selected (SelDisks,
// either case). 0 when more than max_count would be written.
int ListRecordDrives(char* letters, int max_count, bool all, const std::string& selected);

// Tests answer the space queries themselves: (letter, mount, free out, total out) -> handled.
// An empty hook restores statvfs.
using RecordDriveSpaceHook =
    std::function<bool(char letter, const std::string& mount, u64& free_bytes, u64& total_bytes)>;
void SetRecordDriveSpaceHookForTesting(RecordDriveSpaceHook hook);

}  // namespace vx
