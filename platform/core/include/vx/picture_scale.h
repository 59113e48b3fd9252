// Bilinear scaling of pictures, as a stretching overlay blit does, with pixel centres aligned:
// 32-bit RGB pictures (a presenter's buffer) and 8-bit planes (a YUV picture's planes before
// they are converted at the size they are shown).
#pragma once

#include <cstddef>
#include <vector>

#include "vx/types.h"

namespace vx {

// Where each destination column reads: the left source pixel and the weight (0-256) of the one
// to its right. Made once per pair of widths and kept, as the picture and pane sizes rarely change.
struct ScaleTaps {
  int from = 0, to = 0;
  std::vector<int> index;
  std::vector<u16> weight;
  std::vector<u32> line;  // a source row's width of blended samples, kept with the row taps
  void Prepare(int source_size, int dest_size);
};

// Every destination pixel comes out opaque (the source's fourth byte is no alpha). Same sizes
// copy the pixels. One thread, no allocation once the taps are made.
void ScaleRgb32(const u8* source, int source_width, int source_height, std::ptrdiff_t source_pitch,
                u8* dest, int dest_width, int dest_height, std::ptrdiff_t dest_pitch,
                ScaleTaps& columns, ScaleTaps& rows);

// One plane of 8-bit samples. Same sizes copy the samples.
void ScalePlane(const u8* source, int source_width, int source_height, std::ptrdiff_t source_pitch,
                u8* dest, int dest_width, int dest_height, std::ptrdiff_t dest_pitch,
                ScaleTaps& columns, ScaleTaps& rows);

}  // namespace vx
