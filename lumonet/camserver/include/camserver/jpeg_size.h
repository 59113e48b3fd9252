// The picture size of a JPEG from its frame header, without decoding it.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace lumo {

// Both non-zero and small enough to size a picture: (w + 128) x (h + 128) below 268435455.
bool IsPictureSizeValid(vx::u32 width, vx::u32 height);

// Walks the markers to the first frame header (any SOFn) whose size is valid. Segments are
// skipped by their length, so tables and thumbnails inside them are never read as markers;
// the walk ends at the start of scan, at a length under 2 or at the end of the bytes. false,
// with 0 x 0, when no size was found.
bool ParseJpegSize(const vx::u8* data, std::size_t length, vx::u32* width, vx::u32* height);

}  // namespace lumo
