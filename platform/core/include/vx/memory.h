// Large zero-filled buffers, in place of VirtualAlloc (commit, read-write) and VirtualFree.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace vx {

// Zero-filled memory of at least size bytes, or null when it cannot be had (size 0 gives null).
void* LargeAlloc(std::size_t size);
// Releases memory from LargeAlloc; null is ignored.
void LargeFree(void* p);

// Gives the heap's free pages back to the system. The allocator keeps what a large working set
// freed (a wall of players and their pictures) in its per-thread arenas, where the next set,
// served from other arenas, does not find it; call it once such a set has gone.
void ReturnFreeMemory();

// From now on every block of 128 KiB or more is mapped on its own and unmapped when freed, as
// VirtualAlloc's were. The allocator's own rule raises that bound once such a block is freed, and
// a wall's pictures then land in per-thread arenas that keep their pages after a close: a
// process that builds and closes a wall again and again calls it first.
void MapLargeBlocksAlone();

// True when size bytes from p can be read (in place of IsBadReadPtr: a guard against obviously
// bad pointers, not a guarantee that they stay readable).
bool IsReadable(const void* p, std::size_t size);

// Number of successful LargeAlloc calls in this process so far; lets tests check that a pool
// stops allocating once warm.
u64 LargeAllocCount();

}  // namespace vx
