// Colour converters: planar YUV 4:2:0 into the display's surface formats and into 24-bit RGB
// for snapshots.
//
// Every converter takes the same arguments: Y, U, V planes, width, height, Y pitch, UV pitch
// (bytes from one source row to the next), destination, destination pitch and the flip flag. The
// destination is always written from its top row down; with flip the source is read from its
// bottom row up, which turns the picture upside down. Each U and V sample serves 2 x 2 pixels.
//
// Sizes: any width and height from 1 up. The chroma planes are (width + 1) / 2 samples wide and
// (height + 1) / 2 rows high (the usual 4:2:0 rounding); nothing outside them is read and nothing
// outside the rows described below is written. A null plane or destination, or a width or
// height below 1, converts nothing.
//
// Destination rows:
//   RGB555, RGB565      2 bytes a pixel, little-endian
//   RGB24               bytes B, G, R
//   RGB32               bytes B, G, R, 0
//   YUY2, YVYU, UYVY, VYUY   4 bytes for each pixel pair, (width + 1) / 2 pairs (an odd last
//                       pixel repeats its luma in the pair)
//   NV12                Y plane of height rows; at destination + height x pitch, (height + 1) / 2
//                       rows at the full pitch of (width + 1) / 2 U, V pairs
//   YV12, I420          Y plane of height rows; at destination + height x pitch, the first
//                       chroma plane ((height + 1) / 2 rows at pitch / 2), then the second one
//                       ((height + 1) / 2 x pitch) / 2 bytes after the first (height x pitch / 4
//                       for even heights); V first for YV12, U first for I420
#pragma once

#include <cstddef>

#include "vx/types.h"

namespace vx {

// Converter table entries, in the table's order.
enum class ConvertOutput : int {
  kRgb555 = 0,
  kRgb565 = 1,
  kRgb24 = 2,
  kRgb32 = 3,
  kYuy2 = 4,
  kNv12 = 5,
  kYv12 = 6,
  kI420 = 7,
  kYvyu = 8,
  kUyvy = 9,
  kVyuy = 10,
};
inline constexpr int kConvertOutputCount = 11;

using ColourConverter = void (*)(const u8* y, const u8* u, const u8* v, int width, int height,
                                 int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);

void ConvertYuvToRgb555(const u8* y, const u8* u, const u8* v, int width, int height,
                        int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToRgb565(const u8* y, const u8* u, const u8* v, int width, int height,
                        int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToRgb24(const u8* y, const u8* u, const u8* v, int width, int height,
                       int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToRgb32(const u8* y, const u8* u, const u8* v, int width, int height,
                       int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToYuy2(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToNv12(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToYv12(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToI420(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToYvyu(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToUyvy(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);
void ConvertYuvToVyuy(const u8* y, const u8* u, const u8* v, int width, int height,
                      int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip);

// Which implementation runs. kBest is the fastest vector one the processor has; kScalar is the
// reference every vector one must match byte for byte. kSsse3 is SSE2 but for the outputs where
// SSSE3's byte shuffle is faster (RGB24).
enum class ConvertPath { kBest, kScalar, kSse2, kSsse3 };

// The converter of a table entry; null for an entry outside the table, or for a vector path the
// build or the processor lacks.
ColourConverter GetColourConverter(ConvertOutput output, ConvertPath path = ConvertPath::kBest);
// Converters of 4:4:4 planes (U and V as wide and as high as Y, one sample a pixel, at the UV
// pitch) into the RGB outputs, with the same arithmetic and arguments; null for the other outputs
// and as above. The SSSE3 path is the SSE2 one here.
ColourConverter GetFullChromaConverter(ConvertOutput output, ConvertPath path = ConvertPath::kBest);
ColourConverter GetFullChromaConverterForSurfaceKind(int surface_kind);
// The converter of a display surface kind (1 to 13); null for kind 0 and unknown kinds.
ColourConverter GetConverterForSurfaceKind(int surface_kind);
// The table entry of a surface kind, or -1.
int ConvertOutputForSurfaceKind(int surface_kind);

// Bytes one destination row of width pixels occupies (the luma row for the planar outputs).
std::size_t ConvertRowBytes(ConvertOutput output, int width);
// Bytes the whole destination spans at dest_pitch, from its first byte to one past its last.
std::size_t ConvertDestinationBytes(ConvertOutput output, int width, int height, int dest_pitch);

// Copies rows of width bytes; after each row the source moves on by width + source_skip and the
// destination by width + dest_skip (a skip is pitch - width; a flipped source has a negative
// pitch).
void CopyPictureRows(const u8* source, std::ptrdiff_t source_skip, u8* dest,
                     std::ptrdiff_t dest_skip, int width, int rows);

}  // namespace vx
