// What a video window offers the engine's display.
//
// The engine converts each picture into a plain memory surface of one of the kinds below and
// hands it to the window's presenter (found through the window registry), which shows a part of
// it scaled into the window. The presenter says which kinds it takes, so the display's choice of
// kind stays its own and testable. Hosts implement it over their toolkit (a video pane paints the
// last surface it was given); tests use the recording presenter of vx_core_testing.
//
// Threads: a presenter is called from the play threads of any number of displays and from host
// threads that refresh them; every member must be thread-safe. Present must not call back into a
// display and must not wait for the window's UI thread (post an update instead).
#pragma once

#include <cstddef>
#include <vector>

#include "vx/fourcc.h"
#include "vx/types.h"

namespace vx {

// Kinds of memory surface. The numbers are the display's surface kinds.
enum class SurfaceKind : int {
  kNone = 0,
  kRgb555 = 1,  // 16 bits, red mask 0x7C00, little-endian
  kRgb565 = 2,  // 16 bits, red mask 0xF800, little-endian
  kRgb24 = 3,   // bytes B, G, R
  kRgb32 = 4,   // bytes B, G, R, 0
  kYuy2 = 5,    // Y0 U Y1 V
  kYuyv = 6,    // same bytes as YUY2
  kNv12 = 7,    // Y plane, then interleaved U, V rows at the full pitch
  kYv12 = 8,    // Y plane, then V and U planes at half the pitch
  kIyuv = 9,    // Y plane, then U and V planes at half the pitch
  kI420 = 10,   // same layout as IYUV
  kYvyu = 11,   // Y0 V Y1 U
  kUyvy = 12,   // U Y0 V Y1
  kVyuy = 13,   // V Y0 U Y1
};
inline constexpr int kSurfaceKindCount = 14;

// The FourCC of a YUV kind; 0 for the RGB kinds and kNone.
constexpr u32 SurfaceFourCC(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::kYuy2: return MakeFourCC('Y', 'U', 'Y', '2');
    case SurfaceKind::kYuyv: return MakeFourCC('Y', 'U', 'Y', 'V');
    case SurfaceKind::kNv12: return MakeFourCC('N', 'V', '1', '2');
    case SurfaceKind::kYv12: return MakeFourCC('Y', 'V', '1', '2');
    case SurfaceKind::kIyuv: return MakeFourCC('I', 'Y', 'U', 'V');
    case SurfaceKind::kI420: return MakeFourCC('I', '4', '2', '0');
    case SurfaceKind::kYvyu: return MakeFourCC('Y', 'V', 'Y', 'U');
    case SurfaceKind::kUyvy: return MakeFourCC('U', 'Y', 'V', 'Y');
    case SurfaceKind::kVyuy: return MakeFourCC('V', 'Y', 'U', 'Y');
    default: return 0;
  }
}
constexpr bool IsRgbKind(SurfaceKind kind) {
  return kind >= SurfaceKind::kRgb555 && kind <= SurfaceKind::kRgb32;
}
constexpr bool IsYuvKind(SurfaceKind kind) {
  return kind >= SurfaceKind::kYuy2 && kind <= SurfaceKind::kVyuy;
}
// Kinds whose chroma follows the luma plane (pitch x height luma bytes, then the chroma).
constexpr bool IsPlanarKind(SurfaceKind kind) {
  return kind >= SurfaceKind::kNv12 && kind <= SurfaceKind::kI420;
}

// Rectangles as the window system has them: right and bottom are exclusive.
struct ScreenRect {
  i32 left = 0, top = 0, right = 0, bottom = 0;
  constexpr i32 Width() const { return right - left; }
  constexpr i32 Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  friend constexpr bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenSize {
  i32 width = 0, height = 0;
};

// The screen's pixel format as the graphics system reports it. The display uses it for RGB
// surfaces: 16 bits with red mask 0xF800 or 0x7C00, 24 or 32 bits; anything else (palettes) it
// cannot draw.
struct ScreenFormat {
  u32 bits_per_pixel = 32;
  u32 red_mask = 0x00FF0000, green_mask = 0x0000FF00, blue_mask = 0x000000FF;
};

struct PresenterCaps {
  // Takes YUV surfaces and converts them to the screen itself.
  bool fourcc_blit = false;
  // Scales YUV surfaces in the blit, shrinking and stretching in both directions. RGB surfaces
  // are scaled by every presenter.
  bool stretch = false;
  // FourCC codes of the YUV surfaces it takes (MakeFourCC), in any order.
  std::vector<u32> fourccs;
  ScreenFormat screen;
  // Would rather take RGB surfaces at the size they are shown: a display without a draw
  // callback scales the picture's planes to the destination and converts only those pixels,
  // so the presenter copies them and the full picture is never converted or scaled as RGB.
  bool rgb_at_dest_size = false;
};

// A memory surface as handed to Present; valid during the call only. Rows are pitch bytes apart;
// planar kinds hold the chroma at data + pitch x height.
struct SurfaceView {
  SurfaceKind kind = SurfaceKind::kNone;
  i32 width = 0, height = 0;
  i32 pitch = 0;
  const u8* data = nullptr;
  std::size_t bytes = 0;
  u32 generation = 0;  // the presenter generation the surface was made for
};

enum class PresentResult {
  kShown,
  kLost,    // the surface was made for an earlier generation; make or restore surfaces again
  kFailed,  // nothing shown (window gone, kind not taken, bad rectangles)
};

class VideoPresenter {
 public:
  virtual ~VideoPresenter() = default;

  virtual PresenterCaps Capabilities() const = 0;
  // Moves on whenever surfaces made before can no longer be shown (the screen's mode or the
  // presenter's capabilities changed): those surfaces are "lost".
  virtual u32 Generation() const = 0;
  // The window's client area in screen coordinates; empty when the window is minimised or hidden.
  virtual ScreenRect ClientRectOnScreen() const = 0;
  // The primary screen, whose rectangle is (0, 0, width, height).
  virtual ScreenSize ScreenDimensions() const = 0;
  // Shows source (surface pixels, inside the surface, not empty) scaled into dest (screen
  // coordinates, inside the screen), confined to the window. Copies what it needs before it
  // returns.
  virtual PresentResult Present(const SurfaceView& surface, const ScreenRect& source,
                                const ScreenRect& dest) = 0;
};

// What a draw callback draws on: the RGB picture of one display, valid during the call only.
// Coordinates are picture pixels; kind is one of the four RGB kinds.
struct DrawCanvas {
  u8* pixels = nullptr;
  i32 pitch = 0;
  i32 width = 0, height = 0;
  SurfaceKind kind = SurfaceKind::kNone;
};

}  // namespace vx
