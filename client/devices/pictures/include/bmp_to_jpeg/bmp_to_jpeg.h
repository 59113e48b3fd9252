// BmpFileToJpgFile: a Windows bitmap file (1, 4, 8, 16, 24 or 32 bits, uncompressed or with bit
// fields, bottom-up or top-down) to a baseline JPEG file of the given quality (the encoder's 1 to
// 100 scale), 4:2:0 with each 2 x 2 square's chroma taken from its top-left pixel. The picture is
// coded over sides rounded up to 16, the edge pixels repeated; the frame header keeps the true
// sides.
#pragma once

#include <cstddef>
#include <vector>

#include "vx/types.h"

namespace vx {

// Sides beyond this are refused.
constexpr int kMaxBmpToJpegSide = 16384;

// 0; -1 when the bitmap cannot be opened or read as one of the forms above (run-length coded
// and other depths included), or when the JPEG file cannot be written. The file is written
// under another name and renamed, so a failure never leaves part of one.
int BmpFileToJpgFile(const char* bmp_path, const char* jpg_path, int quality);

// The steps, for tests and benchmarks: a BMP image to blue, green, red pixels over the padded
// sides (rows top first, padded_width x 3 bytes apart), and those pixels to a JPEG stream.
struct PaddedBgr {
  int width = 0, height = 0;                // the bitmap's sides
  int padded_width = 0, padded_height = 0;  // rounded up to 16
  std::vector<u8> pixels;
};
int BmpToPaddedBgr(const u8* file, std::size_t size, PaddedBgr& out);
int PaddedBgrToJpeg(const PaddedBgr& picture, int quality, std::vector<u8>& jpeg);

}  // namespace vx
