// CVideoDisplay: shows decoded planar YUV 4:2:0 pictures in one window.
//
// Each picture is converted into a memory surface of the best kind the window's presenter takes
// (a YUV kind when it converts and scales YUV itself, else the screen's RGB format), the host may
// draw over it through the draw callback, and the part to show is handed to the presenter with
// the window's rectangle on the screen. A presenter that would rather take RGB at the size it
// shows gets, while no draw callback is set, the picture's planes scaled to that size and only
// those pixels converted: a wall of small panes never converts or scales whole pictures as RGB.
// The display keeps its own copy of the last picture, so
// snapshots and refreshes never read the decoder's planes after the draw returned.
//
// Threads: the play thread draws; host threads refresh, capture and set the rectangle, flip,
// mirror, callback and window. One lock guards the surfaces and the last picture; a snapshot
// waits for it at most 200 ms. The draw callback runs under that lock and may call the setters;
// an owner that would wait for a display's thread asks InDrawCallback first and refuses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "jpeg/jpeg_encoder.h"
#include "vx/mutex.h"
#include "vx/picture_scale.h"
#include "vx/presenter.h"
#include "vx/types.h"
#include "vx/window_registry.h"

namespace vx {

struct PictureSize {
  u32 width;
  u32 height;
};

// Called on the play thread after the picture is in its surface and before it is shown; what it
// draws on the canvas shows over the picture. Canvas and size are valid during the call only.
using DisplayDrawCallback = void(VX_STDCALL*)(const DrawCanvas* canvas, std::uintptr_t frame_user,
                                              const PictureSize* size, std::uintptr_t user);

inline constexpr int kCaptureJpeg = 1;  // any other capture type gives a BMP
inline constexpr int kMaxPictureSide = 8192;

class CVideoDisplay {
 public:
  CVideoDisplay();
  virtual ~CVideoDisplay();
  CVideoDisplay(const CVideoDisplay&) = delete;
  CVideoDisplay& operator=(const CVideoDisplay&) = delete;

  // Binds the display to the window's presenter. 1 ok, 0 when the window shows no video.
  int Init(WindowId window);
  // Makes the surfaces for pictures of width x height (1 to kMaxPictureSide each). 1 ok, 0 failed
  // (the display then draws nothing until the next successful Resize).
  int Resize(int width, int height);
  // The window to draw into from now on; remembered either way. 1 when it has a presenter.
  int SetClipperWindow(WindowId window);

  // Draws one picture (planes of the size given to Resize; chroma (width + 1) / 2 x
  // (height + 1) / 2) and presents the source rectangle (picture pixels; null: the display's own
  // when on, else the whole picture). 1 drawn, 0 not drawn.
  int DrawFrame(const u8* y, const u8* u, const u8* v, int y_pitch, int uv_pitch,
                const ScreenRect* rect, std::uintptr_t user);
  // Presents the last drawn picture again; nothing is converted again, but for a picture shown
  // at its destination's size, which is scaled and converted from the kept copy.
  void Refresh(const ScreenRect* rect);
  void SetSourceRect(bool on, const ScreenRect* rect);
  void SetDrawCallback(DisplayDrawCallback callback, std::uintptr_t user);

  int SetVerticalFlip(int on);
  int GetVerticalFlip(int* on) const;
  int SetHorizontalMirror(int on);
  int GetHorizontalMirror(int* on) const;

  // Snapshot of the last picture: kCaptureJpeg (quality 1 to 100) or a 24-bit BMP. size carries
  // the buffer's capacity in and the file's size out. 1 done, 0 failed.
  int CaptureFrame(int type, int quality, u8* buffer, u32* size);
  // How JPEG snapshots sample the colour and order their tables (4:2:0, tables first, unless a
  // library's profile says otherwise).
  void SetSnapshotSampling(JpegSampling sampling,
                           JpegTableOrder order = JpegTableOrder::kTablesFirst);

  // True on a thread that is inside some display's draw callback (on the play thread, or on a
  // host thread through Refresh): what would wait for a display's thread or delete a display
  // must not run there.
  static bool InDrawCallback();
  // True on a thread inside this display's draw callback: the display must not be deleted.
  bool DrawsOnThisThread() const;
  // The object the display belongs to (its player), set before the display draws.
  void SetOwner(const void* owner) { owner_ = owner; }
  // True on a thread inside the draw callback of a display of this owner: only there does a
  // refresh hold a lock that the owner's play thread waits for.
  static bool InDrawCallbackOf(const void* owner);

  // The kind of the picture surface (0 none, 1 to 13).
  int GetSurfaceKind() const;
  int GetWidth() const;
  int GetHeight() const;

  // Picks the surface kind for the capabilities: a YUV kind by FourCC preference when YUV
  // surfaces are blitted and scaled, else the RGB kind of the screen; kNone when neither.
  static SurfaceKind ChooseYuvKind(const PresenterCaps& caps);
  static SurfaceKind RgbKindOf(const ScreenFormat& format);
  // Clips dest to the screen (0, 0, screen.width, screen.height), moving the source edges in
  // proportion. False when nothing is left to show.
  static bool ClipToScreen(ScreenRect& source, ScreenRect& dest, ScreenSize screen);

 protected:
  // What a snapshot reads (the last picture, its size, the flip and the JPEG layout): changed
  // only with both locks held, lock_ first, so a snapshot waits for a picture's copy, never for
  // its conversion and presentation.
  mutable Mutex picture_lock_;

  struct Surface {
    SurfaceKind kind = SurfaceKind::kNone;
    int width = 0, height = 0, pitch = 0;
    u8* memory = nullptr;
    std::size_t bytes = 0;
    u32 binding = 0;     // the presenter binding it was made for
    u32 generation = 0;  // and that presenter's generation
  };

  int Present(const ScreenRect* rect);
  int CreatePrimarySurface();
  void ReleaseSurfaces();
  int CreateYUV(int width, int height);
  int CreateRgbSurface(int width, int height);
  int AllocConvertBuffer();
  static void MirrorPlane(const u8* source, int source_skip, u8* dest, int width, int rows);

 private:
  std::atomic<const void*> owner_{nullptr};
  bool MakeSurface(Surface& surface, SurfaceKind kind, int width, int height);
  static void FreeSurface(Surface& surface);
  bool SurfaceLost(const Surface& surface) const;
  bool RestoreSurface(Surface& surface);
  bool KindAccepted(SurfaceKind kind) const;
  bool EnsurePrimary();
  bool AllocPictureCopies(int width, int height);
  void FreePictureCopies();
  void ConvertLastInto(Surface& surface);
  bool ShownAtDestSize(const ScreenRect& source, const ScreenRect& dest) const;
  bool ScaleToDest(const ScreenRect& source, const ScreenRect& dest);
  void FreeScaled();

  mutable Mutex lock_;
  std::shared_ptr<VideoPresenter> m_pDDSFront;  // the window's presenter: our primary surface
  PresenterCaps caps_;                          // read when the presenter was bound or restored
  u32 front_generation_ = 0;
  u32 binding_ = 0;  // moves on whenever the display is bound to a presenter
  bool front_lost_ = false;
  bool front_failed_ = false;  // the last blit failed: the presenter is bound again
  Surface picture_;
  Surface rgb_;  // only beside a YUV picture surface: what the draw callback draws on
  DisplayDrawCallback draw_callback_ = nullptr;
  std::uintptr_t draw_user_ = 0;
  WindowId window_ = 0;
  int width_ = 0, height_ = 0;

  // The last picture, copied: Y at pitch width, U and V at pitch (width + 1) / 2.
  u8* last_planes_ = nullptr;
  bool has_last_ = false;

  ScreenRect source_rect_;
  bool source_rect_on_ = false;
  bool vertical_flip_ = false;
  bool horizontal_mirror_ = false;
  // Flip and mirror the picture surface was drawn with (the RGB surface must match it).
  bool drawn_flip_ = false;
  bool drawn_mirrored_ = false;

  u8* mirror_planes_[3] = {nullptr, nullptr, nullptr};
  u8* staging_ = nullptr;
  std::size_t staging_bytes_ = 0;
  int staging_pitch_ = 0;
  std::uintptr_t frame_user_ = 0;
  // The picture surface does not hold the last picture: it went out at its destination's size.
  bool picture_stale_ = false;
  // The picture at its destination's size: its planes, their taps and the RGB surface.
  Surface scaled_;
  u8* scaled_planes_ = nullptr;
  std::size_t scaled_planes_bytes_ = 0;
  ScaleTaps luma_columns_, luma_rows_, chroma_columns_, chroma_rows_;
  JpegSampling snapshot_sampling_ = JpegSampling::k420;
  JpegTableOrder snapshot_order_ = JpegTableOrder::kTablesFirst;
};

}  // namespace vx
