/*
 * Implements a tree view on Qt widgets that speaks the Win32 tree control's vocabulary of handles,
 * state bits and WM_NOTIFY codes, plus a scroll bar control that reports to its parent the same
 * way. TreeItems holds the data: nodes looked up by handle, with child order kept in a vector per
 * level. CTreeCtrl flattens the expanded part of that data into lines, and scrolling, hit testing
 * and drawing work from line numbers and the shared offsets top_ and hpos_. Messages enter through
 * ClassProc, change items or offsets, and leave as notifications through Notify. Changes that can
 * alter the line count or a row's width must be followed by UpdateScroll, or the offsets and bars
 * no longer match the content.
 */
#include "vx/ui/tree_ctrl.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {

// ---- the items --------------------------------------------------------------------------------

namespace {
// Gives Children something to return by reference for an unknown handle; the static outlives the
// call.
const std::vector<HTREEITEM>& NoItems() {
  static const std::vector<HTREEITEM> none;
  return none;
}
// Both 0 and TVI_ROOT name the top level, but nodes store only 0 as their parent, so walks up the
// tree can stop at 0.
bool IsRoot(HTREEITEM parent) { return parent == 0 || parent == TVI_ROOT; }
}  // namespace

// The parent must exist or be a root value, because at() throws for an unknown handle. Insert
// checks this first, and Delete passes a parent taken from a live node.
std::vector<HTREEITEM>& TreeItems::SiblingsOf(HTREEITEM parent) {
  return IsRoot(parent) ? roots_ : nodes_.at(parent).children;
}

HTREEITEM TreeItems::Insert(const std::u16string& text, int image, int selected_image,
                            HTREEITEM parent, HTREEITEM after) {
  if (!IsRoot(parent) && !Exists(parent)) return 0;
  // Handles count upwards and are not reused after a delete, so a stale handle fails Exists
  // instead of naming a newer item.
  const HTREEITEM item = next_++;
  Node node;
  node.text = text;
  node.image = image;
  node.selected_image = selected_image;
  node.parent = IsRoot(parent) ? 0 : parent;
  nodes_.emplace(item, std::move(node));
  std::vector<HTREEITEM>& level = SiblingsOf(parent);
  if (after == TVI_FIRST) {
    level.insert(level.begin(), item);
  } else {
    // An unknown predecessor, TVI_LAST included, is not found in the level and means append. With
    // a level of 1, 2 and after = 1, new item 3 gives 1, 3, 2.
    const auto it = std::find(level.begin(), level.end(), after);
    level.insert(it == level.end() ? level.end() : it + 1, item);
  }
  return item;
}

// Removes the item and its whole branch, children first. TVI_ROOT empties the tree and succeeds
// even if it was already empty; an unknown handle returns false.
bool TreeItems::Delete(HTREEITEM item) {
  if (item == TVI_ROOT) {
    nodes_.clear();
    roots_.clear();
    return true;
  }
  const auto found = nodes_.find(item);
  if (found == nodes_.end()) return false;
  // Copied because each recursive Delete erases the child from this node's own vector, which would
  // invalidate the loop over it.
  const std::vector<HTREEITEM> children = found->second.children;
  for (HTREEITEM child : children) Delete(child);
  std::vector<HTREEITEM>& level = SiblingsOf(found->second.parent);
  level.erase(std::remove(level.begin(), level.end(), item), level.end());
  nodes_.erase(item);
  return true;
}

HTREEITEM TreeItems::Parent(HTREEITEM item) const {
  const auto it = nodes_.find(item);
  return it == nodes_.end() ? 0 : it->second.parent;
}

// The reference points into the live tree, so don't hold it across an Insert or Delete.
const std::vector<HTREEITEM>& TreeItems::Children(HTREEITEM item) const {
  if (IsRoot(item)) return roots_;
  const auto it = nodes_.find(item);
  return it == nodes_.end() ? NoItems() : it->second.children;
}

HTREEITEM TreeItems::Child(HTREEITEM item) const {
  const auto& level = Children(item);
  return level.empty() ? 0 : level.front();
}

// Siblings are found by a linear search of the parent's level. A root item has parent 0, which
// Children maps to the root level, so roots need no special case.
HTREEITEM TreeItems::Next(HTREEITEM item) const {
  if (!Exists(item)) return 0;
  const auto& level = Children(Parent(item));
  const auto it = std::find(level.begin(), level.end(), item);
  return it == level.end() || it + 1 == level.end() ? 0 : *(it + 1);
}

HTREEITEM TreeItems::Previous(HTREEITEM item) const {
  if (!Exists(item)) return 0;
  const auto& level = Children(Parent(item));
  const auto it = std::find(level.begin(), level.end(), item);
  return it == level.end() || it == level.begin() ? 0 : *(it - 1);
}

// Counts ancestors: a root item has depth 0, its child 1.
int TreeItems::Depth(HTREEITEM item) const {
  int depth = 0;
  for (HTREEITEM p = Parent(item); p; p = Parent(p)) ++depth;
  return depth;
}

// The item counts as part of its own branch. Callers that want only descendants must exclude
// equality themselves, as CTreeCtrl::Expand does.
bool TreeItems::InBranch(HTREEITEM item, HTREEITEM top) const {
  for (HTREEITEM i = item; i; i = Parent(i))
    if (i == top) return true;
  return false;
}

UINT TreeItems::State(HTREEITEM item, UINT mask) const {
  const auto it = nodes_.find(item);
  return it == nodes_.end() ? 0 : it->second.state & mask;
}

// Changes only the bits in mask. Old state 0110 with state 0001 and mask 0011 keeps 0100 from the
// old value, adds 0001 and gives 0101.
void TreeItems::SetState(HTREEITEM item, UINT state, UINT mask) {
  const auto it = nodes_.find(item);
  if (it != nodes_.end()) it->second.state = (it->second.state & ~mask) | (state & mask);
}

std::u16string TreeItems::Text(HTREEITEM item) const {
  const auto it = nodes_.find(item);
  return it == nodes_.end() ? std::u16string() : it->second.text;
}

void TreeItems::SetText(HTREEITEM item, const std::u16string& text) {
  if (const auto it = nodes_.find(item); it != nodes_.end()) it->second.text = text;
}

// Either output pointer may be null; an unknown item yields index 0 for both.
void TreeItems::Images(HTREEITEM item, int* image, int* selected_image) const {
  const auto it = nodes_.find(item);
  if (image) *image = it == nodes_.end() ? 0 : it->second.image;
  if (selected_image) *selected_image = it == nodes_.end() ? 0 : it->second.selected_image;
}

void TreeItems::SetImages(HTREEITEM item, int image, int selected_image) {
  if (const auto it = nodes_.find(item); it != nodes_.end())
    it->second.image = image, it->second.selected_image = selected_image;
}

LPARAM TreeItems::Data(HTREEITEM item) const {
  const auto it = nodes_.find(item);
  return it == nodes_.end() ? 0 : it->second.data;
}

void TreeItems::SetData(HTREEITEM item, LPARAM data) {
  if (const auto it = nodes_.find(item); it != nodes_.end()) it->second.data = data;
}

// Walks depth first, parent before children, which is the top to bottom order on screen. A
// collapsed node hides its branch, but expanded bits further down are kept and take effect again
// when it reopens.
void TreeItems::Collect(const std::vector<HTREEITEM>& level, std::vector<HTREEITEM>* out) const {
  for (HTREEITEM item : level) {
    out->push_back(item);
    const Node& node = nodes_.at(item);
    if (node.state & TVIS_EXPANDED) Collect(node.children, out);
  }
}

// Visible here means that all ancestors are expanded, whether or not the row is scrolled into the
// window.
std::vector<HTREEITEM> TreeItems::VisibleItems() const {
  std::vector<HTREEITEM> out;
  Collect(roots_, &out);
  return out;
}

// ---- own scroll bars ------------------------------------------------------------------------

BOOL InitializeFlatSB(CWnd* window) { return window != nullptr; }

// Does nothing beyond the null check: the bar and arrow arguments are ignored.
BOOL FlatSB_EnableScrollBar(CWnd* window, int, UINT) { return window != nullptr; }

// Acts only on a CTreeCtrl; for another window it reports success without changing anything.
// SB_BOTH passes through both branches.
BOOL FlatSB_ShowScrollBar(CWnd* window, int bar, BOOL show) {
  auto* tree = dynamic_cast<CTreeCtrl*>(window);
  if (!window) return FALSE;
  if (tree) {
    if (bar == SB_VERT || bar == SB_BOTH) tree->ShowOwnScrollBar(SB_VERT, show);
    if (bar == SB_HORZ || bar == SB_BOTH) tree->ShowOwnScrollBar(SB_HORZ, show);
  }
  return TRUE;
}

// ---- the tree control -----------------------------------------------------------------------

QFont CTreeCtrl::TreeFont() const { return GetFont() ? GetFont()->ToQFont() : DefaultGuiFont(); }

CTreeCtrl::CTreeCtrl() { setFocusPolicy(Qt::StrongFocus); }

CTreeCtrl::~CTreeCtrl() = default;

BOOL CTreeCtrl::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  // Packs the arguments into a DialogItem so that direct creation runs through the same
  // CreateDlgItem, which also sets notify_.
  DialogItem item{id, u"SysTreeView32", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

BOOL CTreeCtrl::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  if (!Window<QWidget>::CreateDlgItem(item, rect, parent)) return FALSE;
  // Remembers the creating parent as the receiver for Notify, as a handle rather than a pointer so
  // that it is looked up again at each use.
  notify_ = parent ? parent->GetSafeHwnd() : 0;
  return TRUE;
}

HTREEITEM CTreeCtrl::InsertItem(const std::u16string& text, int image, int selected_image,
                                HTREEITEM parent, HTREEITEM after) {
  const HTREEITEM item = items_.Insert(text, image, selected_image, parent, after);
  if (item) ItemChanged();
  return item;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  // Read before the delete, since Parent gives 0 once the item is gone.
  const HTREEITEM parent = items_.Parent(item);
  if (!items_.Delete(item)) return FALSE;
  // Tested by existence rather than by comparing with item, because the caret, drop target or
  // pressed item may have been a descendant, or the whole tree may have been cleared. The caret
  // becomes empty without a TVN_SELCHANGED and no neighbour is selected.
  if (!items_.Exists(caret_)) caret_ = 0;
  if (!items_.Exists(drop_)) drop_ = 0;
  if (!items_.Exists(press_item_)) press_item_ = 0, drag_armed_ = false;
  // A parent that lost its last child drops its expanded bit; otherwise a child inserted later
  // would show at once under a node nobody opened.
  if (parent && !items_.Child(parent)) items_.SetState(parent, 0, TVIS_EXPANDED);
  ItemChanged();
  return TRUE;
}

// For changes that may affect the number of rows or their width. UpdateScroll runs first so that
// the repaint uses clamped offsets.
void CTreeCtrl::ItemChanged() {
  UpdateScroll();
  update();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const std::u16string& text) {
  if (!items_.Exists(item)) return FALSE;
  items_.SetText(item, text);
  ItemChanged();
  return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selected_image) const {
  if (!items_.Exists(item)) return FALSE;
  items_.Images(item, &image, &selected_image);
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selected_image) {
  if (!items_.Exists(item)) return FALSE;
  items_.SetImages(item, image, selected_image);
  // A repaint is enough: the icon column's width comes from the image list, not from the index, so
  // no row changes size.
  update();
  return TRUE;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, LPARAM data) {
  if (!items_.Exists(item)) return FALSE;
  items_.SetData(item, data);
  return TRUE;
}

// Writes state bits directly: no notification is sent, nothing scrolls into view, and
// TVIS_EXPANDED is accepted without the child check that Expand makes.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  if (!items_.Exists(item)) return FALSE;
  if (mask & TVIS_EXPANDED) {
    items_.SetState(item, state, TVIS_EXPANDED);
    mask &= ~UINT(TVIS_EXPANDED);
  }
  // drop_ and caret_ mirror these state bits. Clearing a bit empties the mirror only if this item
  // holds it, so clearing it on another item leaves the current target or caret alone.
  if (mask & TVIS_DROPHILITED) drop_ = (state & TVIS_DROPHILITED) ? item : (drop_ == item ? 0 : drop_);
  if (mask & TVIS_SELECTED) caret_ = (state & TVIS_SELECTED) ? item : (caret_ == item ? 0 : caret_);
  items_.SetState(item, state, mask);
  ItemChanged();
  return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEM* item) const {
  if (!item || !items_.Exists(item->hItem)) return FALSE;
  // A stateMask of 0 is taken as a request for all state bits.
  item->state = items_.State(item->hItem, item->stateMask ? item->stateMask : 0xFFFFFFFF);
  items_.Images(item->hItem, &item->iImage, &item->iSelectedImage);
  item->lParam = items_.Data(item->hItem);
  return TRUE;
}

// Codes that move relative to an item use the handle; root, caret, drop target, first and last
// visible ignore it. Unknown codes and missing neighbours give 0.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return items_.Next(item);
    case TVGN_PREVIOUS: return items_.Previous(item);
    case TVGN_PARENT: return items_.Parent(item);
    case TVGN_CHILD: return items_.Child(item);
    case TVGN_FIRSTVISIBLE: return GetFirstVisibleItem();
    case TVGN_NEXTVISIBLE: return GetNextVisibleItem(item);
    case TVGN_PREVIOUSVISIBLE: return GetPrevVisibleItem(item);
    case TVGN_DROPHILITE: return drop_;
    case TVGN_CARET: return caret_;
    case TVGN_LASTVISIBLE: {
      const auto lines = Lines();
      return lines.empty() ? 0 : lines.back().item;
    }
    default: return 0;
  }
}

// Rebuilt from the tree on each call, so a line index holds only until the next insert, delete,
// expand or collapse. Inside loops, keep the result in a local rather than calling this again.
std::vector<CTreeCtrl::Line> CTreeCtrl::Lines() const {
  std::vector<Line> out;
  for (HTREEITEM item : items_.VisibleItems()) out.push_back({item, items_.Depth(item)});
  return out;
}

// Gives -1 for an unknown item and also for one hidden inside a collapsed branch.
int CTreeCtrl::LineOf(HTREEITEM item) const {
  const auto lines = Lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].item == item) return int(i);
  return -1;
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
  const auto lines = Lines();
  return top_ >= 0 && top_ < int(lines.size()) ? lines[std::size_t(top_)].item : 0;
}

HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM item) const {
  const auto lines = Lines();
  const int i = LineOf(item);
  return i >= 0 && i + 1 < int(lines.size()) ? lines[std::size_t(i + 1)].item : 0;
}

HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM item) const {
  const auto lines = Lines();
  const int i = LineOf(item);
  return i > 0 ? lines[std::size_t(i - 1)].item : 0;
}

HTREEITEM CTreeCtrl::GetLastFullyVisibleItem() const {
  const auto lines = Lines();
  const int last = std::min(int(lines.size()), top_ + int(GetVisibleCount())) - 1;
  return last >= top_ && last >= 0 ? lines[std::size_t(last)].item : 0;
}

// Counts whole rows only, because the division drops a partly shown one: a 100 px view with 16 px
// rows gives 6. DrawTree adds one to cover the remainder.
UINT CTreeCtrl::GetVisibleCount() const {
  return UINT(std::max(0, ViewRect().Height() / GetItemHeight()));
}

// An explicit height wins. Otherwise the row fits the font and the taller of the image lists, with
// 16 as the floor, so the result is positive and can be used as a divisor.
int CTreeCtrl::GetItemHeight() const {
  if (item_height_ > 0) return item_height_;
  int h = QFontMetrics(TreeFont()).height() + 3;
  if (normal_) h = std::max(h, normal_->GetImageSize().cy);
  if (state_) h = std::max(h, state_->GetImageSize().cy);
  return std::max(h, 16);
}

int CTreeCtrl::SetItemHeight(int height) {
  const int old = GetItemHeight();
  // Zero or a negative height returns to the computed one.
  item_height_ = height > 0 ? height : 0;
  ItemChanged();
  return old;
}

// Left edge of an item's content, after its button column, in scrolled client coordinates. With
// TVS_LINESATROOT roots get a column too: depth 2, an indent of 19 and hpos_ 0 give 3 * 19 + 2 =
// 59.
int CTreeCtrl::ItemLeft(int depth) const {
  const int level = depth + ((GetStyle() & TVS_LINESATROOT) ? 1 : 0);
  return level * indent_ + 2 - hpos_;
}

// The control stores the bare pointer and does not delete it, so the list must outlive its use
// here. The previous list goes back to the caller.
CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  CImageList*& slot = which == TVSIL_STATE ? state_ : normal_;
  CImageList* old = std::exchange(slot, list);
  ItemChanged();
  return old;
}

CImageList* CTreeCtrl::GetImageList(int which) const { return which == TVSIL_STATE ? state_ : normal_; }

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, CRect* rect, BOOL text_only) const {
  const int line = LineOf(item);
  if (!rect || line < 0) return FALSE;
  const CRect view = ViewRect();
  const int h = GetItemHeight();
  const int y = (line - top_) * h;
  if (!text_only) {
    *rect = CRect(view.left, y, view.right, y + h);
    return TRUE;
  }
  // Steps past the state icon and the normal icon in the order DrawTree paints them. HitTest and
  // ContentWidth use the same sums, so a change to this layout must be made in all four.
  int x = ItemLeft(items_.Depth(item));
  if (state_ && items_.StateImage(item) > 0) x += state_->GetImageSize().cx;
  if (normal_) x += normal_->GetImageSize().cx + 1;
  const int width = QFontMetrics(TreeFont()).horizontalAdvance(ToQString(items_.Text(item))) + 4;
  *rect = CRect(x, y, x + width, y + h);
  return TRUE;
}

// One pass over the lines (GetItemRect per item would look each line up again).
int CTreeCtrl::ContentWidth() const {
  const QFontMetrics fm(TreeFont());
  const int icon_w = normal_ ? normal_->GetImageSize().cx + 1 : 0;
  const int state_w = state_ ? state_->GetImageSize().cx : 0;
  int width = 0;
  for (const Line& line : Lines()) {
    const int x = ItemLeft(line.depth) + (state_w && items_.StateImage(line.item) > 0 ? state_w : 0) + icon_w;
    // Adding hpos_ cancels the one subtracted in ItemLeft, so the width doesn't depend on the
    // scroll position. A depth 0 row without icons or root lines and with 100 px of text gives 2 +
    // 100 + 4 + 2 = 108 at any offset.
    width = std::max(width, x + fm.horizontalAdvance(ToQString(items_.Text(line.item))) + 4 + hpos_ + 2);
  }
  return width;
}

CRect CTreeCtrl::ViewRect() const {
  CRect r;
  GetClientRect(&r);
  // isVisibleTo asks whether the bar would show along with the tree, so the layout is also right
  // while the tree itself is still hidden.
  if (own_bars_[SB_VERT] && own_bars_[SB_VERT]->isVisibleTo(this))
    r.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (own_bars_[SB_HORZ] && own_bars_[SB_HORZ]->isVisibleTo(this))
    r.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  return r;
}

// The units differ: vertical positions are lines, horizontal ones are pixels.
int CTreeCtrl::GetScrollPos(int bar) const { return bar == SB_VERT ? top_ : hpos_; }

int CTreeCtrl::GetScrollLimit(int bar) const {
  if (bar == SB_VERT) return std::max(0, int(Lines().size()) - int(GetVisibleCount()));
  return std::max(0, ContentWidth() - ViewRect().Width());
}

void CTreeCtrl::ShowOwnScrollBar(int bar, bool show) {
  if (bar != SB_VERT && bar != SB_HORZ) return;
  // Showing merely lifts the suppression; the bar still appears only when the content overflows.
  own_bar_off_[bar] = !show;
  UpdateScroll();
}

// Recomputes which bars are needed, pulls the offsets back into range and copies them to the bars.
// syncing_ stops re-entry, since changing styles, visibility or bar values in here can call back
// into the control.
void CTreeCtrl::UpdateScroll() {
  if (syncing_) return;
  syncing_ = true;
  CRect client;
  GetClientRect(&client);
  // Twice: a shown bar narrows the view the other depends on.
  for (int pass = 0; pass < 2; ++pass) {
    // Say 10 rows of 16 px fill a 160 px view and the text is too wide. The first pass shows only
    // the horizontal bar; if that takes 16 px, 9 rows fit and the second pass turns the vertical
    // bar on.
    const bool vert = int(Lines().size()) > int(GetVisibleCount());
    const bool horz = ContentWidth() > ViewRect().Width();
    // The style bits record the overflow itself, so they are set even where ShowOwnScrollBar has
    // suppressed the bar.
    ModifyStyle(vert ? 0u : u32(WS_VSCROLL), vert ? u32(WS_VSCROLL) : 0u);
    ModifyStyle(horz ? 0u : u32(WS_HSCROLL), horz ? u32(WS_HSCROLL) : 0u);
    for (int bar : {SB_HORZ, SB_VERT}) {
      const bool wanted = (bar == SB_VERT ? vert : horz) && !own_bar_off_[bar];
      if (wanted && !own_bars_[bar]) {
        // Created on first need and then only shown or hidden. The tree is the Qt parent and
        // deletes it.
        own_bars_[bar] = new QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, this);
        QObject::connect(own_bars_[bar], &QScrollBar::valueChanged, this, [this, bar](int v) {
          // Reacts to the user's movement alone; values written by UpdateScroll arrive while
          // syncing_ is set and are ignored.
          if (!syncing_) Scroll(bar, SB_THUMBPOSITION, v);
        });
      }
      if (own_bars_[bar]) own_bars_[bar]->setVisible(wanted);
    }
  }
  // Clamped only after the bars have settled, because the limits depend on the final view size.
  // This also brings the view back after a delete or collapse shortens the content.
  top_ = std::clamp(top_, 0, GetScrollLimit(SB_VERT));
  hpos_ = std::clamp(hpos_, 0, GetScrollLimit(SB_HORZ));
  const int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  const bool v_on = own_bars_[SB_VERT] && own_bars_[SB_VERT]->isVisibleTo(this);
  const bool h_on = own_bars_[SB_HORZ] && own_bars_[SB_HORZ]->isVisibleTo(this);
  if (v_on) {
    // Each bar stops short of the corner when the other one is shown, so they don't overlap.
    own_bars_[SB_VERT]->setGeometry(client.right - sv, 0, sv, client.Height() - (h_on ? sh : 0));
    own_bars_[SB_VERT]->setRange(0, GetScrollLimit(SB_VERT));
    own_bars_[SB_VERT]->setValue(top_);
  }
  if (h_on) {
    own_bars_[SB_HORZ]->setGeometry(0, client.bottom - sh, client.Width() - (v_on ? sv : 0), sh);
    own_bars_[SB_HORZ]->setRange(0, GetScrollLimit(SB_HORZ));
    own_bars_[SB_HORZ]->setValue(hpos_);
  }
  syncing_ = false;
}

// Common path for the bars, wheel, messages and EnsureVisible. pos counts only for the two thumb
// codes, in lines or pixels depending on the bar; other codes step from the current offset, and
// unknown ones, SB_ENDSCROLL included, do nothing.
void CTreeCtrl::Scroll(int bar, UINT code, int pos) {
  const int limit = GetScrollLimit(bar);
  int& value = bar == SB_VERT ? top_ : hpos_;
  const int line = bar == SB_VERT ? 1 : 8;
  const int page = bar == SB_VERT ? std::max(1, int(GetVisibleCount())) : std::max(1, ViewRect().Width());
  int next = value;
  switch (code) {
    case SB_LINEUP: next -= line; break;
    case SB_LINEDOWN: next += line; break;
    case SB_PAGEUP: next -= page; break;
    case SB_PAGEDOWN: next += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = pos; break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = limit; break;
    default: return;
  }
  // Clamping comes before the comparison, so a step past either end changes nothing and causes no
  // repaint.
  next = std::clamp(next, 0, limit);
  if (next == value) return;
  value = next;
  UpdateScroll();
  update();
}

// Moves the caret and reports it with TVN_SELCHANGED; 0 clears the selection. Choosing the current
// caret again succeeds silently and doesn't scroll to it.
BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  if (item && !items_.Exists(item)) return FALSE;
  if (item == caret_) return TRUE;
  NMTREEVIEW nm;
  nm.itemOld.hItem = caret_;
  nm.itemOld.lParam = items_.Data(caret_);
  if (caret_) items_.SetState(caret_, 0, TVIS_SELECTED);
  caret_ = item;
  if (item) {
    items_.SetState(item, TVIS_SELECTED, TVIS_SELECTED);
    EnsureVisible(item);
  }
  update();
  nm.itemNew.hItem = item;
  nm.itemNew.lParam = items_.Data(item);
  // Sent last, when caret, state bits and scrolling are already final, so a handler that queries
  // the tree sees the new selection.
  Notify(&nm, TVN_SELCHANGED);
  return TRUE;
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
  if (item && !items_.Exists(item)) return FALSE;
  if (drop_) items_.SetState(drop_, 0, TVIS_DROPHILITED);
  drop_ = item;
  if (item) items_.SetState(item, TVIS_DROPHILITED, TVIS_DROPHILITED);
  update();
  return TRUE;
}

BOOL CTreeCtrl::SelectSetFirstVisible(HTREEITEM item) {
  const int line = LineOf(item);
  if (line < 0) return FALSE;
  Scroll(SB_VERT, SB_THUMBPOSITION, line);
  return TRUE;
}

// Sends no TVN_ITEMEXPANDING or TVN_ITEMEXPANDED; the mouse handlers do that around the call,
// while the keyboard calls it bare. Expanding an item without children fails, whereas collapsing
// one succeeds.
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (!items_.Exists(item)) return FALSE;
  const bool expanded = items_.Expanded(item);
  bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !expanded);
  if (code == TVE_COLLAPSE || (code == TVE_TOGGLE && expanded)) expand = false;
  if (expand && !items_.Child(item)) return FALSE;
  items_.SetState(item, expand ? UINT(TVIS_EXPANDED) : 0u, TVIS_EXPANDED);
  // A collapse that hides the caret moves it to the collapsed item.
  if (!expand && caret_ && caret_ != item && items_.InBranch(caret_, item)) SelectItem(item);
  ItemChanged();
  return TRUE;
}

// Opens all collapsed ancestors, without expand notifications, then scrolls by the least amount
// that brings the row into view.
BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  if (!items_.Exists(item)) return FALSE;
  bool changed = false;
  for (HTREEITEM p = items_.Parent(item); p; p = items_.Parent(p))
    if (!items_.Expanded(p)) items_.SetState(p, TVIS_EXPANDED, TVIS_EXPANDED), changed = true;
  // Must come before the row count is read: the newly opened rows may bring up a bar that leaves
  // room for fewer.
  if (changed) UpdateScroll();
  const int line = LineOf(item);
  // At least 1, so that in a view lower than one row the item still becomes the top line.
  const int count = std::max(1, int(GetVisibleCount()));
  if (line < top_) Scroll(SB_VERT, SB_THUMBPOSITION, line);
  else if (line >= top_ + count) Scroll(SB_VERT, SB_THUMBPOSITION, line - count + 1);
  update();
  return TRUE;
}

// Names the part of a row under a client point. Points outside the view, including those over the
// control's own bars, set direction flags and return 0, as does the empty space below the last
// line.
HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  UINT f = 0;
  HTREEITEM hit = 0;
  const CRect view = ViewRect();
  if (point.y < view.top) f |= TVHT_ABOVE;
  if (point.y >= view.bottom) f |= TVHT_BELOW;
  if (point.x < view.left) f |= TVHT_TOLEFT;
  if (point.x >= view.right) f |= TVHT_TORIGHT;
  if (!f) {
    const auto lines = Lines();
    const int line = top_ + point.y / GetItemHeight();
    if (line >= int(lines.size())) {
      f = TVHT_NOWHERE;
    } else {
      hit = lines[std::size_t(line)].item;
      int x = ItemLeft(lines[std::size_t(line)].depth);
      CRect label;
      GetItemRect(hit, &label, TRUE);
      const int state_w = state_ && items_.StateImage(hit) > 0 ? state_->GetImageSize().cx : 0;
      const int icon_w = normal_ ? normal_->GetImageSize().cx + 1 : 0;
      // The zones are tested from left to right, so each test only needs its right edge.
      if (point.x < x) {
        // The button's zone is the full indent column beside the item, wider than the box drawn in
        // it. The conditions match those in DrawTree, so a button that isn't drawn can't be hit.
        const bool button = (GetStyle() & TVS_HASBUTTONS) && items_.Child(hit) &&
                            point.x >= x - indent_ && (lines[std::size_t(line)].depth > 0 ||
                                                       (GetStyle() & TVS_LINESATROOT));
        f = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
      } else if (point.x < x + state_w) {
        f = TVHT_ONITEMSTATEICON;
      } else if (point.x < x + state_w + icon_w) {
        f = TVHT_ONITEMICON;
      } else if (point.x < label.right) {
        f = TVHT_ONITEMLABEL;
      } else {
        f = TVHT_ONITEMRIGHT;
      }
    }
  }
  if (flags) *flags = f;
  return (f & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)) ? hit : 0;
}

// Paints the icon and label as one picture in a new image list, which the caller owns. An unknown
// item gives null.
std::unique_ptr<CImageList> CTreeCtrl::CreateDragImage(HTREEITEM item) {
  if (!items_.Exists(item)) return nullptr;
  const QFontMetrics fm(TreeFont());
  const QString text = ToQString(items_.Text(item));
  const int icon_w = normal_ ? normal_->GetImageSize().cx + 1 : 0;
  const int w = icon_w + fm.horizontalAdvance(text) + 4, h = GetItemHeight();
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(ToQColor(GetSysColor(COLOR_WINDOW)));
  {
    // The inner scope ends the painter before the image is handed to the list, so the drawing is
    // complete by then.
    QPainter p(&image);
    if (normal_) {
      int img = 0, sel = 0;
      items_.Images(item, &img, &sel);
      p.drawImage(0, (h - normal_->GetImageSize().cy) / 2, normal_->Image(img));
    }
    p.setFont(TreeFont());
    p.setPen(ToQColor(GetSysColor(COLOR_WINDOWTEXT)));
    p.drawText(QRect(icon_w + 2, 0, w - icon_w - 2, h), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  auto list = std::make_unique<CImageList>();
  list->Create(w, h, ILC_COLOR32, 1, 1);
  list->Add(image, CLR_NONE);
  return list;
}

// Fills in the header, then offers the message to the control itself through ReflectNotify. If
// that declines, it goes to the parent stored at creation, or to the current parent when that
// handle no longer resolves. A nonzero result from TVN_ITEMEXPANDING makes the callers cancel the
// expansion.
LRESULT CTreeCtrl::Notify(NMTREEVIEW* nm, UINT code) {
  nm->hdr = NMHDR{GetSafeHwnd(), std::uintptr_t(GetDlgCtrlID()), code};
  LRESULT result = 0;
  if (ReflectNotify(&nm->hdr, &result)) return result;
  CWnd* owner = FromHandle(notify_);
  if (!owner) owner = GetParent();
  return owner ? owner->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(nm)) : 0;
}

void CTreeCtrl::OnSize(UINT type, int cx, int cy) {
  Default();
  // The client size decides how many rows fit and whether bars are needed, so both are worked out
  // anew.
  UpdateScroll();
}

void CTreeCtrl::DefaultLButtonDown(UINT, CPoint point) {
  if (!hasFocus()) SetFocus();
  UINT flags = 0;
  const HTREEITEM hit = HitTest(point, &flags);
  if (!hit) return;
  if (flags & TVHT_ONITEMBUTTON) {
    NMTREEVIEW nm;
    nm.action = TVE_TOGGLE;
    nm.itemNew.hItem = hit;
    nm.itemNew.lParam = items_.Data(hit);
    // Copied to a local because the handler may destroy this window, after which no member may be
    // read. The handle lookup then shows whether the control still exists, and Exists whether the
    // item does.
    const HWND self = GetSafeHwnd();
    if (Notify(&nm, TVN_ITEMEXPANDING)) return;
    if (!FromHandle(self) || !items_.Exists(hit)) return;
    Expand(hit, TVE_TOGGLE);
    Notify(&nm, TVN_ITEMEXPANDED);
    return;
  }
  // Icons and label select and arm a drag; a press on the indent or to the right of the label does
  // neither.
  if (flags & (TVHT_ONITEM)) {
    SelectItem(hit);
    press_item_ = hit;
    press_point_ = point;
    drag_armed_ = true;
    drag_started_ = false;
  }
}

void CTreeCtrl::DefaultKey(UINT key) {
  switch (key) {
    case VK_UP: {
      if (const HTREEITEM prev = GetPrevVisibleItem(caret_)) SelectItem(prev);
      break;
    }
    case VK_DOWN: {
      // Without a caret, Down starts at the first root. Up has no such start, since
      // GetPrevVisibleItem finds no line for 0.
      const HTREEITEM next = caret_ ? GetNextVisibleItem(caret_) : GetRootItem();
      if (next) SelectItem(next);
      break;
    }
    case VK_LEFT:
      // The first press closes an open item, the next one moves to its parent. Right only expands
      // and doesn't step into the children.
      if (items_.Expanded(caret_)) Expand(caret_, TVE_COLLAPSE);
      else if (const HTREEITEM p = items_.Parent(caret_)) SelectItem(p);
      break;
    case VK_RIGHT:
      if (items_.Child(caret_)) Expand(caret_, TVE_EXPAND);
      break;
    default: break;
  }
}

// Handles the control's own messages and clears handled for the rest. point is unpacked up front
// but means something only for the mouse messages.
LRESULT CTreeCtrl::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  const CPoint point(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  switch (message) {
    case WM_ERASEBKGND: {
      CRect r;
      GetClientRect(&r);
      // In this message and in WM_PAINT, wparam carries a CDC pointer rather than a device context
      // handle.
      reinterpret_cast<CDC*>(wparam)->FillSolidRect(r, GetSysColor(COLOR_WINDOW));
      return TRUE;
    }
    case WM_PAINT:
      DrawTree(*reinterpret_cast<CDC*>(wparam), false);
      return 0;
    case WM_LBUTTONDOWN:
      DefaultLButtonDown(UINT(wparam), point);
      return 0;
    case WM_MOUSEMOVE:
      // A drag starts once the pointer is 4 px from the press point on either axis: from (10, 10),
      // moving to (13, 13) is not enough, (14, 10) is. Exists covers an item deleted by the
      // selection handler during the press.
      if (drag_armed_ && (wparam & MK_LBUTTON) && items_.Exists(press_item_) &&
          (std::abs(point.x - press_point_.x) >= 4 || std::abs(point.y - press_point_.y) >= 4)) {
        // Disarmed before notifying, so one press reports at most one drag, even if the handler
        // processes further mouse moves.
        drag_armed_ = false;
        drag_started_ = true;
        NMTREEVIEW nm;
        nm.itemNew.hItem = press_item_;
        nm.itemNew.lParam = items_.Data(press_item_);
        // The drag is reported from where the button went down, not from where the threshold was
        // crossed.
        nm.ptDrag = press_point_;
        Notify(&nm, TVN_BEGINDRAG);
      }
      return 0;
    case WM_LBUTTONUP: {
      // False only after a drag has begun. Releases over the indent or empty space, where nothing
      // was armed, therefore still send NM_CLICK.
      const bool click = drag_armed_ || !drag_started_;
      drag_armed_ = false;
      drag_started_ = false;
      if (click) {
        NMTREEVIEW nm;
        Notify(&nm, NM_CLICK);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      const HTREEITEM hit = HitTest(point, &flags);
      NMTREEVIEW nm;
      // The handler can suppress the toggle with a nonzero result. If it deleted the item instead,
      // Child(hit) below gives 0 and nothing is expanded.
      if (Notify(&nm, NM_DBLCLK)) return 0;
      if (hit && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON)) && items_.Child(hit)) {
        nm.action = TVE_TOGGLE;
        nm.itemNew.hItem = hit;
        nm.itemNew.lParam = items_.Data(hit);
        if (Notify(&nm, TVN_ITEMEXPANDING)) return 0;
        Expand(hit, TVE_TOGGLE);
        Notify(&nm, TVN_ITEMEXPANDED);
      }
      return 0;
    }
    case WM_RBUTTONUP: {
      NMTREEVIEW nm;
      Notify(&nm, NM_RCLICK);
      return 0;
    }
    case WM_KEYDOWN:
      DefaultKey(UINT(wparam));
      return 0;
    case WM_MOUSEWHEEL: {
      // The cast restores the sign: a high word of 0xFF88 becomes -120. Only the sign is used, so
      // each message moves three lines whatever the size of the delta.
      const int delta = short(HIWORD(wparam));
      for (int i = 0; i < 3; ++i) Scroll(SB_VERT, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      return TRUE;
    }
    case WM_VSCROLL:
      Scroll(SB_VERT, UINT(LOWORD(wparam)), HIWORD(wparam));
      return 0;
    case WM_HSCROLL:
      Scroll(SB_HORZ, UINT(LOWORD(wparam)), HIWORD(wparam));
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

// The classic look: window colour, buttons as boxes with plus or minus, the caret (or the drop
// target while there is one) on the highlight colour.
void CTreeCtrl::DrawTree(CDC& dc, bool erase) {
  CRect client;
  GetClientRect(&client);
  if (erase) dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
  CFont* old_font = dc.SelectObject(GetFont());
  dc.SetBkMode(TRANSPARENT);
  const auto lines = Lines();
  const int h = GetItemHeight();
  // A drop target takes over the highlight, so the caret isn't lit during a drag. Otherwise it
  // shows while the control has focus, or permanently with TVS_SHOWSELALWAYS.
  const bool show_caret = drop_ == 0 && (hasFocus() || (GetStyle() & TVS_SHOWSELALWAYS));
  // One more than the whole rows, for the row cut off at the bottom.
  const int count = int(GetVisibleCount()) + 1;
  for (int i = top_; i < int(lines.size()) && i < top_ + count; ++i) {
    const HTREEITEM item = lines[std::size_t(i)].item;
    const int y = (i - top_) * h;
    int x = ItemLeft(lines[std::size_t(i)].depth);
    // Drawn before the button so that the box covers the dots crossing its column.
    if (GetStyle() & TVS_HASLINES) DrawLines(dc, item, lines[std::size_t(i)].depth, y, h);
    if ((GetStyle() & TVS_HASBUTTONS) && items_.Child(item) &&
        (lines[std::size_t(i)].depth > 0 || (GetStyle() & TVS_LINESATROOT))) {
      // Centres a 9 px box in the indent column. With an indent of 19 and x = 21, bx is 2 + 5 = 7,
      // so the box covers 7 to 15 with its middle at 11, the column where DrawLines puts its
      // vertical line.
      const int bx = x - indent_ + (indent_ - 9) / 2, by = y + (h - 9) / 2;
      dc.FillSolidRect(CRect(bx, by, bx + 9, by + 9), GetSysColor(COLOR_BTNSHADOW));
      dc.FillSolidRect(CRect(bx + 1, by + 1, bx + 8, by + 8), GetSysColor(COLOR_WINDOW));
      dc.FillSolidRect(CRect(bx + 2, by + 4, bx + 7, by + 5), GetSysColor(COLOR_WINDOWTEXT));
      // The bar across the middle is the minus; a collapsed item adds the upright stroke to make
      // it a plus.
      if (!items_.Expanded(item))
        dc.FillSolidRect(CRect(bx + 4, by + 2, bx + 5, by + 7), GetSysColor(COLOR_WINDOWTEXT));
    }
    if (state_ && items_.StateImage(item) > 0) {
      state_->Draw(&dc, items_.StateImage(item), CPoint(x, y + (h - state_->GetImageSize().cy) / 2), ILD_NORMAL);
      x += state_->GetImageSize().cx;
    }
    if (normal_) {
      int img = 0, sel = 0;
      items_.Images(item, &img, &sel);
      // The selected image follows the caret itself, even when the highlight is off or on a drop
      // target.
      normal_->Draw(&dc, item == caret_ ? sel : img, CPoint(x, y + (h - normal_->GetImageSize().cy) / 2), ILD_NORMAL);
    }
    CRect label;
    GetItemRect(item, &label, TRUE);
    const bool lit = item == drop_ || (show_caret && item == caret_);
    if (lit) dc.FillSolidRect(label, GetSysColor(COLOR_HIGHLIGHT));
    dc.SetTextColor(GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    CRect text = label;
    text.left += 2;
    dc.DrawText(items_.Text(item), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  dc.SelectObject(old_font);
}

// Dotted lines: from the item's button column to the item, up to its parent and down to its
// next sibling, and through the row for every ancestor that has a sibling below.
void CTreeCtrl::DrawLines(CDC& dc, HTREEITEM item, int depth, int y, int h) {
  const bool at_root = (GetStyle() & TVS_LINESATROOT) != 0;
  const COLORREF colour = GetSysColor(COLOR_BTNSHADOW);
  auto vertical = [&](int x, int from, int to) {
    // Starts on the first pixel where x + v is even. All dots share that rule, so lines from
    // neighbouring rows join without a break in the pattern: x = 7 from 16 starts at 17.
    for (int v = from + ((from + x) & 1); v < to; v += 2) dc.SetPixel(x, v, colour);
  };
  const int mid = y + h / 2;
  if (depth > 0 || at_root) {
    const int cx = ItemLeft(depth) - indent_ / 2 - 1;
    for (int hx = cx + ((cx + mid) & 1); hx < ItemLeft(depth) - 1; hx += 2) dc.SetPixel(hx, mid, colour);
    const bool first_root = depth == 0 && !items_.Previous(item);
    // The first root has nothing above it, so its line begins at the middle. The end is exclusive:
    // mid + 1 includes the corner pixel of a last sibling, while y + h runs on to the next row.
    vertical(cx, first_root ? mid : y, items_.Next(item) ? y + h : mid + 1);
  }
  // Tracks the depth of ancestor a, starting with the parent, so that ItemLeft gives that
  // ancestor's column.
  int level = depth - 1;
  for (HTREEITEM a = items_.Parent(item); a; a = items_.Parent(a), --level)
    if (items_.Next(a) && (level > 0 || at_root)) vertical(ItemLeft(level) - indent_ / 2 - 1, y, y + h);
}

// ---- the scroll bar control -----------------------------------------------------------------

CScrollBar::CScrollBar() {
  // Qt emits actionTriggered once sliderPosition is updated but before value changes, which is why
  // Action sends sliderPosition.
  QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { Action(action); });
  QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
    CWnd* parent = GetParent();
    if (!parent) return;
    const UINT message = orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
    // Letting go of the thumb sends its final position and then SB_ENDSCROLL, so a parent that
    // ignores SB_THUMBTRACK still learns where it stopped.
    parent->SendMessage(message, MAKEWPARAM(SB_THUMBPOSITION, sliderPosition()), LPARAM(GetSafeHwnd()));
    parent->SendMessage(message, MAKEWPARAM(SB_ENDSCROLL, 0), LPARAM(GetSafeHwnd()));
  });
}

BOOL CScrollBar::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  setOrientation((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal);
  setRange(0, 100);
  DialogItem item{id, u"ScrollBar", style, 0, u"", 0, 0, 0, 0};
  return CreateDlgItem(item, rect, parent);
}

// Translates Qt slider actions into WM_VSCROLL or WM_HSCROLL for the parent, code in the low word
// and position in the high word. Without a parent, or while setting_ marks a change made by the
// program, nothing is sent.
void CScrollBar::Action(int action) {
  CWnd* parent = GetParent();
  if (!parent || setting_) return;
  UINT code = SB_ENDSCROLL;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: return;
  }
  const UINT message = orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
  parent->SendMessage(message, MAKEWPARAM(int(code), sliderPosition()), LPARAM(GetSafeHwnd()));
}

void CScrollBar::SetScrollRange(int minimum, int maximum, BOOL redraw) {
  setting_ = true;
  // An inverted range collapses to a single value: 10 to 5 becomes 10 to 10.
  setRange(minimum, std::max(minimum, maximum));
  setting_ = false;
  if (redraw) update();
}

void CScrollBar::GetScrollRange(int* minimum, int* maximum) const {
  if (minimum) *minimum = this->minimum();
  if (maximum) *maximum = this->maximum();
}

// Returns the position from before the call. Qt limits pos to the current range, so set the range
// first.
int CScrollBar::SetScrollPos(int pos, BOOL redraw) {
  const int old = value();
  setting_ = true;
  setValue(pos);
  setting_ = false;
  if (redraw) update();
  return old;
}

bool CScrollBar::event(QEvent* e) {
  // Counted before the event is passed on, so paints_ already includes a paint while it is being
  // handled.
  if (e->type() == QEvent::Paint) ++paints_;
  return Window<QScrollBar>::event(e);
}

}  // namespace vx::ui
