/*
 * Cuts bitmaps into equally sized ARGB pictures, paints them by index, and runs the one drag
 * picture that all lists share. The drag state sits outside the lists in a single static record.
 * BeginDrag fills it and must come first, since DragEnter, DragMove and DragShowNolock refuse
 * without it. Those three change the record and then call PlaceLabel, which makes a label on the
 * target window match it.
 */
#include "vx/ui/image_list.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include "vx/ui/wnd.h"

namespace vx::ui {

// The drag keeps its own copy of the picture, so a list may go while its drag runs.
CImageList::~CImageList() = default;

BOOL CImageList::Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return FALSE;
  cx_ = cx, cy_ = cy, flags_ = flags;
  images_.clear();
  created_ = true;
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  const bool was = created_;
  created_ = false;
  images_.clear();
  return was;
}

int CImageList::Add(const CBitmap* bitmap, COLORREF mask) {
  return bitmap && !bitmap->IsNull() ? Add(bitmap->image(), mask) : -1;
}

// Returns the index of the first picture added, or -1. Only whole cells are cut: with cx_ 16, a 70
// pixel wide image gives cells at 0, 16, 32 and 48, and the last 6 pixels are dropped. Rows below
// cy_ are ignored.
int CImageList::Add(const QImage& image, COLORREF mask) {
  if (!created_ || image.isNull() || image.height() < cy_) return -1;
  const int first = int(images_.size());
  const QImage source = image.convertToFormat(QImage::Format_ARGB32);
  // COLORREF keeps red in its low byte and QRgb keeps it in the third, so the key is rebuilt
  // channel by channel.
  const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
  for (int x = 0; x + cx_ <= source.width(); x += cx_) {
    QImage one = source.copy(x, 0, cx_, cy_);
    if ((flags_ & ILC_MASK) && mask != CLR_NONE) {
      for (int y = 0; y < cy_; ++y) {
        auto* line = reinterpret_cast<QRgb*>(one.scanLine(y));
        for (int i = 0; i < cx_; ++i)
          if ((line[i] & 0xFFFFFF) == (key & 0xFFFFFF)) line[i] = 0;
      }
    }
    images_.push_back(std::move(one));
  }
  return int(images_.size()) > first ? first : -1;
}

COLORREF CImageList::SetBkColor(COLORREF color) {
  const COLORREF old = bk_;
  bk_ = color;
  return old;
}

const QImage& CImageList::Image(int index) const {
  static const QImage none;
  return index >= 0 && index < int(images_.size()) ? images_[std::size_t(index)] : none;
}

BOOL CImageList::Draw(CDC* dc, int index, CPoint point, UINT) const {
  if (!dc || index < 0 || index >= int(images_.size())) return FALSE;
  QPainter* p = dc->painter();
  if (!p) return FALSE;
  if (bk_ != CLR_NONE) p->fillRect(QRect(point.x, point.y, cx_, cy_), ToQColor(bk_));
  p->drawImage(point.x, point.y, images_[std::size_t(index)]);
  return TRUE;
}

// ---- the drag image ---------------------------------------------------------------------------

namespace {

struct Drag {
  bool dragging = false;
  bool shown = false;
  CPoint hot_spot, point;
  QImage image;
  HWND window = 0;
  // The host widget owns the label and may delete it first; QPointer then turns null, and deleting
  // null does nothing.
  QPointer<QLabel> label;
};

Drag& TheDrag() {
  static Drag drag;
  return drag;
}

void PlaceLabel() {
  Drag& d = TheDrag();
  CWnd* window = CWnd::FromHandle(d.window);
  if (!window || !d.shown) {
    if (d.label) d.label->hide();
    return;
  }
  QWidget* host = window->GetWidget();
  // The picture is set only when a label is built, so a new drag needs the old label gone.
  // BeginDrag gets that from EndDrag.
  if (!d.label || d.label->parentWidget() != host) {
    delete d.label;
    d.label = new QLabel(host);
    d.label->setAttribute(Qt::WA_TransparentForMouseEvents);
    d.label->setAttribute(Qt::WA_TranslucentBackground);
    d.label->setPixmap(QPixmap::fromImage(d.image));
    d.label->resize(d.image.size());
  }
  d.label->move(d.point.x - d.hot_spot.x, d.point.y - d.hot_spot.y);
  d.label->raise();
  d.label->show();
}

}  // namespace

BOOL CImageList::BeginDrag(int index, CPoint hot_spot) {
  if (index < 0 || index >= int(images_.size())) return FALSE;
  // Runs after the index check, so a bad index leaves a running drag as it is.
  EndDrag();
  Drag& d = TheDrag();
  d.dragging = true;
  d.hot_spot = hot_spot;
  d.image = images_[std::size_t(index)];
  return TRUE;
}

BOOL CImageList::DragEnter(CWnd* window, CPoint point) {
  Drag& d = TheDrag();
  if (!d.dragging || !window) return FALSE;
  d.window = window->GetSafeHwnd();
  d.point = point;
  d.shown = true;
  PlaceLabel();
  return TRUE;
}

BOOL CImageList::DragMove(CPoint point) {
  Drag& d = TheDrag();
  if (!d.dragging) return FALSE;
  d.point = point;
  PlaceLabel();
  return TRUE;
}

BOOL CImageList::DragShowNolock(BOOL show) {
  Drag& d = TheDrag();
  if (!d.dragging) return FALSE;
  d.shown = show && d.window;
  PlaceLabel();
  return TRUE;
}

BOOL CImageList::DragLeave(CWnd*) {
  Drag& d = TheDrag();
  d.shown = false;
  // The picture and hot spot stay, so a later DragEnter can carry the same drag into another
  // window.
  delete d.label;
  d.window = 0;
  return d.dragging;
}

void CImageList::EndDrag() {
  Drag& d = TheDrag();
  // Must precede the reset, which would otherwise forget the label and leave it on its window.
  delete d.label;
  d = Drag();
}

CImageList::DragInfo CImageList::GetDragInfo() {
  const Drag& d = TheDrag();
  return {d.dragging, d.shown, CWnd::FromHandle(d.window), d.point, d.hot_spot, d.image};
}

}  // namespace vx::ui
