// The player's snapshots: the picture each active window shows, as JPEG, into the day's snapshot
// folder of the record layout on the first data disk with room.
#pragma once

#include <ctime>
#include <string>

namespace player {

// The first data drive (not A, B or the system's C:) with more than min_mb MB free; 0 for none.
char FindSnapshotDrive(unsigned min_mb);
// <drive>/VexaFile/YYYY-MM-DD/<server>/CH_nn/snapshot/HH_MM_SS.jpg with its folder made; empty
// when no disk qualifies or the folder cannot be made.
std::string MakeSnapshotFileName(const std::string& server, int channel, std::time_t now);

}  // namespace player
