/*
 * Counts recent refusals per address and blocks an address that collects too many within a window.
 * NoteRefusal adds a tick and sets the block; Blocked reads it and drops the entry once the block
 * has run out. Both take the one lock guarding the entries.
 */
#include "vx/refusal_backoff.h"

#include <algorithm>

#include "vx/designed_wait.h"

namespace vx {

u32 RefusalBackoff::Wait(u32 ms) const { return limits_.designed ? DesignedWait(ms) : ms; }

bool RefusalBackoff::Blocked(u32 address) {
  MutexGuard guard(lock_);
  auto it = entries_.find(address);
  if (it == entries_.end() || !it->second.blocked) return false;
  if (clock_.Now() - it->second.blocked_at < Wait(limits_.block_ms)) return true;
  entries_.erase(it);
  return false;
}

bool RefusalBackoff::NoteRefusal(u32 address) {
  MutexGuard guard(lock_);
  const u32 now = clock_.Now();
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    if (limits_.tracked > 0 && entries_.size() >= limits_.tracked) {
      auto age = [&](const Entry& e) { return e.ticks.empty() ? 0 : now - e.ticks.back(); };
      // Unblocked entries go first, the one with the oldest last refusal ahead; a blocked entry
      // goes only when all are blocked.
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [&](const auto& a, const auto& b) {
                                       if (a.second.blocked != b.second.blocked)
                                         return !a.second.blocked;
                                       return age(a.second) > age(b.second);
                                     });
      entries_.erase(oldest);
    }
    it = entries_.emplace(address, Entry{}).first;
  }
  Entry& e = it->second;
  const u32 window = Wait(limits_.window_ms);
  while (!e.ticks.empty() && now - e.ticks.front() >= window) e.ticks.pop_front();
  e.ticks.push_back(now);
  if (e.ticks.size() < limits_.limit) return false;
  e.blocked = true;
  e.blocked_at = now;
  // With a limit of 3, the third refusal inside the window blocks, and counting then starts again
  // from nothing.
  e.ticks.clear();
  return true;
}

}  // namespace vx
