// A look at MPEG-4 Part 2 stream headers before the decoding library sees them.
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace vx::kit {

// The picture size a video object layer header declares.
struct Mpeg4LayerSize {
  i32 width;
  i32 height;
};

// Reads the rectangular layer size from the header that starts at the layer start code
// (00 00 01 2x). False when the header ends first or the layer is not rectangular.
bool ReadMpeg4LayerSize(const u8* header, std::size_t length, Mpeg4LayerSize* size);

// True when some layer header in the buffer declares a width or height above `max_dimension`.
bool Mpeg4DeclaresSizeAbove(const u8* data, std::size_t length, i32 max_dimension);

}  // namespace vx::kit
