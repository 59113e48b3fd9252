// 24-bit BMP snapshots of planar YUV 4:2:0 pictures: the 54-byte header (file header and
// 40-byte information header, positive height) and the pixels as B, G, R, bottom row first.
// Rows are padded to 4 bytes as the format requires; for widths that are multiples of 4 (every
// picture of the suite's devices) there is no padding and the file is width x height x 3 + 54.
#pragma once

#include <cstddef>
#include <string>

#include "vx/types.h"

namespace vx {

inline constexpr int kBmpHeaderSize = 54;

// Bytes of one pixel row, padded to 4.
std::size_t BmpRowBytes(int width);
// Bytes of the whole file, or 0 for a size that cannot be stored.
std::size_t BmpSnapshotSize(int width, int height);
// The 54-byte header of a width x height 24-bit picture into out.
void WriteBmpHeader(u8* out, int width, int height);

// The snapshot into buffer. size carries the capacity in and the file's size out. vertical_flip
// is the display's flip: the snapshot shows the picture as the display does. 0 on success, -1
// for bad arguments or a capacity too small (nothing written then, size 0).
int BuildBmpSnapshot(const u8* y, const u8* u, const u8* v, int width, int height, int y_pitch,
                     int uv_pitch, bool vertical_flip, u8* buffer, int* size);
// The snapshot written to path as a whole (a temporary file renamed into place). 0 or -1.
int SaveBmpSnapshot(const std::string& path, const u8* y, const u8* u, const u8* v, int width,
                    int height, int y_pitch, int uv_pitch, bool vertical_flip);

}  // namespace vx
