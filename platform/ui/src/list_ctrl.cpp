/*
 * Draws a multi-column list with its header and handles scrolling, selection, check boxes and
 * notifications. Column widths, headings and formats live in the header's items, while rows hold
 * their texts, image, marks and data; painting joins the two. When the list changes its row count,
 * column widths or size it calls UpdateScroll, which settles both scroll bars, clamps top_ and
 * left_ and moves the header to match. Clicks and state setters flip rows through MarkSelected and
 * MarkChecked, which report through Notify, first to the control itself and then to its parent.
 */
#include "vx/ui/list_ctrl.h"

#include <QFontMetrics>
#include <algorithm>
#include <map>
#include <utility>

#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {
u32 g_comctl_version = ComCtlVersion(6, 0);
constexpr int kHeaderHeight = 20;
constexpr int kHeaderMargin = 6;  // 3 x SM_CXEDGE

// The map is built on the first call, so RegisterListColumns can run from a static initialiser in
// any source file without depending on their order.
std::map<std::pair<int, int>, ListColumns>& Lists() {
  static std::map<std::pair<int, int>, ListColumns> lists;
  return lists;
}
}  // namespace

// A second registration for the same pair of ids replaces the first.
void RegisterListColumns(int template_id, int control_id, ListColumns columns) {
  Lists()[{template_id, control_id}] = std::move(columns);
}

// Returns copies, ordered by template id and then by control id, as the map sorts its keys.
std::vector<RegisteredList> RegisteredListColumns() {
  std::vector<RegisteredList> all;
  for (const auto& [ids, columns] : Lists()) all.push_back({ids.first, ids.second, columns});
  return all;
}

// A width of 100 leaves 100 - 2 * 6 = 88; a width under 12 gives a negative result, which the
// caller has to expect.
int HeaderTextRoom(int width) { return width - 2 * kHeaderMargin; }

u32 GetCommonControlsVersion() { return g_comctl_version; }
void SetCommonControlsVersion(u32 version) { g_comctl_version = version; }

// ---- header -----------------------------------------------------------------------------------

BOOL CHeaderCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"SysHeader32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

// An index past the end appends, and the result is the place really used, so callers must go on
// with that and not with the index they passed.
int CHeaderCtrl::InsertItem(int index, const HDITEM& item) {
  if (index < 0) return -1;
  index = std::min(index, int(items_.size()));
  items_.insert(items_.begin() + index, item);
  update();
  return index;
}

// The caller sets item->mask before the call to choose the fields to fill; fields outside the mask
// keep what they held.
BOOL CHeaderCtrl::GetItem(int index, HDITEM* item) const {
  if (!item || index < 0 || index >= int(items_.size())) return FALSE;
  const HDITEM& have = items_[std::size_t(index)];
  if (item->mask & HDI_WIDTH) item->cxy = have.cxy;
  if (item->mask & HDI_TEXT) item->text = have.text;
  if (item->mask & HDI_FORMAT) item->fmt = have.fmt;
  if (item->mask & HDI_LPARAM) item->lParam = have.lParam;
  if (item->mask & HDI_IMAGE) item->iImage = have.iImage;
  return TRUE;
}

BOOL CHeaderCtrl::SetItem(int index, const HDITEM& item) {
  if (index < 0 || index >= int(items_.size())) return FALSE;
  HDITEM& have = items_[std::size_t(index)];
  if (item.mask & HDI_WIDTH) have.cxy = item.cxy;
  if (item.mask & HDI_TEXT) have.text = item.text;
  if (item.mask & HDI_FORMAT) have.fmt = item.fmt;
  if (item.mask & HDI_LPARAM) have.lParam = item.lParam;
  if (item.mask & HDI_IMAGE) have.iImage = item.iImage;
  // A list's columns changed width: its bars follow.
  if (item.mask & HDI_WIDTH)
    if (auto* list = dynamic_cast<CListCtrl*>(GetParent())) list->UpdateScroll();
  update();
  return TRUE;
}

// Left edges are not stored but summed from the widths before: with widths 80, 50 and 30, item 2
// spans 130 to 160. The result is in the header's own coordinates, so the list must take off left_
// before using it for its rows.
BOOL CHeaderCtrl::GetItemRect(int index, CRect* rect) const {
  if (!rect || index < 0 || index >= int(items_.size())) return FALSE;
  int x = 0;
  for (int i = 0; i < index; ++i) x += items_[std::size_t(i)].cxy;
  *rect = CRect(x, 0, x + items_[std::size_t(index)].cxy, height());
  return TRUE;
}

// Only the pointer is kept and OnPaint reads through it, so the list must outlive its use here or
// be replaced first.
CImageList* CHeaderCtrl::SetImageList(CImageList* list) {
  update();
  return std::exchange(images_, list);
}

int CHeaderCtrl::SetBitmapMargin(int margin) {
  const int old = margin_;
  margin_ = std::max(0, margin);
  update();
  return old;
}

int CHeaderCtrl::HitTest(CPoint point) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    if (GetItemRect(i, &r) && r.PtInRect(point)) return i;
  }
  return -1;
}

void CHeaderCtrl::OnLButtonDown(UINT, CPoint point) {
  const int hit = HitTest(point);
  auto* list = dynamic_cast<CListCtrl*>(GetParent());
  // A press beyond the last column, or in a header whose parent is no list, is dropped without a
  // notification.
  if (hit < 0 || !list) return;
  NMLISTVIEW nm;
  nm.iSubItem = hit;
  nm.ptAction = point;
  // Sent through the list, so the owner sees the list's handle and id in the notification and not
  // the header's.
  list->Notify(&nm, LVN_COLUMNCLICK);
}

LRESULT CHeaderCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  switch (message) {
    case HDM_GETBITMAPMARGIN: return margin_;
    case HDM_SETBITMAPMARGIN: return SetBitmapMargin(int(wparam));
    default: *handled = false; return 0;
  }
}

// Raised items; the image beside the text, on the right with HDF_BITMAP_ON_RIGHT.
void CHeaderCtrl::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  CFont* old = dc.SelectObject(GetFont());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  for (int i = 0; i < GetItemCount(); ++i) {
    const HDITEM& item = items_[std::size_t(i)];
    CRect r;
    GetItemRect(i, &r);
    // DrawEdge gets a pointer to its rectangle, so it works on a copy and r stays whole for the
    // image and text.
    CRect edge = r;
    dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
    CRect text = r;
    text.DeflateRect(margin_, 0);
    if ((item.fmt & HDF_IMAGE) && images_ && item.iImage >= 0 && item.iImage < images_->GetImageCount()) {
      const CSize size = images_->GetImageSize();
      const int y = r.top + (r.Height() - size.cy) / 2;
      // The image takes its room from the text. In an item from 0 to 100 with margin 6 and a 16
      // pixel image on the right, the text starts as 6 to 94, the image goes to 78 and the text
      // ends at 72.
      if (item.fmt & HDF_BITMAP_ON_RIGHT) {
        images_->Draw(&dc, item.iImage, CPoint(text.right - size.cx, y), ILD_TRANSPARENT);
        text.right -= size.cx + margin_;
      } else {
        images_->Draw(&dc, item.iImage, CPoint(text.left, y), ILD_TRANSPARENT);
        text.left += size.cx + margin_;
      }
    }
    const UINT align = (item.fmt & 0x3) == HDF_RIGHT ? DT_RIGHT : (item.fmt & 0x3) == HDF_CENTER ? DT_CENTER : DT_LEFT;
    dc.DrawText(item.text, &text, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  // Puts the earlier font back, so the device context does not go on holding this control's font.
  dc.SelectObject(old);
}

// ---- list -------------------------------------------------------------------------------------

CListCtrl::CListCtrl() { setFocusPolicy(Qt::StrongFocus); }

BOOL CListCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  DialogItem item{id, u"SysListView32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

BOOL CListCtrl::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  if (!CWnd::CreateDlgItem(item, rect, parent)) return FALSE;
  // The header and both bars are each made only when absent, so a repeated call does not create a
  // second set or connect the signals twice.
  if (!header_.IsCreated()) header_.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, rect.Width(), kHeaderHeight), this, 0);
  if (!bar_) {
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->hide();
    QObject::connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
      // UpdateScroll sets the bar's value itself; without this test each such write would come
      // back through ScrollTo into UpdateScroll.
      if (!syncing_) ScrollTo(v);
    });
  }
  if (!hbar_) {
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->hide();
    QObject::connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
      if (!syncing_) ScrollLeftTo(v);
    });
  }
  LayoutHeader();
  return TRUE;
}

int CListCtrl::GetCountPerPage() const {
  CRect client;
  GetClientRect(&client);
  // Asks isHidden and not isVisible, because a bar inside a window not yet on screen is not
  // visible though it already takes its room.
  const int bar = hbar_ && !hbar_->isHidden() ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  // Counts whole rows only: a client height of 200 with no bar and rows of 18 gives 180 / 18 = 10.
  // RowHeight is at least 16, so the division is never by zero.
  return std::max(0, (client.Height() - kHeaderHeight - bar) / RowHeight());
}

int CListCtrl::ColumnsWidth() const {
  CRect last;
  // With no columns the index is -1, GetItemRect fails and the width is 0.
  return header_.GetItemRect(GetColumnCount() - 1, &last) ? last.right : 0;
}

void CListCtrl::UpdateScroll() {
  if (!bar_ || !hbar_) return;
  CRect client;
  GetClientRect(&client);
  const int vw = GetSystemMetrics(SM_CXVSCROLL), hh = GetSystemMetrics(SM_CYHSCROLL);
  const int rows = int(rows_.size()), total = ColumnsWidth(), h = RowHeight();
  // Each bar takes room from the other's direction: settle which are needed.
  bool vertical = false, horizontal = false;
  // The second pass lets a bar found in the first count against the other direction. Take a 200 by
  // 200 client, bars of 17, 10 rows of 18 and columns of 210: pass one finds 10 rows fitting but
  // 210 > 200, so horizontal is set; pass two has room for only 163 / 18 = 9 rows, so vertical is
  // set too.
  for (int pass = 0; pass < 2; ++pass) {
    vertical = rows > std::max(0, (client.Height() - kHeaderHeight - (horizontal ? hh : 0)) / h);
    horizontal = total > client.Width() - (vertical ? vw : 0);
  }
  const int view_height = std::max(0, client.Height() - kHeaderHeight - (horizontal ? hh : 0));
  const int view_width = std::max(0, client.Width() - (vertical ? vw : 0));
  const int page = view_height / h;
  // The highest allowed first row, which puts the last row at the bottom: 30 rows and a page of 9
  // give 21.
  const int limit = std::max(0, rows - page);
  // Deleted rows or a taller window can leave top_ past the new limit, so it is pulled back here
  // before the bar gets it.
  top_ = std::clamp(top_, 0, limit);
  const int reach = std::max(0, total - view_width);
  left_ = std::clamp(left_, 0, reach);
  syncing_ = true;
  bar_->setGeometry(client.right - vw, kHeaderHeight, vw, view_height);
  bar_->setRange(0, limit);
  bar_->setPageStep(std::max(1, page));
  bar_->setValue(top_);
  bar_->setVisible(limit > 0);
  hbar_->setGeometry(0, client.bottom - hh, view_width, hh);
  hbar_->setRange(0, reach);
  hbar_->setPageStep(std::max(1, view_width));
  hbar_->setSingleStep(16);
  hbar_->setValue(left_);
  hbar_->setVisible(reach > 0);
  syncing_ = false;
  // Comes last because left_ may just have been clamped, and the header's position depends on it.
  LayoutHeader();
}

// The upper bound is left to UpdateScroll, which knows the view width. The comparison follows it,
// so a scroll that was clamped back to the same place does not repaint.
void CListCtrl::ScrollLeftTo(int left) {
  const int before = left_;
  left_ = std::max(0, left);
  UpdateScroll();
  if (left_ != before) update();
}

// Takes targets outside the list and clamps them, so wheel and page steps can pass top_ plus or
// minus a step unchecked. UpdateScroll then moves the bar along when the scroll did not start
// there.
void CListCtrl::ScrollTo(int top) {
  const int limit = std::max(0, int(rows_.size()) - GetCountPerPage());
  top = std::clamp(top, 0, limit);
  if (top == top_) return;
  top_ = top;
  UpdateScroll();
  update();
}

void CListCtrl::LayoutHeader() {
  CRect client;
  GetClientRect(&client);
  // The header scrolls by being moved left, so it must be wider by left_ to still reach the right
  // edge. A client of 200, left_ 30 and columns of 250 give max(230, 250) = 250, from -30 to 220.
  if (header_.IsCreated()) header_.MoveWindow(-left_, 0, std::max(client.Width() + left_, ColumnsWidth()), kHeaderHeight);
}

void CListCtrl::OnSize(UINT, int, int) {
  Default();
  // Called apart from UpdateScroll, which returns early while the bars do not exist yet.
  LayoutHeader();
  UpdateScroll();
}

// Measured anew on each call, so a changed font takes effect without any stored height to update.
// The floor of 16 also protects the divisions by this value.
int CListCtrl::RowHeight() const { return std::max(16, QFontMetrics(GetFont() ? GetFont()->ToQFont() : DefaultGuiFont()).height() + 3); }

int CListCtrl::InsertColumn(int index, const std::u16string& heading, UINT format, int width) {
  HDITEM item;
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
  item.text = heading;
  item.cxy = width;
  item.fmt = HDF_STRING | (format & 0x3);
  const int at = header_.InsertItem(index, item);
  // Existing rows get an empty text at the new column's place, so the texts to its right stay
  // under their headings. A row holding fewer texts than that gets it at its end.
  if (at >= 0)
    for (Row& row : rows_) row.texts.insert(row.texts.begin() + std::min<std::size_t>(std::size_t(at), row.texts.size()), u"");
  UpdateScroll();
  update();
  return at;
}

// Columns already there keep their format, since SetColumn passes only heading and width, and
// columns beyond the given ones stay.
void CListCtrl::SetColumns(const std::vector<ListColumn>& columns) {
  for (int i = 0; i < int(columns.size()); ++i) {
    const ListColumn& c = columns[std::size_t(i)];
    if (i < GetColumnCount()) SetColumn(i, c.heading, c.width);
    else InsertColumn(i, c.heading, c.format, c.width);
  }
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  // Other kinds are refused with nullptr, the same result as when no small list was set before.
  if (which != LVSIL_SMALL) return nullptr;
  CImageList* old = small_images_;
  small_images_ = list;
  update();
  return old;
}

int CListCtrl::InsertItem(int index, const std::u16string& text, int image) {
  if (index < 0) return -1;
  index = std::min(index, int(rows_.size()));
  Row row;
  // At least one text is made even with no columns, since the next line writes to texts[0].
  row.texts.assign(std::size_t(std::max(1, GetColumnCount())), u"");
  row.texts[0] = text;
  row.image = image;
  rows_.insert(rows_.begin() + index, std::move(row));
  // The anchor must stay with its row and not its number: with anchor 3, a row inserted at 3 or
  // before moves it to 4.
  if (anchor_ >= index) ++anchor_;
  UpdateScroll();
  update();
  return index;
}

BOOL CListCtrl::SetItemText(int item, int sub_item, const std::u16string& text) {
  if (item < 0 || item >= int(rows_.size()) || sub_item < 0) return FALSE;
  auto& texts = rows_[std::size_t(item)].texts;
  // A row may hold fewer texts than the column asked for; it grows here, and GetItemText answers
  // an empty string for those never set.
  if (sub_item >= int(texts.size())) texts.resize(std::size_t(sub_item) + 1);
  texts[std::size_t(sub_item)] = text;
  update();
  return TRUE;
}

std::u16string CListCtrl::GetItemText(int item, int sub_item) const {
  if (item < 0 || item >= int(rows_.size()) || sub_item < 0) return {};
  const auto& texts = rows_[std::size_t(item)].texts;
  return sub_item < int(texts.size()) ? texts[std::size_t(sub_item)] : std::u16string();
}

BOOL CListCtrl::SetItemData(int item, LPARAM data) {
  if (item < 0 || item >= int(rows_.size())) return FALSE;
  rows_[std::size_t(item)].data = data;
  return TRUE;
}

LPARAM CListCtrl::GetItemData(int item) const {
  return item >= 0 && item < int(rows_.size()) ? rows_[std::size_t(item)].data : 0;
}

BOOL CListCtrl::DeleteItem(int item) {
  if (item < 0 || item >= int(rows_.size())) return FALSE;
  // Must be read before the row is erased. The count has to equal the number of selected rows, as
  // GetNextItem trusts a count of 0 and does not search. No LVN_ITEMCHANGED is sent for a deleted
  // row.
  if (rows_[std::size_t(item)].selected) --selected_count_;
  rows_.erase(rows_.begin() + item);
  if (anchor_ == item) anchor_ = -1;
  else if (anchor_ > item) --anchor_;
  UpdateScroll();
  update();
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  rows_.clear();
  top_ = 0;
  anchor_ = -1;
  selected_count_ = 0;
  UpdateScroll();
  update();
  return TRUE;
}

// An item of -1 clears the selection and the anchor. The other rows are deselected first, so the
// owner hears of those before the newly selected one, and a row that was already selected stays so
// without a notification.
BOOL CListCtrl::SelectItem(int item) {
  if (item < -1 || item >= int(rows_.size())) return FALSE;
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED))
    if (i != item) MarkSelected(i, false);
  if (item >= 0) MarkSelected(item, true);
  anchor_ = item;
  return TRUE;
}

// The index is not checked here, so callers must do it. Flag and count change together and before
// Notify, so an owner that asks for the state from its handler gets the new one.
void CListCtrl::MarkSelected(int item, bool on) {
  Row& row = rows_[std::size_t(item)];
  if (row.selected == on) return;
  row.selected = on;
  selected_count_ += on ? 1 : -1;
  update();
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.uChanged = LVIF_STATE;
  nm.uNewState = on ? UINT(LVIS_SELECTED) : 0u;
  nm.uOldState = on ? 0u : UINT(LVIS_SELECTED);
  nm.lParam = row.data;
  Notify(&nm, LVN_ITEMCHANGED);
}

void CListCtrl::MarkChecked(int item, bool on) {
  Row& row = rows_[std::size_t(item)];
  if (row.checked == on) return;
  row.checked = on;
  update();
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.uChanged = LVIF_STATE;
  // State image 2 means checked and 1 unchecked, held in bits 12 to 15, so checking a row reports
  // 0x2000 as new and 0x1000 as old. The code and uChanged equal those of a selection change; only
  // these bits tell the two apart.
  nm.uNewState = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  nm.uOldState = INDEXTOSTATEIMAGEMASK(on ? 1 : 2);
  nm.lParam = row.data;
  Notify(&nm, LVN_ITEMCHANGED);
}

BOOL CListCtrl::GetCheck(int item) const {
  return item >= 0 && item < int(rows_.size()) && rows_[std::size_t(item)].checked ? TRUE : FALSE;
}

BOOL CListCtrl::SetCheck(int item, BOOL check) {
  if (item < 0 || item >= int(rows_.size())) return FALSE;
  MarkChecked(item, check != FALSE);
  return TRUE;
}

// Painting and hit testing both use this, so the box drawn is the box clicked. With rows of 18 and
// the item two below top_, y is 20 + 36 = 56, the side is 13 and the box runs from 58 to 71.
// Without check boxes, or for a row above top_, the result is empty.
CRect CListCtrl::CheckBoxRect(int item) const {
  if (!(ex_style_ & LVS_EX_CHECKBOXES) || item < top_ || item >= int(rows_.size())) return CRect();
  const int h = RowHeight();
  const int y = kHeaderHeight + (item - top_) * h;
  const int side = std::min(13, h - 2);
  const int top = y + (h - side) / 2;
  return CRect(4 - left_, top, 4 - left_ + side, top + side);
}

// Searches strictly after start, so -1 begins at row 0 and passing back the last result walks
// through all matches. Without LVNI_SELECTED the next row is returned whatever its state.
int CListCtrl::GetNextItem(int start, UINT flags) const {
  if (selected_count_ == 0 && (flags & LVNI_SELECTED)) return -1;
  for (int i = std::max(0, start + 1); i < int(rows_.size()); ++i)
    if (!(flags & LVNI_SELECTED) || rows_[std::size_t(i)].selected) return i;
  return -1;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  if (item < -1 || item >= int(rows_.size())) return FALSE;
  if (!(mask & LVIS_SELECTED)) return TRUE;
  const bool on = state & LVIS_SELECTED;
  if (item >= 0) {
    // In a single selection list the other rows must be cleared too, which SelectItem does;
    // MarkSelected alone would leave two rows selected.
    if (on && (GetStyle() & LVS_SINGLESEL)) return SelectItem(item);
    MarkSelected(item, on);
    return TRUE;
  }
  // An item of -1 stands for all rows, and each row that really changes sends its own
  // notification.
  for (int i = 0; i < int(rows_.size()); ++i) MarkSelected(i, on);
  return TRUE;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  if (item < 0 || item >= int(rows_.size())) return 0;
  return rows_[std::size_t(item)].selected ? (mask & LVIS_SELECTED) : 0;
}

BOOL CListCtrl::SetColumn(int index, const std::u16string& heading, int width) {
  HDITEM item;
  item.mask = HDI_TEXT | HDI_WIDTH;
  item.text = heading;
  item.cxy = width;
  const BOOL done = header_.SetItem(index, item);
  UpdateScroll();
  update();
  return done;
}

// The parent is asked only if the control does not take the notification itself. Callers here pass
// a structure from their own stack frame, so a receiver may use the pointer only during the call.
LRESULT CListCtrl::Notify(NMLISTVIEW* nm, UINT code) {
  nm->hdr = NMHDR{GetSafeHwnd(), std::uintptr_t(GetDlgCtrlID()), code};
  LRESULT result = 0;
  if (ReflectNotify(&nm->hdr, &result)) return result;
  CWnd* parent = GetParent();
  return parent ? parent->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(nm)) : 0;
}

LRESULT CListCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case WM_ERASEBKGND: {
      CRect r;
      GetClientRect(&r);
      // Here wparam carries a CDC pointer, so whoever sends this message must pass one and not a
      // device context handle.
      reinterpret_cast<CDC*>(wparam)->FillSolidRect(r, GetSysColor(COLOR_WINDOW));
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!hasFocus()) SetFocus();
      // Rows start under the header. With rows of 18, a press at y 60 gives (60 - 20) / 18 = 2,
      // the third visible row. A press level with the header or below the last row gives -1.
      const int y = GET_Y_LPARAM(lparam) - kHeaderHeight;
      int row = y >= 0 ? top_ + y / RowHeight() : -1;
      if (row >= int(rows_.size())) row = -1;
      // The owner may end the window from a notification.
      const HWND self = GetSafeHwnd();
      // Only the first press flips the box, so the second half of a double click does not flip it
      // back. The press then goes on to select the row as well.
      if (row >= 0 && message == WM_LBUTTONDOWN && (ex_style_ & LVS_EX_CHECKBOXES)) {
        CRect box = CheckBoxRect(row);
        box.InflateRect(2, 2);
        if (box.PtInRect(CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))) {
          MarkChecked(row, !rows_[std::size_t(row)].checked);
          // The handle was copied to a local beforehand, so this lookup needs no member of a
          // control that may be gone.
          if (!FromHandle(self)) return 0;
        }
      }
      if (row >= 0) {
        const bool multiple = !(GetStyle() & LVS_SINGLESEL);
        if (message == WM_LBUTTONDBLCLK) {
          // The press before it chose the selection; a double click alone selects its row.
          if (!rows_[std::size_t(row)].selected) SelectItem(row);
        } else if (multiple && (wparam & MK_SHIFT) && anchor_ >= 0) {
          // The anchor is left where it was, so the next Shift click spans from the same row
          // again. With anchor 5, a click on row 2 selects 2 to 5 and clears the rest.
          const int from = std::min(anchor_, row), to = std::max(anchor_, row);
          for (int i = 0; i < int(rows_.size()); ++i) MarkSelected(i, i >= from && i <= to);
        } else if (multiple && (wparam & MK_CONTROL)) {
          MarkSelected(row, !rows_[std::size_t(row)].selected);
          anchor_ = row;
        } else {
          SelectItem(row);
        }
        if (!FromHandle(self)) return 0;
      }
      // Sent for empty space too, with iItem -1, so the owner has to check the row before using
      // it.
      NMLISTVIEW click;
      click.iItem = row;
      click.ptAction = CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      Notify(&click, message == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK);
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      // Down selects the row under the pointer (a selected one stays with the others); up
      // reports the click with that row for the owner's menu.
      const int y = GET_Y_LPARAM(lparam) - kHeaderHeight;
      int row = y >= 0 ? top_ + y / RowHeight() : -1;
      if (row >= int(rows_.size())) row = -1;
      if (message == WM_RBUTTONDOWN) {
        if (!hasFocus()) SetFocus();
        if (row >= 0 && !rows_[std::size_t(row)].selected) SelectItem(row);
        return 0;
      }
      NMLISTVIEW click;
      click.iItem = row;
      click.ptAction = CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      Notify(&click, NM_RCLICK);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // The high word is a signed distance, hence the cast to short. Only its sign counts: each
      // message moves three rows, up for a positive value.
      ScrollTo(top_ + (short(HIWORD(wparam)) > 0 ? -3 : 3));
      return TRUE;
    case WM_VSCROLL: {
      // At least 1, so paging still moves when the window is too low for a whole row.
      const int page = std::max(1, GetCountPerPage());
      switch (LOWORD(wparam)) {
        case 0: ScrollTo(top_ - 1); break;         // SB_LINEUP
        case 1: ScrollTo(top_ + 1); break;         // SB_LINEDOWN
        case 2: ScrollTo(top_ - page); break;      // SB_PAGEUP
        case 3: ScrollTo(top_ + page); break;      // SB_PAGEDOWN
        case 4: case 5: ScrollTo(HIWORD(wparam)); break;
        case 6: ScrollTo(0); break;
        // Aims past the end on purpose; ScrollTo clamps it to the last page.
        case 7: ScrollTo(int(rows_.size())); break;
        default: break;
      }
      return 0;
    }
    default:
      *handled = false;
      return 0;
  }
}

void CListCtrl::OnPaint(CDC& dc) {
  CFont* old = dc.SelectObject(GetFont());
  dc.SetBkMode(TRANSPARENT);
  CRect client;
  GetClientRect(&client);
  const int h = RowHeight();
  // Goes on while a row's top edge is inside the client, so a partly visible last row is drawn
  // too, unlike in GetCountPerPage.
  for (int i = top_, y = kHeaderHeight; i < int(rows_.size()) && y < client.bottom; ++i, y += h) {
    const bool lit = rows_[std::size_t(i)].selected;
    if (lit) dc.FillSolidRect(CRect(0, y, client.right, y + h), GetSysColor(COLOR_HIGHLIGHT));
    if (ex_style_ & LVS_EX_GRIDLINES) dc.FillSolidRect(CRect(0, y + h - 1, client.right, y + h), GetSysColor(COLOR_BTNFACE));
    dc.SetTextColor(GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const bool boxes = ex_style_ & LVS_EX_CHECKBOXES;
    if (boxes) {
      CRect box = CheckBoxRect(i);
      // Filled with the window colour even on a highlighted row, so the frame and mark keep their
      // contrast.
      dc.FillSolidRect(box, GetSysColor(COLOR_WINDOW));
      dc.Draw3dRect(box, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOWTEXT));
      if (rows_[std::size_t(i)].checked) {
        CRect mark = box;
        mark.DeflateRect(3, 3);
        dc.FillSolidRect(mark, GetSysColor(COLOR_WINDOWTEXT));
      }
    }
    for (int c = 0; c < GetColumnCount(); ++c) {
      CRect col;
      header_.GetItemRect(c, &col);
      // The header window itself is shifted by left_, but its item rectangles still start at 0, so
      // the rows must apply the shift here to line up.
      col.OffsetRect(-left_, 0);
      // The extra 16 in the first column clears the check box: the box covers 4 to 17 and the text
      // starts at 22.
      CRect text(col.left + 6 + (c == 0 && boxes ? 16 : 0), y, col.right - 6, y + h);
      if (c == 0 && small_images_) {
        const Row& row = rows_[std::size_t(i)];
        const CSize size = small_images_->GetImageSize();
        if (row.image >= 0 && row.image < small_images_->GetImageCount())
          small_images_->Draw(&dc, row.image, CPoint(text.left - 4, y + (h - size.cy) / 2), ILD_TRANSPARENT);
        // Done for rows without a valid image as well, so the texts of the first column stay
        // aligned.
        text.left += size.cx;
      }
      // The first column is always left-aligned; the others follow their format.
      HDITEM format;
      format.mask = HDI_FORMAT;
      header_.GetItem(c, &format);
      const UINT align = c == 0 ? DT_LEFT : (format.fmt & 0x3) == HDF_RIGHT ? DT_RIGHT : (format.fmt & 0x3) == HDF_CENTER ? DT_CENTER : DT_LEFT;
      dc.DrawText(GetItemText(i, c), &text, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      if (ex_style_ & LVS_EX_GRIDLINES) dc.FillSolidRect(CRect(col.right - 1, y, col.right, y + h), GetSysColor(COLOR_BTNFACE));
    }
  }
  dc.SelectObject(old);
}

}  // namespace vx::ui
