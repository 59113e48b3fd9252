/*
 * Turns header clicks into sort requests and keeps the arrow in step with them. ReflectNotify
 * picks the direction, SetSortImage records column and direction and moves the arrow, and the
 * owner then receives the key; no row is moved here. The recorded pair decides what the next click
 * means and lets SortByCurrentColumn ask for the same order again.
 */
#include "ui_listview/my_list_view.h"

#include "vx/ui/system.h"

namespace vx::ui {

namespace {

// The arrows: '.' transparent (magenta), 'd' dark grey, 'w' white.
constexpr const char* kUp[CMyListView::kArrowSize] = {
    "..............", "..............", "..............", "..............",
    "......dw......", ".....d..w.....", ".....d..w.....", "....d....w....",
    "....d....w....", "...d......w...", "...wwwwwwww...", "..............",
    "..............", ".............."};
constexpr const char* kDown[CMyListView::kArrowSize] = {
    "..............", "..............", "..............", "...dddddddd...",
    "...d......w...", "....d....w....", "....d....w....", ".....d..w.....",
    ".....d..w.....", "......dw......", "..............", "..............",
    "..............", ".............."};

}  // namespace

BOOL CMyListView::Create(const CRect& rect, CWnd* parent, int id) {
  return CListCtrl::Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, rect, parent, id);
}

QImage CMyListView::ArrowBitmap(int id) {
  // An unknown id gives a null image.
  if (id != kAscendingArrow && id != kDescendingArrow) return {};
  const auto& rows = id == kAscendingArrow ? kUp : kDown;
  QImage image(kArrowSize, kArrowSize, QImage::Format_RGB32);
  // 128 grey is mapped to the 3D shadow colour, as a bitmap loaded with 3D colours mapped.
  const QRgb dark = ToQColor(GetSysColor(COLOR_3DSHADOW)).rgb();
  for (int y = 0; y < kArrowSize; ++y)
    for (int x = 0; x < kArrowSize; ++x) {
      const char c = rows[y][x];
      image.setPixel(x, y, c == 'd' ? dark : c == 'w' ? qRgb(255, 255, 255) : qRgb(255, 0, 255));
    }
  return image;
}

void CMyListView::SetSortImage(int column, BOOL ascending) {
  CHeaderCtrl* header = GetHeaderCtrl();
  if (column != sort_column_) {
    HDITEM old;
    old.mask = HDI_FORMAT;
    // The old column may be gone or never set (-1); its format is written back only if it could be
    // read.
    if (header->GetItem(sort_column_, &old)) {
      old.fmt &= ~UINT(HDF_IMAGE | HDF_BITMAP_ON_RIGHT);
      header->SetItem(sort_column_, old);
    }
    sort_column_ = column;
    // The header is handed a bare pointer, so it lets go of the list before the list is destroyed.
    header->SetImageList(nullptr);
    header_images_.reset();
  }
  HDITEM item;
  item.mask = HDI_FORMAT;
  // A negative column ends here: the arrow is gone, and SortByCurrentColumn does nothing until a
  // column is chosen.
  if (column < 0 || !header->GetItem(column, &item)) return;
  ascending_ = ascending;
  auto list = std::make_unique<CImageList>();
  list->Create(kArrowSize, kArrowSize, ILC_MASK | ILC_COLOR24, 1, 1);
  list->Add(ArrowBitmap(ascending ? kAscendingArrow : kDescendingArrow), RGB(255, 0, 255));
  if (GetCommonControlsVersion() < ComCtlVersion(6, 0)) list->SetBkColor(GetSysColor(COLOR_BTNFACE));
  header->SetImageList(list.get());
  // The move frees the previous list, so it must come after the header has been given the new one.
  header_images_ = std::move(list);
  if (GetCommonControlsVersion() >= ComCtlVersion(5, 80)) {
    const int margin = GetSystemMetrics(SM_CXEDGE) / 2 + GetSystemMetrics(SM_CXEDGE);
    // The margin is only ever lowered. With an edge of 2 the limit is 2 / 2 + 2 = 3, so a margin
    // of 6 becomes 3.
    if (header->GetBitmapMargin() > margin) header->SetBitmapMargin(margin);
  }
  item.mask = HDI_FORMAT | HDI_IMAGE;
  // Added to the format just read, which keeps the column's text alignment.
  item.fmt |= HDF_IMAGE | HDF_BITMAP_ON_RIGHT;
  item.iImage = 0;
  header->SetItem(column, item);
}

void CMyListView::SortByCurrentColumn() {
  if (sort_column_ < 0 || !owner_) return;
  owner_->SortRowsAsync(ascending_ ? sort_column_ : sort_column_ + 100);
}

BOOL CMyListView::ReflectNotify(NMHDR* header, LRESULT* result) {
  if (header->code != LVN_COLUMNCLICK) return FALSE;
  const int column = reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem;
  // Must be decided before SetSortImage overwrites both fields. Three clicks on column 1 give the
  // keys 1, 101, 1.
  const BOOL ascending = column != sort_column_ ? TRUE : !ascending_;
  SetSortImage(column, ascending);
  // The owner is set before the list can be clicked.
  if (owner_) owner_->SortRowsAsync(ascending ? column : column + 100);
  *result = 0;
  return TRUE;
}

}  // namespace vx::ui
