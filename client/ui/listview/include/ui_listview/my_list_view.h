// A sortable report list view: a click on a column header asks the owner to sort its rows by
// that column (the owner holds the rows and their comparison, and may sort in the background)
// and shows the sort arrow in the header.
#pragma once

#include <QImage>
#include <memory>

#include "vx/ui/list_ctrl.h"

namespace vx::ui {

// The window that holds the rows and sorts them. Key: the column for ascending order, the
// column + 100 for descending order.
class SortOwner {
 public:
  virtual ~SortOwner() = default;
  virtual void SortRowsAsync(int key) = 0;
};

class CMyListView : public CListCtrl {
 public:
  enum : int { kAscendingArrow = 255, kDescendingArrow = 256, kArrowSize = 14 };
  // Child, visible, border, report view.
  BOOL Create(const CRect& rect, CWnd* parent, int id);
  void SetOwner(SortOwner* owner) { owner_ = owner; }
  void SetSortImage(int column, BOOL ascending);
  void SortByCurrentColumn();
  int SortColumn() const { return sort_column_; }
  BOOL Ascending() const { return ascending_; }
  // The arrow bitmaps (14 x 14, magenta transparent) with the 3D colours mapped.
  static QImage ArrowBitmap(int id);

 protected:
  BOOL ReflectNotify(NMHDR* header, LRESULT* result) override;

 private:
  int sort_column_ = -1;
  std::unique_ptr<CImageList> header_images_;
  BOOL ascending_ = FALSE;
  SortOwner* owner_ = nullptr;
};

}  // namespace vx::ui
