// The disk page's storage table and requests as values, without the window toolkit: the disk
// buttons a table gives, a disk's partition rows, what may be formatted and the partitioning
// request.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devparams/records.h"

namespace devparams {

inline constexpr int kMaxDisks = 8, kShownPartitions = 2;
// How many disk buttons show; nullopt when the count is above 8 (the page stays as it was).
std::optional<int> DiskButtons(const StorageInfoRecord& record);

// A list row's eight columns: partition number, mounted, formatted, total, used, free (MB), used
// percent, type. Texts of yes, no and the types are language string ids.
enum : int { kStringYes = 365, kStringNo = 366, kStringDataPartition = 128,
             kStringBackupPartition = 129, kStringOtherPartition = 130 };
struct PartitionRow {
  int number = 0;
  int mounted = kStringNo, formatted = kStringNo;  // string ids
  u32 total_mb = 0, used_mb = 0, free_mb = 0, used_percent = 0;
  int type = kStringOtherPartition;  // string id
  bool write_protected = false;      // used and free both 0: not formatted
};
// The first two partitions of the disk (none for a disk outside the table).
std::vector<PartitionRow> DiskRows(const StorageInfoRecord& record, int disk);

// The format call's argument: disk, partition (the list row), 0.
struct FormatArgument {
  u32 disk, partition, zero;
  bool operator==(const FormatArgument&) const = default;
};
FormatArgument FormatArguments(int disk, int row);
// Partitioning needs a chosen disk; the sizes go as typed.
std::optional<FormatRequest> PartitionRequest(int disk, u32 partition1_mb, u32 partition2_mb);

}  // namespace devparams
