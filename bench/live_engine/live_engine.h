// The engine's own live players at work: N streams fed in real time as 1300-byte packets, each
// into its own player with one display that keeps no copy of its pictures. Either the player
// library's CPlayer fed the packets, or the device client's stream link (its own player, the
// device client's engine build) fed the same packets as the link's byte stream.
#pragma once

#include <vector>

#include "live_peer.h"

namespace vx::bench {

enum class EngineKind { kPlayer, kLink };

struct EngineFigures {
  double cpu_per_stream = 0;  // % of one core, per second of video
  long fed = 0, dropped = 0, refused = 0, late = 0, shown = 0, presented = 0;
  double max_late_ms = 0;
};

// n streams of `frames` frames each; exits the process when a player cannot be set up.
EngineFigures RunEnginePlayers(int n, const std::vector<Unit>& units, long frames, EngineKind kind);

}  // namespace vx::bench
