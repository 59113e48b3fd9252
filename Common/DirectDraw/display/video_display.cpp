#include "display/video_display.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/colour_convert.h"
#include "jpeg/bmp_snapshot.h"
#include "jpeg/jpeg_encoder.h"
#include "vx/memory.h"

namespace vx {

namespace {

// Preference order of the YUV kinds: planar first, they need no repacking of the planes.
constexpr SurfaceKind kYuvPreference[] = {
    SurfaceKind::kYv12, SurfaceKind::kI420, SurfaceKind::kNv12,
    SurfaceKind::kYuy2, SurfaceKind::kYuyv, SurfaceKind::kIyuv,
    SurfaceKind::kYvyu, SurfaceKind::kUyvy, SurfaceKind::kVyuy,
};
constexpr std::size_t kMaxFourCCs = 1024;  // codes read from the driver's list
constexpr std::size_t kConverterSpare = 1024;
constexpr u32 kCaptureWaitMs = 200;

// The draw callbacks running now, by thread (a callback may refresh another display). A list
// under a lock of its own rather than thread-local data, which the thread sanitizer's runtime
// mishandles in a library loaded at run time; the lock is never held with another. It is the
// one lock all displays share: a picture takes it only when its host draws over it, once to
// enter the callback and once to leave, each for a push or a pop, so pictures without a draw
// callback never touch it. The count beside it lets the questions asked on every control call
// skip the lock while no callback runs anywhere: a thread inside a callback has counted itself
// before it asks.
std::atomic<int> g_drawing_now{0};
struct DrawingNow {
  std::thread::id thread;
  const CVideoDisplay* display;
  const void* owner;
};
std::mutex& DrawingMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<DrawingNow>& DrawingList() {
  static std::vector<DrawingNow> list;
  return list;
}

class InDrawScope {
 public:
  InDrawScope(const CVideoDisplay* display, const void* owner) : display_(display) {
    std::lock_guard<std::mutex> hold(DrawingMutex());
    DrawingList().push_back({std::this_thread::get_id(), display, owner});
    g_drawing_now.fetch_add(1, std::memory_order_relaxed);
  }
  ~InDrawScope() {
    std::lock_guard<std::mutex> hold(DrawingMutex());
    auto& list = DrawingList();
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->thread == self && it->display == display_) {
        list.erase(std::next(it).base());
        g_drawing_now.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
    }
  }
  InDrawScope(const InDrawScope&) = delete;
  InDrawScope& operator=(const InDrawScope&) = delete;

 private:
  const CVideoDisplay* display_;
};

// Whether this thread is inside a draw callback (of display, or of any with null; of a display
// of owner, unless null).
bool DrawingHere(const CVideoDisplay* display, const void* owner = nullptr) {
  if (g_drawing_now.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> hold(DrawingMutex());
  const std::thread::id self = std::this_thread::get_id();
  for (const DrawingNow& d : DrawingList())
    if (d.thread == self && (!display || d.display == display) && (!owner || d.owner == owner))
      return true;
  return false;
}

int ChromaSize(int size) { return (size + 1) / 2; }

// Bytes one row of a surface of the kind takes (the luma row for planar kinds).
std::size_t RowBytes(SurfaceKind kind, int width) {
  switch (kind) {
    case SurfaceKind::kRgb555:
    case SurfaceKind::kRgb565: return static_cast<std::size_t>(width) * 2;
    case SurfaceKind::kRgb24: return static_cast<std::size_t>(width) * 3;
    case SurfaceKind::kRgb32: return static_cast<std::size_t>(width) * 4;
    default:
      if (IsPlanarKind(kind)) return static_cast<std::size_t>(width);
      return static_cast<std::size_t>(ChromaSize(width)) * 4;  // packed: 4 bytes a pixel pair
  }
}

// Planar kinds hold height luma rows and the chroma in (height + 1) / 2 rows more of the pitch
// (one and a half times pitch x height for even heights).
std::size_t SurfaceBytes(SurfaceKind kind, int pitch, int height) {
  const std::size_t rows =
      IsPlanarKind(kind) ? static_cast<std::size_t>(height) + ChromaSize(height) : height;
  return rows * static_cast<std::size_t>(pitch);
}

std::size_t LumaBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}
std::size_t ChromaBytes(int width, int height) {
  return static_cast<std::size_t>(ChromaSize(width)) * static_cast<std::size_t>(ChromaSize(height));
}

ScreenRect Clamped(const ScreenRect& r, int width, int height) {
  return {std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
          std::clamp(r.bottom, 0, height)};
}

// Moves one pair of edges of dest inside 0..limit and the matching source edges in proportion.
void ClipAxis(i32& source_low, i32& source_high, i32& dest_low, i32& dest_high, i32 limit) {
  const double ratio =
      static_cast<double>(source_high - source_low) / static_cast<double>(dest_high - dest_low);
  if (dest_low < 0) {
    source_low += static_cast<i32>(ratio * -static_cast<double>(dest_low));
    dest_low = 0;
  }
  if (dest_high > limit) {
    source_high = source_low + static_cast<i32>(ratio * static_cast<double>(limit - dest_low));
    dest_high = limit;
  }
}

}  // namespace

CVideoDisplay::CVideoDisplay() = default;

CVideoDisplay::~CVideoDisplay() {
  ReleaseSurfaces();
  FreeScaled();
  m_pDDSFront.reset();
  MutexGuard picture(picture_lock_);
  FreePictureCopies();
  LargeFree(staging_);
}

// ---- kind choice and geometry -------------------------------------------------------------

SurfaceKind CVideoDisplay::ChooseYuvKind(const PresenterCaps& caps) {
  if (!caps.fourcc_blit || !caps.stretch || caps.fourccs.empty()) return SurfaceKind::kNone;
  const std::size_t count = std::min(caps.fourccs.size(), kMaxFourCCs);
  const auto begin = caps.fourccs.begin(), end = begin + static_cast<std::ptrdiff_t>(count);
  for (SurfaceKind kind : kYuvPreference) {
    if (std::find(begin, end, SurfaceFourCC(kind)) != end) return kind;
  }
  return SurfaceKind::kNone;
}

SurfaceKind CVideoDisplay::RgbKindOf(const ScreenFormat& format) {
  switch (format.bits_per_pixel) {
    case 16:
      if (format.red_mask == 0xF800) return SurfaceKind::kRgb565;
      if (format.red_mask == 0x7C00) return SurfaceKind::kRgb555;
      return SurfaceKind::kNone;
    case 24: return SurfaceKind::kRgb24;
    case 32: return SurfaceKind::kRgb32;
    default: return SurfaceKind::kNone;
  }
}

bool CVideoDisplay::ClipToScreen(ScreenRect& source, ScreenRect& dest, ScreenSize screen) {
  if (source.IsEmpty() || dest.IsEmpty() || screen.width <= 0 || screen.height <= 0) return false;
  ClipAxis(source.left, source.right, dest.left, dest.right, screen.width);
  ClipAxis(source.top, source.bottom, dest.top, dest.bottom, screen.height);
  return !source.IsEmpty() && !dest.IsEmpty();
}

// ---- surfaces -----------------------------------------------------------------------------

bool CVideoDisplay::MakeSurface(Surface& surface, SurfaceKind kind, int width, int height) {
  FreeSurface(surface);
  const std::size_t pitch = (RowBytes(kind, width) + 15) & ~std::size_t{15};
  const std::size_t bytes = SurfaceBytes(kind, static_cast<int>(pitch), height);
  // Room past the end for a converter's last wide store: pictures convert straight in.
  u8* memory = static_cast<u8*>(LargeAlloc(bytes + kConverterSpare));
  if (!memory) return false;
  surface.kind = kind;
  surface.width = width;
  surface.height = height;
  surface.pitch = static_cast<int>(pitch);
  surface.memory = memory;
  surface.bytes = bytes;
  surface.binding = binding_;
  surface.generation = front_generation_;
  return true;
}

void CVideoDisplay::FreeSurface(Surface& surface) {
  LargeFree(surface.memory);
  surface = Surface{};
}

void CVideoDisplay::ReleaseSurfaces() {
  MutexGuard guard(lock_);
  FreeSurface(rgb_);
  FreeSurface(picture_);
  FreeScaled();
}

void CVideoDisplay::FreeScaled() {
  FreeSurface(scaled_);
  LargeFree(scaled_planes_);
  scaled_planes_ = nullptr;
  scaled_planes_bytes_ = 0;
}

bool CVideoDisplay::KindAccepted(SurfaceKind kind) const {
  if (IsRgbKind(kind)) return kind == RgbKindOf(caps_.screen);
  if (!caps_.fourcc_blit || !caps_.stretch) return false;
  const u32 fourcc = SurfaceFourCC(kind);
  return std::find(caps_.fourccs.begin(), caps_.fourccs.end(), fourcc) != caps_.fourccs.end();
}

bool CVideoDisplay::SurfaceLost(const Surface& surface) const {
  if (!m_pDDSFront) return true;
  return surface.binding != binding_ || surface.generation != m_pDDSFront->Generation();
}

// A lost surface keeps its memory when the presenter still takes its kind; its picture is gone.
bool CVideoDisplay::RestoreSurface(Surface& surface) {
  if (!surface.memory || !m_pDDSFront) return false;
  caps_ = m_pDDSFront->Capabilities();
  front_generation_ = m_pDDSFront->Generation();
  front_lost_ = false;
  if (!KindAccepted(surface.kind)) return false;
  std::memset(surface.memory, 0, surface.bytes);
  surface.binding = binding_;
  surface.generation = front_generation_;
  return true;
}

int CVideoDisplay::CreatePrimarySurface() {
  MutexGuard guard(lock_);
  return SetClipperWindow(window_);
}

int CVideoDisplay::SetClipperWindow(WindowId window) {
  MutexGuard guard(lock_);
  window_ = window;
  std::shared_ptr<VideoPresenter> found = FindPresenter(window);
  // Surfaces made for another presenter count as lost; the same one made again keeps them.
  if (found != m_pDDSFront) ++binding_;
  m_pDDSFront = std::move(found);
  front_failed_ = false;
  if (!m_pDDSFront) return 0;
  caps_ = m_pDDSFront->Capabilities();
  front_generation_ = m_pDDSFront->Generation();
  front_lost_ = false;
  return 1;
}

int CVideoDisplay::Init(WindowId window) {
  MutexGuard guard(lock_);
  ReleaseSurfaces();
  window_ = window;
  return CreatePrimarySurface();
}

// The presenter shown into: the window's current one, rebound when the window got another one
// or its surfaces were lost (the primary restored or made again).
bool CVideoDisplay::EnsurePrimary() {
  std::shared_ptr<VideoPresenter> current = FindPresenter(window_);
  if (!current) {
    m_pDDSFront.reset();
    return false;
  }
  if (current != m_pDDSFront || front_failed_) return CreatePrimarySurface() != 0;
  if (front_lost_ || m_pDDSFront->Generation() != front_generation_) {
    caps_ = m_pDDSFront->Capabilities();
    front_generation_ = m_pDDSFront->Generation();
    front_lost_ = false;
  }
  return true;
}

int CVideoDisplay::CreateYUV(int width, int height) {
  const SurfaceKind kind = ChooseYuvKind(caps_);
  if (kind == SurfaceKind::kNone) return 0;
  if (!MakeSurface(picture_, kind, width, height)) return 0;
  // The companion in the screen's format takes the draw callback; without it the callback is
  // skipped, the picture still shows.
  const SurfaceKind rgb = RgbKindOf(caps_.screen);
  if (rgb != SurfaceKind::kNone) MakeSurface(rgb_, rgb, width, height);
  width_ = width;
  height_ = height;
  return 1;
}

int CVideoDisplay::CreateRgbSurface(int width, int height) {
  FreeSurface(rgb_);
  FreeSurface(picture_);
  const SurfaceKind kind = RgbKindOf(caps_.screen);
  width_ = width;
  height_ = height;
  if (kind == SurfaceKind::kNone) return 0;
  return MakeSurface(picture_, kind, width, height) ? 1 : 0;
}

int CVideoDisplay::AllocConvertBuffer() {
  LargeFree(staging_);
  staging_ = nullptr;
  staging_bytes_ = 0;
  if (picture_.kind == SurfaceKind::kNone || staging_pitch_ <= 0) return 0;
  const std::size_t bytes = SurfaceBytes(picture_.kind, staging_pitch_, height_) + kConverterSpare;
  staging_ = static_cast<u8*>(LargeAlloc(bytes));
  if (!staging_) return 0;
  staging_bytes_ = bytes;
  return 1;
}

bool CVideoDisplay::AllocPictureCopies(int width, int height) {
  FreePictureCopies();
  const std::size_t luma = LumaBytes(width, height), chroma = ChromaBytes(width, height);
  last_planes_ = static_cast<u8*>(LargeAlloc(luma + 2 * chroma));
  mirror_planes_[0] = static_cast<u8*>(LargeAlloc(luma));
  mirror_planes_[1] = static_cast<u8*>(LargeAlloc(chroma));
  mirror_planes_[2] = static_cast<u8*>(LargeAlloc(chroma));
  if (last_planes_ && mirror_planes_[0] && mirror_planes_[1] && mirror_planes_[2]) return true;
  FreePictureCopies();
  return false;
}

void CVideoDisplay::FreePictureCopies() {
  LargeFree(last_planes_);
  last_planes_ = nullptr;
  has_last_ = false;
  for (u8*& plane : mirror_planes_) {
    LargeFree(plane);
    plane = nullptr;
  }
}

int CVideoDisplay::Resize(int width, int height) {
  MutexGuard guard(lock_);
  MutexGuard picture(picture_lock_);
  FreeSurface(rgb_);
  FreeSurface(picture_);
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    FreePictureCopies();
    width_ = height_ = 0;
    return 0;
  }
  if (width != width_ || height != height_ || !last_planes_) {
    width_ = height_ = 0;
    if (!AllocPictureCopies(width, height)) return 0;
  }
  width_ = width;
  height_ = height;
  if (!m_pDDSFront) return 0;
  if (!CreateYUV(width, height) && !CreateRgbSurface(width, height)) return 0;
  // The surface's pitch becomes the staging pitch.
  staging_pitch_ = picture_.pitch;
  return AllocConvertBuffer();
}

// ---- drawing ------------------------------------------------------------------------------

void CVideoDisplay::MirrorPlane(const u8* source, int source_skip, u8* dest, int width, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::reverse_copy(source, source + width, dest);
    source += static_cast<std::ptrdiff_t>(width) + source_skip;
    dest += width;
  }
}

int CVideoDisplay::DrawFrame(const u8* y, const u8* u, const u8* v, int y_pitch, int uv_pitch,
                             const ScreenRect* rect, std::uintptr_t user) {
  if (!y || !u || !v) return 0;
  MutexGuard guard(lock_);
  frame_user_ = user;
  if (!last_planes_ || width_ < 1) return 0;

  // The decoder rewrites its planes after we return: keep a copy for refreshes and snapshots.
  const int cw = ChromaSize(width_), ch = ChromaSize(height_);
  u8* last_u = last_planes_ + LumaBytes(width_, height_);
  u8* last_v = last_u + ChromaBytes(width_, height_);
  {
    MutexGuard picture(picture_lock_);
    CopyPictureRows(y, y_pitch - width_, last_planes_, 0, width_, height_);
    CopyPictureRows(u, uv_pitch - cw, last_u, 0, cw, ch);
    CopyPictureRows(v, uv_pitch - cw, last_v, 0, cw, ch);
    has_last_ = true;
  }

  if (!m_pDDSFront && !CreatePrimarySurface()) return 0;
  // A window that got its presenter after the last resize gets its surfaces now.
  if (!picture_.memory && !Resize(width_, height_)) return 0;
  if (picture_.kind == SurfaceKind::kNone || !staging_) return 0;

  if (SurfaceLost(picture_)) {
    // The picture in hand is skipped; the next one goes into the restored surfaces.
    const bool restored = RestoreSurface(picture_) && (!rgb_.memory || RestoreSurface(rgb_));
    if (!restored) Resize(width_, height_);
    return 0;
  }
  if (picture_.pitch > staging_pitch_) {
    staging_pitch_ = picture_.pitch;
    if (!AllocConvertBuffer()) {
      staging_pitch_ = 0;
      return 0;
    }
  }

  const u8* planes[3] = {last_planes_, last_u, last_v};
  int pitches[2] = {width_, cw};
  drawn_mirrored_ = horizontal_mirror_;
  drawn_flip_ = vertical_flip_;
  if (drawn_mirrored_) {
    MirrorPlane(planes[0], 0, mirror_planes_[0], width_, height_);
    MirrorPlane(planes[1], 0, mirror_planes_[1], cw, ch);
    MirrorPlane(planes[2], 0, mirror_planes_[2], cw, ch);
    for (int i = 0; i < 3; ++i) planes[i] = mirror_planes_[i];
  }
  const ColourConverter convert = GetConverterForSurfaceKind(static_cast<int>(picture_.kind));
  if (!convert) return 0;
  if (!rect && source_rect_on_) rect = &source_rect_;
  ScreenRect source = Clamped(rect ? *rect : ScreenRect{0, 0, width_, height_}, width_, height_);
  ScreenRect dest = m_pDDSFront->ClientRectOnScreen();
  if (ClipToScreen(source, dest, m_pDDSFront->ScreenDimensions()) && ShownAtDestSize(source, dest)) {
    picture_stale_ = true;  // converted at the destination's size as it is presented
  } else if (picture_.pitch == staging_pitch_) {
    // Straight into the surface, which has the converter's room past its end.
    convert(planes[0], planes[1], planes[2], width_, height_, pitches[0], pitches[1],
            picture_.memory, picture_.pitch, drawn_flip_);
    picture_stale_ = false;
  } else {
    convert(planes[0], planes[1], planes[2], width_, height_, pitches[0], pitches[1], staging_,
            staging_pitch_, drawn_flip_);
    std::memcpy(picture_.memory, staging_, std::min(picture_.bytes, staging_bytes_));
    picture_stale_ = false;
  }

  Present(rect);
  return 1;
}

// The surface gets the last picture as the picture surface holds it, mirrored and flipped alike.
void CVideoDisplay::ConvertLastInto(Surface& surface) {
  const ColourConverter convert = GetConverterForSurfaceKind(static_cast<int>(surface.kind));
  if (!convert || !has_last_) return;
  const int cw = ChromaSize(width_);
  const u8* y = last_planes_;
  const u8* u = last_planes_ + LumaBytes(width_, height_);
  const u8* v = u + ChromaBytes(width_, height_);
  if (drawn_mirrored_) {
    y = mirror_planes_[0];
    u = mirror_planes_[1];
    v = mirror_planes_[2];
  }
  convert(y, u, v, width_, height_, width_, cw, surface.memory, surface.pitch, drawn_flip_);
}

// Only where it saves work: the picture shrinks into its destination, nothing draws on it.
bool CVideoDisplay::ShownAtDestSize(const ScreenRect& source, const ScreenRect& dest) const {
  return caps_.rgb_at_dest_size && !draw_callback_ && IsRgbKind(picture_.kind) && has_last_ &&
         i64(dest.Width()) * dest.Height() < i64(source.Width()) * source.Height();
}

// The source part of the last picture scaled plane by plane to the destination's size and
// converted into scaled_, flipped and mirrored as the picture surface would be. False when there
// is no room for it.
bool CVideoDisplay::ScaleToDest(const ScreenRect& source, const ScreenRect& dest) {
  // Chroma too is scaled to every destination pixel and converted as 4:4:4: at 4:2:0 the pane
  // would keep half its chroma, and colour edges would blur below convert-then-shrink.
  const ColourConverter convert =
      GetFullChromaConverterForSurfaceKind(static_cast<int>(picture_.kind));
  if (!convert) return false;
  const int dw = dest.Width(), dh = dest.Height();
  if (!scaled_.memory || scaled_.kind != picture_.kind || scaled_.width != dw ||
      scaled_.height != dh || SurfaceLost(scaled_)) {
    FreeScaled();
    const std::size_t planes = 3 * LumaBytes(dw, dh) + kConverterSpare;
    scaled_planes_ = static_cast<u8*>(LargeAlloc(planes));
    if (!scaled_planes_ || !MakeSurface(scaled_, picture_.kind, dw, dh)) {
      FreeScaled();
      return false;
    }
    scaled_planes_bytes_ = planes;
  }
  const int cw = ChromaSize(width_);
  const u8* y = drawn_mirrored_ ? mirror_planes_[0] : last_planes_;
  const u8* u = drawn_mirrored_ ? mirror_planes_[1] : last_planes_ + LumaBytes(width_, height_);
  const u8* v = drawn_mirrored_ ? mirror_planes_[2] : u + ChromaBytes(width_, height_);
  // Source rows are rows of the picture as shown: flipped, they come from the other end.
  const int top = drawn_flip_ ? height_ - source.bottom : source.top;
  const int bottom = drawn_flip_ ? height_ - source.top : source.bottom;
  const int ctop = top / 2, cbottom = ChromaSize(bottom), cleft = source.left / 2,
            cright = ChromaSize(source.right);
  u8* sy = scaled_planes_;
  u8* su = sy + LumaBytes(dw, dh);
  u8* sv = su + LumaBytes(dw, dh);
  ScalePlane(y + std::size_t(top) * std::size_t(width_) + std::size_t(source.left), source.Width(),
             bottom - top, width_, sy, dw, dh, dw, luma_columns_, luma_rows_);
  const std::size_t chroma_at = std::size_t(ctop) * std::size_t(cw) + std::size_t(cleft);
  ScalePlane(u + chroma_at, cright - cleft, cbottom - ctop, cw, su, dw, dh, dw, chroma_columns_,
             chroma_rows_);
  ScalePlane(v + chroma_at, cright - cleft, cbottom - ctop, cw, sv, dw, dh, dw, chroma_columns_,
             chroma_rows_);
  convert(sy, su, sv, dw, dh, dw, dw, scaled_.memory, scaled_.pitch, drawn_flip_);
  return true;
}

int CVideoDisplay::Present(const ScreenRect* rect) {
  MutexGuard guard(lock_);
  if (!picture_.memory || picture_.kind == SurfaceKind::kNone) return 0;
  if (!EnsurePrimary()) return 0;

  // Source rectangles are picture pixels; one outside the picture is cut to it.
  ScreenRect source = Clamped(rect ? *rect : ScreenRect{0, 0, width_, height_}, width_, height_);
  ScreenRect dest = m_pDDSFront->ClientRectOnScreen();
  const bool visible = ClipToScreen(source, dest, m_pDDSFront->ScreenDimensions());

  const Surface* shown = &picture_;
  if (visible && ShownAtDestSize(source, dest)) {
    if (!ScaleToDest(source, dest)) return 0;
    shown = &scaled_;
    source = {0, 0, scaled_.width, scaled_.height};
  } else if (picture_stale_) {
    ConvertLastInto(picture_);
    picture_stale_ = false;
  }
  if (shown == &picture_ && draw_callback_) {
    Surface* canvas_surface = nullptr;
    if (IsYuvKind(picture_.kind)) {
      if (rgb_.memory) {
        ConvertLastInto(rgb_);
        canvas_surface = &rgb_;
        shown = &rgb_;
      }
    } else {
      canvas_surface = &picture_;
    }
    if (canvas_surface) {
      const DrawCanvas canvas{canvas_surface->memory, canvas_surface->pitch, width_, height_,
                              canvas_surface->kind};
      const PictureSize size{static_cast<u32>(width_), static_cast<u32>(height_)};
      InDrawScope in_draw(this, owner_.load());
      draw_callback_(&canvas, frame_user_, &size, draw_user_);
    }
  }
  if (!visible) return 0;  // minimised, off the screen, or an empty source

  const SurfaceView view{shown->kind, shown->width, shown->height, shown->pitch,
                         shown->memory, shown->bytes, shown->generation};
  PresentResult result = PresentResult::kFailed;
  try {
    result = m_pDDSFront->Present(view, source, dest);
  } catch (...) {
    result = PresentResult::kFailed;
  }
  switch (result) {
    case PresentResult::kShown: return 1;
    case PresentResult::kLost: front_lost_ = true; return 0;
    case PresentResult::kFailed: front_failed_ = true; return 0;  // bound again next time
  }
  return 0;
}

bool CVideoDisplay::InDrawCallback() { return DrawingHere(nullptr); }

bool CVideoDisplay::InDrawCallbackOf(const void* owner) {
  return owner && DrawingHere(nullptr, owner);
}

bool CVideoDisplay::DrawsOnThisThread() const { return DrawingHere(this); }

void CVideoDisplay::Refresh(const ScreenRect* rect) {
  MutexGuard guard(lock_);
  if (!rect && source_rect_on_) rect = &source_rect_;
  Present(rect);
}

void CVideoDisplay::SetSourceRect(bool on, const ScreenRect* rect) {
  MutexGuard guard(lock_);
  source_rect_on_ = on && rect;
  if (rect) source_rect_ = *rect;
}

void CVideoDisplay::SetSnapshotSampling(JpegSampling sampling, JpegTableOrder order) {
  MutexGuard guard(lock_);
  MutexGuard picture(picture_lock_);
  snapshot_sampling_ = sampling;
  snapshot_order_ = order;
}

void CVideoDisplay::SetDrawCallback(DisplayDrawCallback callback, std::uintptr_t user) {
  MutexGuard guard(lock_);
  draw_callback_ = callback;
  draw_user_ = user;
}

int CVideoDisplay::SetVerticalFlip(int on) {
  MutexGuard guard(lock_);
  MutexGuard picture(picture_lock_);
  vertical_flip_ = on != 0;
  return 0;
}

int CVideoDisplay::GetVerticalFlip(int* on) const {
  MutexGuard guard(lock_);
  if (on) *on = vertical_flip_ ? 1 : 0;
  return 0;
}

int CVideoDisplay::SetHorizontalMirror(int on) {
  MutexGuard guard(lock_);
  horizontal_mirror_ = on != 0;
  return 0;
}

int CVideoDisplay::GetHorizontalMirror(int* on) const {
  MutexGuard guard(lock_);
  if (on) *on = horizontal_mirror_ ? 1 : 0;
  return 0;
}

int CVideoDisplay::GetWidth() const {
  MutexGuard guard(lock_);
  return width_;
}

int CVideoDisplay::GetHeight() const {
  MutexGuard guard(lock_);
  return height_;
}

int CVideoDisplay::GetSurfaceKind() const {
  MutexGuard guard(lock_);
  return static_cast<int>(picture_.kind);
}

// ---- snapshots ----------------------------------------------------------------------------

int CVideoDisplay::CaptureFrame(int type, int quality, u8* buffer, u32* size) {
  if (!buffer || !size) return 0;
  if (!picture_lock_.TryLockFor(kCaptureWaitMs)) return 0;
  std::lock_guard<Mutex> guard(picture_lock_, std::adopt_lock);
  if (!has_last_ || !last_planes_) return 0;
  const u8* y = last_planes_;
  const u8* u = last_planes_ + LumaBytes(width_, height_);
  const u8* v = u + ChromaBytes(width_, height_);
  const int cw = ChromaSize(width_);

  // Rows of a BMP go bottom-up; the snapshot is flipped as the display is, never mirrored.
  int length = static_cast<int>(std::min<u32>(*size, 0x7FFFFFFF));
  const int result =
      type == kCaptureJpeg
          ? EncodeJpegFromYuv(y, u, v, width_, height_, quality, width_, cw, buffer, &length,
                              snapshot_sampling_, snapshot_order_)
          : BuildBmpSnapshot(y, u, v, width_, height_, width_, cw, vertical_flip_, buffer, &length);
  if (result != 0) return 0;
  *size = static_cast<u32>(length);
  return 1;
}

}  // namespace vx
