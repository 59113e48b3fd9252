// The player's snapshots: the picture each active window shows, as JPEG, into the day's snapshot
// folder of the record layout on the first data disk with room.
#pragma once

#include <cstddef>
#include <string>

#include "vx/time.h"
#include "vx/types.h"

namespace player {

// The first data drive of the table (not the system drive C:, nor the one holding "/") with
// more than min_mb MB free; 0 for none.
char FindSnapshotDrive(unsigned min_mb);
// <drive>/VexaFile/YYYY-MM-DD/Local Snapshot/CH_nn/snapshot/HH_MM_SS.jpg of the window's
// channel (0-3) at now, its folders made; empty when no disk has more than 10 MB or the folder
// cannot be made.
std::string MakeSnapshotFileName(int channel, const vx::SystemTime& now);
// Room for the picture of a width x height window as a 24-bit BMP (the largest form a capture
// takes), at least the 720 x 576 one.
std::size_t SnapshotBufferSize(vx::u32 width, vx::u32 height);

}  // namespace player
