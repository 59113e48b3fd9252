// Image lists: equal-sized images cut from a strip bitmap, drawn with a transparent key colour,
// and the one drag image of the process, shown as a picture over the window the drag entered.
#pragma once

#include <QImage>
#include <vector>

#include "vx/ui/gdi.h"

class QLabel;

namespace vx::ui {

class CWnd;

enum : UINT { ILC_MASK = 0x1, ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20, ILD_NORMAL = 0,
              ILD_TRANSPARENT = 0x1 };
enum : COLORREF { CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000 };

class CImageList {
 public:
  CImageList() = default;
  ~CImageList();
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL DeleteImageList();
  bool IsNull() const { return !created_; }
  // Adds the bitmap cut into images of the list's width; pixels of the mask colour become
  // transparent (ILC_MASK lists). Returns the index of the first image added, -1 on failure.
  int Add(const CBitmap* bitmap, COLORREF mask);
  int Add(const QImage& image, COLORREF mask);
  int GetImageCount() const { return int(images_.size()); }
  CSize GetImageSize() const { return {cx_, cy_}; }
  // The colour under transparent pixels when drawn (CLR_NONE: see-through).
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return bk_; }
  // Image i with its transparency (ARGB32).
  const QImage& Image(int index) const;
  BOOL Draw(CDC* dc, int index, CPoint point, UINT style) const;

  // ---- the drag image (one per process) ------------------------------------------------------
  // Begins dragging image index of this list with the hot spot inside the image.
  BOOL BeginDrag(int index, CPoint hot_spot);
  // Shows the drag image over the window (null: the screen is not supported, FALSE) with the
  // hot spot at the point (window coordinates, window rectangle origin).
  static BOOL DragEnter(CWnd* window, CPoint point);
  static BOOL DragMove(CPoint point);
  static BOOL DragShowNolock(BOOL show);
  static BOOL DragLeave(CWnd* window);
  static void EndDrag();
  // What the drag shows now (tests read it).
  struct DragInfo {
    bool dragging = false;
    bool shown = false;
    CWnd* window = nullptr;
    CPoint point;  // the hot spot's place in the window
    CPoint hot_spot;
    QImage image;
  };
  static DragInfo GetDragInfo();

 private:
  bool created_ = false;
  int cx_ = 0, cy_ = 0;
  UINT flags_ = 0;
  COLORREF bk_ = CLR_NONE;
  std::vector<QImage> images_;
};

}  // namespace vx::ui
