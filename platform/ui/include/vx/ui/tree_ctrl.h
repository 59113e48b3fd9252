// The tree control (class "SysTreeView32"): items with a text, two images, a state (selection,
// drop highlight, expansion, state image in bits 12..15) and an item parameter that belongs to
// the host. The items live in a TreeItems model that code can drive without a window; CTreeCtrl
// lays them out in lines, draws them, hit-tests them, scrolls by lines through WM_VSCROLL and
// WM_HSCROLL, and reports clicks, selection, expansion and the start of a drag to its owner
// (WM_NOTIFY, unless ReflectNotify takes them).
#pragma once

#include <QScrollBar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vx/ui/image_list.h"
#include "vx/ui/wnd.h"

namespace vx::ui {

using HTREEITEM = std::uintptr_t;  // 0: no item
inline constexpr HTREEITEM TVI_ROOT = HTREEITEM(-0x10000);
inline constexpr HTREEITEM TVI_FIRST = HTREEITEM(-0xFFFF);
inline constexpr HTREEITEM TVI_LAST = HTREEITEM(-0xFFFE);

enum : UINT {
  TVIS_SELECTED = 0x2, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10, TVIS_EXPANDED = 0x20,
  TVIS_STATEIMAGEMASK = 0xF000,
  TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
  TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
  TVHT_ONITEM = 0x46, TVHT_ABOVE = 0x100, TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400,
  TVHT_TOLEFT = 0x800,
  TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3,
  TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
  TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7,
  TVGN_DROPHILITE = 0x8, TVGN_CARET = 0x9, TVGN_LASTVISIBLE = 0xA,
  TVSIL_NORMAL = 0, TVSIL_STATE = 2,
  TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_SHOWSELALWAYS = 0x20,
};
constexpr UINT INDEXTOSTATEIMAGEMASK(int i) { return UINT(i) << 12; }

// Scroll bars and their messages.
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : UINT { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
              SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7,
              SB_ENDSCROLL = 8, SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2,
              SB_PAGERIGHT = 3, SB_LEFT = 6, SB_RIGHT = 7 };
inline constexpr u32 SBS_HORZ = 0x0, SBS_VERT = 0x1;
enum : UINT { ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3 };

// Notifications.
enum : UINT {
  TVN_SELCHANGED = UINT(-451), TVN_ITEMEXPANDING = UINT(-454), TVN_ITEMEXPANDED = UINT(-455),
  TVN_BEGINDRAG = UINT(-456),
};

struct TVITEM {
  UINT mask = 0;
  HTREEITEM hItem = 0;
  UINT state = 0, stateMask = 0;
  int iImage = 0, iSelectedImage = 0;
  LPARAM lParam = 0;
};
struct NMTREEVIEW {
  NMHDR hdr;
  UINT action = 0;  // TVE_ code of an expansion
  TVITEM itemOld, itemNew;
  CPoint ptDrag;  // client coordinates
};

// The items of a tree, without a window.
class TreeItems {
 public:
  // parent: TVI_ROOT (or 0) for a root item; after: TVI_FIRST, TVI_LAST or a child of the
  // parent (another item inserts last). 0 when the parent does not exist.
  HTREEITEM Insert(const std::u16string& text, int image, int selected_image, HTREEITEM parent,
                   HTREEITEM after);
  // Removes the item with its branch; TVI_ROOT removes everything.
  bool Delete(HTREEITEM item);
  bool Exists(HTREEITEM item) const { return nodes_.count(item) != 0; }
  int Count() const { return int(nodes_.size()); }

  HTREEITEM Parent(HTREEITEM item) const;
  // The first child; of TVI_ROOT or 0: the first root item.
  HTREEITEM Child(HTREEITEM item) const;
  HTREEITEM Next(HTREEITEM item) const;
  HTREEITEM Previous(HTREEITEM item) const;
  const std::vector<HTREEITEM>& Children(HTREEITEM item) const;
  int Depth(HTREEITEM item) const;
  // Whether item is in the branch of (or is) top.
  bool InBranch(HTREEITEM item, HTREEITEM top) const;

  UINT State(HTREEITEM item, UINT mask = 0xFFFFFFFF) const;
  void SetState(HTREEITEM item, UINT state, UINT mask);
  int StateImage(HTREEITEM item) const { return int((State(item) & TVIS_STATEIMAGEMASK) >> 12); }
  bool Expanded(HTREEITEM item) const { return (State(item) & TVIS_EXPANDED) != 0; }
  std::u16string Text(HTREEITEM item) const;
  void SetText(HTREEITEM item, const std::u16string& text);
  void Images(HTREEITEM item, int* image, int* selected_image) const;
  void SetImages(HTREEITEM item, int image, int selected_image);
  LPARAM Data(HTREEITEM item) const;
  void SetData(HTREEITEM item, LPARAM data);

  // The items whose ancestors are all expanded, in display order.
  std::vector<HTREEITEM> VisibleItems() const;

 private:
  struct Node {
    std::u16string text;
    int image = 0, selected_image = 0;
    UINT state = 0;
    LPARAM data = 0;
    HTREEITEM parent = 0;
    std::vector<HTREEITEM> children;
  };
  std::vector<HTREEITEM>& SiblingsOf(HTREEITEM parent);
  void Collect(const std::vector<HTREEITEM>& level, std::vector<HTREEITEM>* out) const;
  std::map<HTREEITEM, Node> nodes_;
  std::vector<HTREEITEM> roots_;
  HTREEITEM next_ = 0x10001;
};

// The own scroll bars of a control and the layer's flat-scroll-bar calls that switch them off.
BOOL InitializeFlatSB(CWnd* window);
BOOL FlatSB_EnableScrollBar(CWnd* window, int bar, UINT arrows);
BOOL FlatSB_ShowScrollBar(CWnd* window, int bar, BOOL show);

class CTreeCtrl : public Window<QWidget> {
 public:
  CTreeCtrl();
  ~CTreeCtrl() override;
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  // Notifications go to the parent the tree was created with, also after it was moved into
  // another window (as the window system's controls keep their notification window).
  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;

  TreeItems& Items() { return items_; }
  const TreeItems& Items() const { return items_; }

  HTREEITEM InsertItem(const std::u16string& text, int image, int selected_image,
                       HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const std::u16string& text, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST) {
    return InsertItem(text, 0, 0, parent, after);
  }
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  UINT GetCount() const { return UINT(items_.Count()); }

  std::u16string GetItemText(HTREEITEM item) const { return items_.Text(item); }
  BOOL SetItemText(HTREEITEM item, const std::u16string& text);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selected_image) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selected_image);
  LPARAM GetItemData(HTREEITEM item) const { return items_.Data(item); }
  BOOL SetItemData(HTREEITEM item, LPARAM data);
  UINT GetItemState(HTREEITEM item, UINT mask) const { return items_.State(item, mask); }
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  BOOL GetItem(TVITEM* item) const;

  HTREEITEM GetRootItem() const { return items_.Child(TVI_ROOT); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return items_.Parent(item); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return items_.Child(item); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return items_.Next(item); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return items_.Previous(item); }
  BOOL ItemHasChildren(HTREEITEM item) const { return items_.Child(item) != 0; }
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  HTREEITEM GetSelectedItem() const { return caret_; }
  HTREEITEM GetDropHilightItem() const { return drop_; }
  HTREEITEM GetFirstVisibleItem() const;
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
  HTREEITEM GetPrevVisibleItem(HTREEITEM item) const;
  // The last item shown whole in the client area, 0 for none.
  HTREEITEM GetLastFullyVisibleItem() const;
  UINT GetVisibleCount() const;  // lines that fit whole

  BOOL SelectItem(HTREEITEM item);  // the caret; TVN_SELCHANGED when it changes
  BOOL SelectDropTarget(HTREEITEM item);
  BOOL SelectSetFirstVisible(HTREEITEM item);
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item);

  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  BOOL GetItemRect(HTREEITEM item, CRect* rect, BOOL text_only) const;
  int GetItemHeight() const;
  int SetItemHeight(int height);
  int GetIndent() const { return indent_; }

  CImageList* SetImageList(CImageList* list, int which);
  CImageList* GetImageList(int which) const;
  // The item's icon and text on white, owned by the caller; null for no item.
  std::unique_ptr<CImageList> CreateDragImage(HTREEITEM item);

  // Scrolling: the vertical position is the index of the first visible line, the horizontal
  // one in pixels; the limit is the largest position that still fills the window.
  int GetScrollPos(int bar) const;
  int GetScrollLimit(int bar) const;
  // The own scroll bars (shown as the window system's would, while not switched off).
  void ShowOwnScrollBar(int bar, bool show);

  // Draws background and items into the DC (the client area), as a paint does.
  void DrawTree(CDC& dc, bool erase);

 protected:
  // A notification of this control for its owner; TRUE keeps it from the parent.
  virtual BOOL ReflectNotify(NMHDR* header, LRESULT* result) { return FALSE; }
  LRESULT Notify(NMTREEVIEW* nm, UINT code);
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  struct Line {
    HTREEITEM item;
    int depth;
  };
  QFont TreeFont() const;
  std::vector<Line> Lines() const;
  int LineOf(HTREEITEM item) const;
  int ItemLeft(int depth) const;
  int ContentWidth() const;
  CRect ViewRect() const;  // the client area less the own bars
  void UpdateScroll();
  void Scroll(int bar, UINT code, int pos);
  void DefaultLButtonDown(UINT flags, CPoint point);
  void DrawLines(CDC& dc, HTREEITEM item, int depth, int y, int h);
  void DefaultKey(UINT key);
  void ItemChanged();
  TreeItems items_;
  HTREEITEM caret_ = 0, drop_ = 0;
  int top_ = 0, hpos_ = 0;
  int item_height_ = 0;  // 0: from the font and images
  int indent_ = 19;
  CImageList* normal_ = nullptr;
  CImageList* state_ = nullptr;
  // The press that may start a drag: the item and point, until the pointer moves away.
  HTREEITEM press_item_ = 0;
  CPoint press_point_;
  bool drag_armed_ = false, drag_started_ = false;
  bool own_bar_off_[2] = {false, false};
  QScrollBar* own_bars_[2] = {nullptr, nullptr};
  bool syncing_ = false;
  HWND notify_ = 0;
};

// A scroll bar control (class "ScrollBar"): its actions send WM_HSCROLL or WM_VSCROLL (code in
// the low word, position in the high word, lParam the bar's handle) to the parent.
class CScrollBar : public Window<QScrollBar> {
 public:
  CScrollBar();
  BOOL Create(u32 style, const CRect& rect, CWnd* parent, int id);
  void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE);
  void GetScrollRange(int* minimum, int* maximum) const;
  int SetScrollPos(int pos, BOOL redraw = TRUE);
  int GetScrollPos() const { return value(); }
  // Paints of the bar so far (tests read it).
  int PaintCount() const { return paints_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void Action(int action);
  int paints_ = 0;
  bool setting_ = false;
};

}  // namespace vx::ui
