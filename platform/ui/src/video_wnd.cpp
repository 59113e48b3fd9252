#include "vx/ui/video_wnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <chrono>

#include "tsan_handover.h"
#include "vx/picture_scale.h"

namespace vx::ui {

namespace {

// The RGB kinds as Qt formats (bytes in memory as the surface kinds define them).
QImage::Format FormatOf(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::kRgb32: return QImage::Format_RGB32;
    case SurfaceKind::kRgb24: return QImage::Format_BGR888;
    case SurfaceKind::kRgb565: return QImage::Format_RGB16;
    case SurfaceKind::kRgb555: return QImage::Format_RGB555;
    default: return QImage::Format_Invalid;
  }
}

int BytesPerPixel(SurfaceKind kind) {
  return kind == SurfaceKind::kRgb32 ? 4 : kind == SurfaceKind::kRgb24 ? 3 : 2;
}

// A presenting thread's request that the window repaint, handed over as window messages are.
const QEvent::Type kRepaintEvent = QEvent::Type(QEvent::User + 0x101);
class RepaintEvent final : public QEvent {
 public:
  RepaintEvent() : QEvent(kRepaintEvent) { HandOver(this); }
};

}  // namespace

QtVideoPresenter::QtVideoPresenter(VideoWnd* window)
    : columns_(std::make_unique<ScaleTaps>()), rows_(std::make_unique<ScaleTaps>()),
      window_(window) {}

QtVideoPresenter::~QtVideoPresenter() = default;

PresenterCaps QtVideoPresenter::Capabilities() const {
  PresenterCaps caps;
  caps.fourcc_blit = false;
  caps.stretch = false;
  // A shrunk picture comes converted at the window's size, so Present copies it and the window's
  // thread draws it unscaled.
  caps.rgb_at_dest_size = true;
  return caps;  // a 32-bit RGB screen
}

ScreenRect QtVideoPresenter::ClientRectOnScreen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_;
}

ScreenSize QtVideoPresenter::ScreenDimensions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return screen_;
}

PresentResult QtVideoPresenter::Present(const SurfaceView& surface, const ScreenRect& source,
                                        const ScreenRect& dest) {
  if (surface.generation != Generation()) return PresentResult::kLost;
  const QImage::Format format = FormatOf(surface.kind);
  if (format == QImage::Format_Invalid || !surface.data || source.IsEmpty() || dest.IsEmpty() ||
      source.left < 0 || source.top < 0 || source.right > surface.width ||
      source.bottom > surface.height || surface.pitch <= 0 ||
      std::size_t(surface.pitch) * std::size_t(surface.height) > surface.bytes)
    return PresentResult::kFailed;
  const u8* first = surface.data + std::size_t(source.top) * std::size_t(surface.pitch) +
                    std::size_t(source.left) * std::size_t(BytesPerPixel(surface.kind));
  // The caller's pixels are scaled to the destination here, on the caller's thread, so the
  // window's thread only copies the picture out (and the full picture is never copied).
  std::lock_guard<std::mutex> presenting(present_mutex_);
  // The buffer the window's thread let go of is reused: no allocation once running. It lets go
  // under mutex_, so the check is made under it too: the toolkit's reference count alone would
  // order the window's last reads before this thread's writes by atomics ThreadSanitizer cannot
  // see.
  // The window holds at most one of the three pictures (frame_, spare_, third_), and frame_ is
  // the newest: when it has not painted since the last Present, spare_ is the one it holds and
  // third_ is free. So a pane that keeps its size allocates nothing, not even when two pictures
  // come between paints (a fresh picture costs the allocator a mapping and its pages' faults).
  bool reuse;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto free_at_size = [&](const QImage& image) {
      return image.width() == dest.Width() && image.height() == dest.Height() && image.isDetached();
    };
    reuse = free_at_size(spare_);
    if (!reuse && free_at_size(third_)) {
      std::swap(spare_, third_);
      reuse = true;
    }
  }
  if (!reuse) {
    // A picture of this size the window still holds comes back free once it lets go.
    if (spare_.width() == dest.Width() && spare_.height() == dest.Height()) third_ = spare_;
    spare_ = QImage(dest.Width(), dest.Height(), QImage::Format_RGB32);
  }
  // A 32-bit surface's fourth byte is no alpha: the picture is made opaque, or it would be drawn
  // transparent into a picture with alpha (a grab of its dialog).
  if (surface.kind == SurfaceKind::kRgb32) {
    // Bilinear when stretching, as the window system's stretching blit of a video overlay, on
    // this thread alone: the toolkit's smooth scaling woke a pool of threads for every picture.
    ScaleRgb32(first, source.Width(), source.Height(), surface.pitch, spare_.bits(),
               spare_.width(), spare_.height(), spare_.bytesPerLine(), *columns_, *rows_);
  } else {
    const QImage view(first, source.Width(), source.Height(), surface.pitch, format);
    {
      QPainter painter(&spare_);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, view.size() != spare_.size());
      painter.drawImage(spare_.rect(), view);
    }
    const int width = spare_.width(), height = spare_.height();
    const qsizetype pitch = spare_.bytesPerLine();
    uchar* rows = spare_.bits();
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<u32*>(rows + y * pitch);
      for (int x = 0; x < width; ++x) line[x] |= 0xFF000000u;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_) return PresentResult::kFailed;
    std::swap(frame_, spare_);
    dest_ = dest;
    ++presents_;
    last_present_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (!update_pending_.exchange(true)) QCoreApplication::postEvent(window_, new RepaintEvent);
  }
  return PresentResult::kShown;
}

QtVideoPresenter::PresentMark QtVideoPresenter::LastPresent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {presents_.load(), last_present_ns_};
}

void QtVideoPresenter::SetGeometry(ScreenRect client, ScreenSize screen) {
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = client;
  screen_ = screen;
}

void QtVideoPresenter::Detach(QImage* shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = nullptr;
  *shown = QImage();
}

bool QtVideoPresenter::TakeFrame(QImage* image, ScreenRect* dest) {
  update_pending_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (frame_.isNull()) return false;
  *image = frame_;  // shared, not copied: the next Present replaces frame_ whole; the caller's
                    // previous picture is let go here, under the lock
  *dest = dest_;
  return true;
}

VideoWnd::VideoWnd() {
  setAttribute(Qt::WA_OpaquePaintEvent);
  presenter_ = std::make_shared<QtVideoPresenter>(this);
}

VideoWnd::~VideoWnd() {
  presenter_->Detach(&shown_);
  if (watched_top_) watched_top_->removeEventFilter(this);
}

std::shared_ptr<VideoPresenter> VideoWnd::MakePresenter() { return presenter_; }

BOOL VideoWnd::OnEraseBkgnd(CDC&) { return TRUE; }  // the picture covers the window

LRESULT VideoWnd::OnNcHitTest(CPoint point) {
  return mouse_through_ ? LRESULT(HTTRANSPARENT) : Window<QWidget>::OnNcHitTest(point);
}

void VideoWnd::OnPaint(CDC& dc) {
  ScreenRect dest;
  CRect client;
  GetClientRect(&client);
  presenter_->TakeFrame(&shown_, &dest);
  QPainter* p = dc.painter();
  if (!p) return;
  if (shown_.isNull()) {
    p->fillRect(ToQRect(client), Qt::black);
    return;
  }
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const QRect target(dest.left - origin.x(), dest.top - origin.y(), dest.Width(), dest.Height());
  if (target.size() != shown_.size()) p->setRenderHint(QPainter::SmoothPixmapTransform, true);
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(target, shown_);
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // What the picture does not cover stays black.
  const QRegion rest = QRegion(ToQRect(client)).subtracted(target);
  for (const QRect& r : rest) p->fillRect(r, Qt::black);
}

void VideoWnd::UpdateGeometry() {
  ScreenRect client;
  if (isVisible() && !window()->isMinimized()) {
    const QPoint p = mapToGlobal(QPoint(0, 0));
    client = {p.x(), p.y(), p.x() + width(), p.y() + height()};
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() : QSize(1024, 768);
  presenter_->SetGeometry(client, {size.width(), size.height()});
}

bool VideoWnd::event(QEvent* event) {
  TakeOver(event);  // before its type is read: it may be a message posted from another thread
  switch (int(event->type())) {  // an int: our own event types lie outside Qt's enumeration
    case QEvent::Move: case QEvent::Resize: case QEvent::Show: case QEvent::Hide:
    case QEvent::ParentChange: {
      QWidget* top = window();
      if (top != this && top != watched_top_) {
        if (watched_top_) watched_top_->removeEventFilter(this);
        watched_top_ = top;
        top->installEventFilter(this);
      }
      const bool handled = Window<QWidget>::event(event);
      UpdateGeometry();
      return handled;
    }
    case kRepaintEvent:
      update();
      return true;
    default:
      return Window<QWidget>::event(event);
  }
}

bool VideoWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_top_) {
    TakeOver(event);  // as in event(): the top window's messages pass here first
    switch (event->type()) {
      case QEvent::Move: case QEvent::Resize: case QEvent::Show: case QEvent::Hide:
      case QEvent::WindowStateChange:
        UpdateGeometry();
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace vx::ui
