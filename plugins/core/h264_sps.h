// The picture size an H.264 sequence parameter set announces, so that a decoder whose size was
// set follows a stream that changes size, as the player's calling contract has it (Close, then
// SetSize, when a frame's size differs).
#pragma once

#include <optional>

#include "vx/types.h"

namespace plugin_core {

struct SpsSize {
  vx::i32 width, height;
};

// The size of the last sequence parameter set in an Annex B access unit of progressive frames;
// nullopt when it has none, it is interlaced or it does not parse within its bytes.
std::optional<SpsSize> FindSpsSize(const vx::u8* data, std::size_t length);

}  // namespace plugin_core
