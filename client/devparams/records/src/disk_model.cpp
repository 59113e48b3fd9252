/*
 * Turns a storage record into the disk count and partition rows to show, and builds the arguments
 * for formatting and partitioning.
 */
#include "devparams/disk_model.h"

#include <algorithm>

namespace devparams {

// No value means a count above kMaxDisks, as distinct from a valid count of zero.
std::optional<int> DiskButtons(const StorageInfoRecord& r) {
  if (r.disk_count > u32(kMaxDisks)) return std::nullopt;
  return int(r.disk_count);
}

std::vector<PartitionRow> DiskRows(const StorageInfoRecord& r, int disk) {
  std::vector<PartitionRow> rows;
  if (disk < 0 || disk >= kMaxDisks) return rows;
  const DiskInfo& d = r.disks[disk];
  const u32 n = std::min<u32>(d.partition_count, kShownPartitions);
  for (u32 i = 0; i < n; ++i) {
    const PartitionInfo& p = d.partitions[i];
    PartitionRow row;
    row.number = int(i);
    row.mounted = p.mounted ? kStringYes : kStringNo;
    row.formatted = p.formatted ? kStringYes : kStringNo;
    row.total_mb = p.total_mb, row.used_mb = p.used_mb, row.free_mb = p.free_mb;
    row.used_percent = p.used_percent;
    row.type = p.type == 1 ? kStringDataPartition : p.type == 2 ? kStringBackupPartition
                                                                 : kStringOtherPartition;
    // The total is not consulted: 500 total with 0 used and 0 free sets the flag, 0 used and 500
    // free does not.
    row.write_protected = p.used_mb == 0 && p.free_mb == 0;
    rows.push_back(row);
  }
  return rows;
}

// Neither number may be negative: the cast would turn -1 into 4294967295.
FormatArgument FormatArguments(int disk, int row) {
  return {u32(disk), u32(row), 0};
}

std::optional<FormatRequest> PartitionRequest(int disk, u32 partition1_mb, u32 partition2_mb) {
  if (disk < 0 || disk >= kMaxDisks) return std::nullopt;
  return FormatRequest{u32(disk), partition1_mb, partition2_mb, 0};
}

}  // namespace devparams
