// The report list view of the log review: a click on a column header sorts the owner's
// operation-log records by that column (the owner sorts in the background) and shows the sort
// arrow in the header.
#pragma once

#include <QImage>
#include <memory>

#include "shell_log/log_record.h"
#include "vx/ui/list_ctrl.h"

namespace vx::ui {

// Key: the column for ascending order, the column + 100 for descending order; -1, 0 or 1, and
// 0 for any other key. Column 0 time of day, 1 text, 2 channel, 3 user name, 4 event code.
int CompareLogRecords(const shell_log::LogRecord& a, const shell_log::LogRecord& b, int key);
using LogCompare = int (*)(const shell_log::LogRecord& a, const shell_log::LogRecord& b, int key);

// The window that holds the records and sorts them.
class LogSortOwner {
 public:
  virtual ~LogSortOwner() = default;
  virtual void SortRecordsAsync(LogCompare compare, int key) = 0;
};

class CMyListView : public CListCtrl {
 public:
  enum : int { kAscendingArrow = 255, kDescendingArrow = 256, kArrowSize = 14 };
  // Child, visible, border, report view.
  BOOL Create(const CRect& rect, CWnd* parent, int id);
  void SetOwner(LogSortOwner* owner) { owner_ = owner; }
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
  LogSortOwner* owner_ = nullptr;
};

}  // namespace vx::ui
