/*
 * Converts planar YUV pictures into RGB, packed YUV, NV12 and planar layouts, optionally turned
 * upside down. Template functions are instantiated for each output and instruction level and
 * gathered in tables indexed by ConvertOutput; the getters and the ConvertYuvTo functions pick an
 * entry from them. RGB and packed outputs then run a row kernel over one or two rows at a time,
 * NV12 copies luma and interleaves chroma, and the planar outputs are plane copies. A second,
 * smaller table serves 4:4:4 sources, whose chroma has full height and width. Sizes are checked on
 * entry to each conversion, and unusable arguments leave the destination untouched.
 */
#include "convert/colour_convert.h"

#include <cstring>

#include "convert_rows.h"

namespace vx {
namespace {

using convert_detail::ChromaKernel;
using convert_detail::RowKernel;

// Fixed when the code is built, unlike SSSE3, which is also checked at run time.
constexpr bool kHaveSse2 =
#if defined(__SSE2__)
    true;
#else
    false;
#endif

bool Usable(const u8* y, const u8* u, const u8* v, int width, int height, const u8* dest) {
  return y && u && v && dest && width > 0 && height > 0;
}

const u8* Row(const u8* plane, int row, int pitch) {
  // Widened before the multiplication, so large pictures do not overflow int.
  return plane + static_cast<std::ptrdiff_t>(row) * pitch;
}

// Destination rows from the top; source rows from the top, or from the bottom with flip. Two
// destination rows go to the kernel together when their source rows share a chroma row.
void ConvertRows(RowKernel kernel, const u8* y, const u8* u, const u8* v, int width, int height,
                 int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip) {
  auto source_row = [&](int r) { return flip ? height - 1 - r : r; };
  for (int r = 0; r < height;) {
    const int s0 = source_row(r);
    const int chroma = s0 / 2;
    // With flip and an odd height the single row comes first: for height 5 the source rows go 4,
    // then 3 and 2, then 1 and 0. Without flip it comes last: 0 and 1, 2 and 3, then 4.
    const bool pair = r + 1 < height && source_row(r + 1) / 2 == chroma;
    u8* d0 = dest + static_cast<std::ptrdiff_t>(r) * dest_pitch;
    kernel(Row(y, s0, y_pitch), pair ? Row(y, source_row(r + 1), y_pitch) : nullptr,
           Row(u, chroma, uv_pitch), Row(v, chroma, uv_pitch), d0, pair ? d0 + dest_pitch : nullptr,
           0, width);
    r += pair ? 2 : 1;
  }
}

// 4:4:4: every destination row has a chroma row of its own.
void ConvertFullChromaRows(RowKernel kernel, const u8* y, const u8* u, const u8* v, int width,
                           int height, int y_pitch, int uv_pitch, u8* dest, int dest_pitch,
                           bool flip) {
  for (int r = 0; r < height; ++r) {
    const int s = flip ? height - 1 - r : r;
    kernel(Row(y, s, y_pitch), nullptr, Row(u, s, uv_pitch), Row(v, s, uv_pitch),
           dest + static_cast<std::ptrdiff_t>(r) * dest_pitch, nullptr, 0, width);
  }
}

// Rows of one plane into the destination, reversed with flip.
void CopyPlane(const u8* plane, int pitch, int width, int rows, u8* dest, int dest_pitch, bool flip) {
  // Flipping starts at the last row and steps backwards. CopyPictureRows wants the skip after a
  // row's end, hence step - width: for pitch 720 and width 640 that is 80, or -1360 when flipped,
  // and 640 - 1360 moves back by 720.
  const u8* first = flip ? Row(plane, rows - 1, pitch) : plane;
  const std::ptrdiff_t step = flip ? -static_cast<std::ptrdiff_t>(pitch) : pitch;
  CopyPictureRows(first, step - width, dest, static_cast<std::ptrdiff_t>(dest_pitch) - width, width,
                  rows);
}

void ConvertPlanar(bool v_first, const u8* y, const u8* u, const u8* v, int width, int height,
                   int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip) {
  // Rounded up so that an odd last column or row still has its chroma sample: 5 pixels need 3.
  const int chroma_width = (width + 1) / 2, chroma_rows = (height + 1) / 2;
  const int chroma_pitch = dest_pitch / 2;
  CopyPlane(y, y_pitch, width, height, dest, dest_pitch, flip);
  u8* first = dest + static_cast<std::ptrdiff_t>(height) * dest_pitch;
  // The chroma planes follow the luma directly, each with half its pitch. At 640x480 and pitch 640
  // the first starts at byte 307200 and the second 240 * 640 / 2 = 76800 bytes later.
  // ConvertDestinationBytes relies on the same layout.
  u8* second = first + static_cast<std::ptrdiff_t>(chroma_rows) * dest_pitch / 2;
  CopyPlane(v_first ? v : u, uv_pitch, chroma_width, chroma_rows, first, chroma_pitch, flip);
  CopyPlane(v_first ? u : v, uv_pitch, chroma_width, chroma_rows, second, chroma_pitch, flip);
}

void ConvertNv12(ChromaKernel interleave, const u8* y, const u8* u, const u8* v, int width,
                 int height, int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip) {
  const int chroma_width = (width + 1) / 2, chroma_rows = (height + 1) / 2;
  CopyPlane(y, y_pitch, width, height, dest, dest_pitch, flip);
  // The chroma rows use the full luma pitch, because each holds U and V side by side: width 5
  // gives 3 pairs, 6 bytes.
  u8* chroma = dest + static_cast<std::ptrdiff_t>(height) * dest_pitch;
  for (int r = 0; r < chroma_rows; ++r) {
    const int s = flip ? chroma_rows - 1 - r : r;
    interleave(Row(u, s, uv_pitch), Row(v, s, uv_pitch),
               chroma + static_cast<std::ptrdiff_t>(r) * dest_pitch, 0, chroma_width);
  }
}

// The instruction sets a converter uses.
enum Level { kScalarLevel, kSse2Level, kSsse3Level };

template <ConvertOutput kOut, Level kLevel>
void Convert(const u8* y, const u8* u, const u8* v, int width, int height, int y_pitch,
             int uv_pitch, u8* dest, int dest_pitch, bool flip) {
  if (!Usable(y, u, v, width, height, dest)) return;
  // The layout is chosen at compile time. The planar outputs are the same at each level, and NV12
  // uses the SSE2 interleaver at the SSSE3 level too.
  if constexpr (kOut == ConvertOutput::kYv12 || kOut == ConvertOutput::kI420) {
    ConvertPlanar(kOut == ConvertOutput::kYv12, y, u, v, width, height, y_pitch, uv_pitch, dest,
                  dest_pitch, flip);
  } else if constexpr (kOut == ConvertOutput::kNv12) {
    ConvertNv12(kLevel != kScalarLevel ? convert_detail::InterleaveChromaSse2
                                       : convert_detail::InterleaveChromaScalar,
                y, u, v, width, height, y_pitch, uv_pitch, dest, dest_pitch, flip);
  } else {
    // Looked up once, on the first call of each instantiation. At the SSSE3 level the lookup gives
    // null where SSSE3 is lacking, so those converters may be handed out only after HaveSsse3 has
    // said yes.
    static const RowKernel kernel = kLevel == kSsse3Level ? convert_detail::Ssse3RowKernel(kOut)
                                    : kLevel == kSse2Level ? convert_detail::Sse2RowKernel(kOut)
                                                           : convert_detail::ScalarRowKernel(kOut);
    ConvertRows(kernel, y, u, v, width, height, y_pitch, uv_pitch, dest, dest_pitch, flip);
  }
}

// The order must match the values of ConvertOutput, since callers index with the cast enum; a new
// output needs its entry at the same place.
template <Level kLevel>
constexpr ColourConverter kTable[kConvertOutputCount] = {
    Convert<ConvertOutput::kRgb555, kLevel>, Convert<ConvertOutput::kRgb565, kLevel>,
    Convert<ConvertOutput::kRgb24, kLevel>,  Convert<ConvertOutput::kRgb32, kLevel>,
    Convert<ConvertOutput::kYuy2, kLevel>,   Convert<ConvertOutput::kNv12, kLevel>,
    Convert<ConvertOutput::kYv12, kLevel>,   Convert<ConvertOutput::kI420, kLevel>,
    Convert<ConvertOutput::kYvyu, kLevel>,   Convert<ConvertOutput::kUyvy, kLevel>,
    Convert<ConvertOutput::kVyuy, kLevel>,
};

template <ConvertOutput kOut, bool kVector>
void ConvertFullChroma(const u8* y, const u8* u, const u8* v, int width, int height, int y_pitch,
                       int uv_pitch, u8* dest, int dest_pitch, bool flip) {
  if (!Usable(y, u, v, width, height, dest)) return;
  static const RowKernel kernel = kVector ? convert_detail::Sse2FullChromaKernel(kOut)
                                          : convert_detail::ScalarFullChromaKernel(kOut);
  ConvertFullChromaRows(kernel, y, u, v, width, height, y_pitch, uv_pitch, dest, dest_pitch, flip);
}

// Holds just the four RGB outputs, which have the values 0 to 3. The vector variant is SSE2.
template <bool kVector>
constexpr ColourConverter kFullChromaTable[4] = {
    ConvertFullChroma<ConvertOutput::kRgb555, kVector>, ConvertFullChroma<ConvertOutput::kRgb565, kVector>,
    ConvertFullChroma<ConvertOutput::kRgb24, kVector>, ConvertFullChroma<ConvertOutput::kRgb32, kVector>};

bool HaveSsse3() {
  // Asks for one SSSE3 kernel and takes a non-null answer as proof that both build and processor
  // support it; the result is kept for later calls.
  static const bool have = convert_detail::Ssse3RowKernel(ConvertOutput::kRgb24) != nullptr;
  return have;
}

// Does no range check: GetColourConverter makes one first, and the generated functions pass fixed
// outputs.
ColourConverter Best(ConvertOutput output) {
  const int entry = static_cast<int>(output);
  if (HaveSsse3()) return kTable<kSsse3Level>[entry];
  return kHaveSse2 ? kTable<kSse2Level>[entry] : kTable<kScalarLevel>[entry];
}

}  // namespace

// Defines one public function per output with the signature of the table entries. Each call goes
// through Best, so these use the fastest level available.
#define VX_CONVERTER(Name, Output)                                                              \
  void ConvertYuvTo##Name(const u8* y, const u8* u, const u8* v, int width, int height,        \
                          int y_pitch, int uv_pitch, u8* dest, int dest_pitch, bool flip) {     \
    Best(ConvertOutput::Output)(y, u, v, width, height, y_pitch, uv_pitch, dest, dest_pitch, flip); \
  }
VX_CONVERTER(Rgb555, kRgb555)
VX_CONVERTER(Rgb565, kRgb565)
VX_CONVERTER(Rgb24, kRgb24)
VX_CONVERTER(Rgb32, kRgb32)
VX_CONVERTER(Yuy2, kYuy2)
VX_CONVERTER(Nv12, kNv12)
VX_CONVERTER(Yv12, kYv12)
VX_CONVERTER(I420, kI420)
VX_CONVERTER(Yvyu, kYvyu)
VX_CONVERTER(Uyvy, kUyvy)
VX_CONVERTER(Vyuy, kVyuy)
#undef VX_CONVERTER

ColourConverter GetColourConverter(ConvertOutput output, ConvertPath path) {
  const int entry = static_cast<int>(output);
  // Also catches integers cast to the enum that lie outside the table.
  if (entry < 0 || entry >= kConvertOutputCount) return nullptr;
  switch (path) {
    case ConvertPath::kBest: return Best(output);
    case ConvertPath::kScalar: return kTable<kScalarLevel>[entry];
    // A path named explicitly never falls back to a slower one; null tells the caller it is not
    // available here.
    case ConvertPath::kSse2: return kHaveSse2 ? kTable<kSse2Level>[entry] : nullptr;
    case ConvertPath::kSsse3: return HaveSsse3() ? kTable<kSsse3Level>[entry] : nullptr;
  }
  return nullptr;
}

ColourConverter GetFullChromaConverter(ConvertOutput output, ConvertPath path) {
  const int entry = static_cast<int>(output);
  if (entry < 0 || entry >= 4) return nullptr;  // the RGB outputs lead the table
  switch (path) {
    // There is no separate SSSE3 version for 4:4:4, so the best is SSE2 where the build has it;
    // asking for kSsse3 yields that same converter, or null without SSSE3.
    case ConvertPath::kBest: return kFullChromaTable<kHaveSse2>[entry];
    case ConvertPath::kScalar: return kFullChromaTable<false>[entry];
    case ConvertPath::kSse2: return kHaveSse2 ? kFullChromaTable<true>[entry] : nullptr;
    case ConvertPath::kSsse3: return HaveSsse3() ? kFullChromaTable<true>[entry] : nullptr;
  }
  return nullptr;
}

ColourConverter GetFullChromaConverterForSurfaceKind(int surface_kind) {
  const int entry = ConvertOutputForSurfaceKind(surface_kind);
  // Kinds that map to a non-RGB output end up null through the range check: kind 3 gives entry 2,
  // RGB24, while kind 5 gives entry 4, which is refused.
  return entry < 0 ? nullptr : GetFullChromaConverter(static_cast<ConvertOutput>(entry));
}

int ConvertOutputForSurfaceKind(int surface_kind) {
  // Kinds 1..13: RGB555, RGB565, RGB24, RGB32, YUY2, YUYV, NV12, YV12, IYUV, I420, YVYU, UYVY, VYUY.
  static constexpr int kEntries[14] = {-1, 0, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10};
  return surface_kind >= 0 && surface_kind < 14 ? kEntries[surface_kind] : -1;
}

ColourConverter GetConverterForSurfaceKind(int surface_kind) {
  const int entry = ConvertOutputForSurfaceKind(surface_kind);
  return entry < 0 ? nullptr : GetColourConverter(static_cast<ConvertOutput>(entry));
}

std::size_t ConvertRowBytes(ConvertOutput output, int width) {
  if (width <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  switch (output) {
    case ConvertOutput::kRgb555:
    case ConvertOutput::kRgb565: return 2 * w;
    case ConvertOutput::kRgb24: return 3 * w;
    case ConvertOutput::kRgb32: return 4 * w;
    case ConvertOutput::kYuy2:
    case ConvertOutput::kYvyu:
    case ConvertOutput::kUyvy:
    // Two pixels share four bytes, and an odd last pixel still takes a whole group: width 5 needs
    // 12 bytes.
    case ConvertOutput::kVyuy: return 4 * ((w + 1) / 2);
    case ConvertOutput::kNv12:
    case ConvertOutput::kYv12:
    // Counts a luma row alone; the chroma is added in ConvertDestinationBytes.
    case ConvertOutput::kI420: return w;
  }
  return 0;
}

// Counts up to the last byte written, so the final row adds its own bytes and not a full pitch.
// For width 6, height 4 and pitch 8, NV12 needs 32 + 8 + 6 = 46 bytes and I420 needs 32 + 8 + 4 +
// 3 = 47.
std::size_t ConvertDestinationBytes(ConvertOutput output, int width, int height, int dest_pitch) {
  if (width <= 0 || height <= 0 || dest_pitch <= 0) return 0;
  const std::size_t pitch = static_cast<std::size_t>(dest_pitch);
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t chroma_rows = (rows + 1) / 2;
  const std::size_t chroma_width = static_cast<std::size_t>(width + 1) / 2;
  switch (output) {
    case ConvertOutput::kNv12: return rows * pitch + (chroma_rows - 1) * pitch + 2 * chroma_width;
    case ConvertOutput::kYv12:
    case ConvertOutput::kI420:
      return rows * pitch + chroma_rows * pitch / 2 + (chroma_rows - 1) * (pitch / 2) + chroma_width;
    default: return (rows - 1) * pitch + ConvertRowBytes(output, width);
  }
}

// The skips are the bytes between the end of one row and the start of the next; a negative one
// walks upwards, which CopyPlane uses for flipping. Source and destination must not overlap, as
// the rows go through memcpy.
void CopyPictureRows(const u8* source, std::ptrdiff_t source_skip, u8* dest,
                     std::ptrdiff_t dest_skip, int width, int rows) {
  if (!source || !dest || width <= 0 || rows <= 0) return;
  if (source_skip == 0 && dest_skip == 0) {  // both contiguous: one copy
    std::memcpy(dest, source, static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    return;
  }
  for (int r = 0; r < rows; ++r) {
    std::memcpy(dest, source, static_cast<std::size_t>(width));
    if (r + 1 == rows) break;  // no step past the last row
    source += width + source_skip;
    dest += width + dest_skip;
  }
}

}  // namespace vx
