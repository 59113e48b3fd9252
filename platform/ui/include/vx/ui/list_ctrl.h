// The report list control (class "SysListView32" in report view) and its header control
// ("SysHeader32"): columns with a text, a width and format flags; header items with an image
// from the header's image list, left or right of the text; rows of texts with an item
// parameter. A click on a header item reports LVN_COLUMNCLICK to the list's owner (WM_NOTIFY,
// unless ReflectNotify takes it). Without LVS_SINGLESEL several rows may be selected: a click
// selects its row alone, with Ctrl it toggles the row, with Shift it selects the rows from the
// last clicked one; each change of a row's selection reports LVN_ITEMCHANGED. A click and a
// double click on the rows report NM_CLICK and NM_DBLCLK with the row hit (-1 below the last).
// With LVS_EX_CHECKBOXES each row has a check box left of its first text; a click on the box, or
// SetCheck, changes it and reports LVN_ITEMCHANGED with the state image (1 off, 2 on) in
// LVIS_STATEIMAGEMASK of the old and new state. With a small image list each row shows its
// image (0 unless given) left of its first text; texts of the columns after the first are
// aligned as their column's format says.
#pragma once

#include <QScrollBar>
#include <functional>
#include <string>
#include <vector>

#include "vx/ui/image_list.h"
#include "vx/ui/wnd.h"

namespace vx::ui {

enum : UINT {
  LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8,
  LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2,
  HDI_WIDTH = 0x1, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_LPARAM = 0x8, HDI_IMAGE = 0x20,
  HDF_LEFT = 0x0, HDF_RIGHT = 0x1, HDF_CENTER = 0x2, HDF_STRING = 0x4000, HDF_BITMAP = 0x2000,
  HDF_IMAGE = 0x0800, HDF_BITMAP_ON_RIGHT = 0x1000,
  HDM_GETBITMAPMARGIN = 0x1215, HDM_SETBITMAPMARGIN = 0x1214,
  LVN_COLUMNCLICK = UINT(-108), LVN_ITEMCHANGED = UINT(-101),
  LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIF_STATE = 0x8, LVNI_ALL = 0x0, LVNI_SELECTED = 0x2,
  LVS_EX_GRIDLINES = 0x1, LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20,
  LVIS_STATEIMAGEMASK = 0xF000, LVSIL_NORMAL = 0, LVSIL_SMALL = 1,
};
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }

// The common controls version the program found at start (major in the high word): 6.0 here.
u32 GetCommonControlsVersion();
void SetCommonControlsVersion(u32 version);  // tests
constexpr u32 ComCtlVersion(int major, int minor) { return (u32(major) << 16) | u32(minor); }

struct HDITEM {
  UINT mask = 0;
  int cxy = 0;
  std::u16string text;
  UINT fmt = 0;
  LPARAM lParam = 0;
  int iImage = 0;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0, uOldState = 0, uChanged = 0;
  CPoint ptAction;
  LPARAM lParam = 0;
};

// A list's column as a dialog inserts it: its heading, its width in pixels and its format.
struct ListColumn {
  std::u16string heading;
  int width = 80;
  UINT format = LVCFMT_LEFT;
};
// The columns of a dialog template's list control in the current language. The program
// registers them beside its templates and inserts them from the same table, so the text-fit
// walk measures each heading in the column the list gives it.
using ListColumns = std::function<std::vector<ListColumn>()>;
struct RegisteredList {
  int template_id = 0, control_id = 0;
  ListColumns columns;
};
void RegisterListColumns(int template_id, int control_id, ListColumns columns);
// Every list registered so far, by template and control id.
std::vector<RegisteredList> RegisteredListColumns();
// The pixels a header item's text may take: its width less the margin each side.
int HeaderTextRoom(int width);

class CHeaderCtrl : public Window<QWidget> {
 public:
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  int GetItemCount() const { return int(items_.size()); }
  int InsertItem(int index, const HDITEM& item);
  BOOL GetItem(int index, HDITEM* item) const;
  BOOL SetItem(int index, const HDITEM& item);
  BOOL GetItemRect(int index, CRect* rect) const;
  CImageList* SetImageList(CImageList* list);
  CImageList* GetImageList() const { return images_; }
  int GetBitmapMargin() const { return margin_; }
  int SetBitmapMargin(int margin);
  // The item at a client point, -1 for none.
  int HitTest(CPoint point) const;
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  std::vector<HDITEM> items_;
  CImageList* images_ = nullptr;
  int margin_ = 6;  // 3 x SM_CXEDGE, as HeaderTextRoom counts
};

class CListCtrl : public Window<QWidget> {
 public:
  CListCtrl();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;
  CHeaderCtrl* GetHeaderCtrl() { return &header_; }

  int InsertColumn(int index, const std::u16string& heading, UINT format = LVCFMT_LEFT, int width = 80);
  // The list's first columns take these headings and widths; those it lacks are inserted.
  void SetColumns(const std::vector<ListColumn>& columns);
  BOOL SetColumn(int index, const std::u16string& heading, int width);
  int GetColumnCount() const { return header_.GetItemCount(); }
  int InsertItem(int index, const std::u16string& text, int image = 0);
  // The rows' images (LVSIL_SMALL; the list does not own it); the one set before.
  CImageList* SetImageList(CImageList* list, int which);
  CImageList* GetImageList(int which) const { return which == LVSIL_SMALL ? small_images_ : nullptr; }
  BOOL SetItemText(int item, int sub_item, const std::u16string& text);
  std::u16string GetItemText(int item, int sub_item) const;
  BOOL SetItemData(int item, LPARAM data);
  LPARAM GetItemData(int item) const;
  int GetItemCount() const { return int(rows_.size()); }
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  // The first selected row, -1 for none.
  int GetSelectedItem() const { return GetNextItem(-1, LVNI_SELECTED); }
  // Selects the row alone (-1: none) and reports LVN_ITEMCHANGED for each row whose
  // selection changed.
  BOOL SelectItem(int item);
  int GetSelectedCount() const { return selected_count_; }
  // The next row after start (-1: from the first) with the flags (LVNI_SELECTED), -1 for none.
  int GetNextItem(int start, UINT flags) const;
  // LVIS_SELECTED of a row, or of every row for item -1.
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;
  // A row's check box (LVS_EX_CHECKBOXES): FALSE for a row outside the list.
  BOOL GetCheck(int item) const;
  BOOL SetCheck(int item, BOOL check = TRUE);
  // The check box of a row in client coordinates (empty without LVS_EX_CHECKBOXES).
  CRect CheckBoxRect(int item) const;
  u32 GetExtendedStyle() const { return ex_style_; }
  u32 SetExtendedStyle(u32 style) { const u32 old = ex_style_; ex_style_ = style; update(); return old; }
  int GetTopIndex() const { return top_; }
  int RowHeight() const;
  // Rows shown whole below the header.
  int GetCountPerPage() const;
  // The vertical bar, shown while the rows do not fit (WM_VSCROLL scrolls by rows too).
  const QScrollBar* VerticalBar() const { return bar_; }
  // The horizontal bar, shown while the columns are wider than the list; its value is how far
  // the columns and the header are moved left.
  const QScrollBar* HorizontalBar() const { return hbar_; }
  // The columns' width together.
  int ColumnsWidth() const;

  void OnPaint(CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;

 protected:
  // A notification of this control for its owner; TRUE keeps it from the parent.
  virtual BOOL ReflectNotify(NMHDR* header, LRESULT* result) { return FALSE; }
  LRESULT Notify(NMLISTVIEW* nm, UINT code);
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  friend class CHeaderCtrl;
  void LayoutHeader();
  void UpdateScroll();
  void ScrollTo(int top);
  void ScrollLeftTo(int left);
  // Sets one row's selection, reporting a change.
  void MarkSelected(int item, bool on);
  // Sets one row's check, reporting a change.
  void MarkChecked(int item, bool on);
  struct Row {
    std::vector<std::u16string> texts;
    LPARAM data = 0;
    bool selected = false;
    bool checked = false;
    int image = 0;
  };
  CHeaderCtrl header_;
  CImageList* small_images_ = nullptr;
  std::vector<Row> rows_;
  int top_ = 0;
  int anchor_ = -1;  // the row a Shift click extends from
  int selected_count_ = 0;
  u32 ex_style_ = 0;
  QScrollBar* bar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  int left_ = 0;  // pixels the columns are scrolled left
  bool syncing_ = false;
};

}  // namespace vx::ui
