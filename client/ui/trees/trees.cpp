/*
 * Keeps check boxes consistent across a tree and adds drag and drop and skinned painting to tree
 * controls. A check change is written to the item, pushed down to its descendants, then carried up
 * to its ancestors. Both controls that drag follow one sequence: the begin-drag notification
 * creates the image and captures the mouse, moves shift the image, and the button release ends the
 * drag before the drop is acted on. Windows shows one drag image at a time, so a drag that has
 * begun must be ended before another can start.
 */
#include "ui_trees/trees.h"

#include "skin_draw.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {

// ---- check rules ------------------------------------------------------------------------------

namespace {

// State image 0 means the item has no box, so such an item is not given one here.
void CheckChildren(TreeItems& items, HTREEITEM item, UINT check) {
  for (HTREEITEM child : items.Children(item)) {
    if (items.StateImage(child) >= 1) items.SetState(child, check, TVIS_STATEIMAGEMASK);
    CheckChildren(items, child, check);  // boxless items' children are still visited
  }
}

// Expects the item itself to carry its new check already. Example: of three boxed siblings two are
// checked; checking the third makes all equal, so the parent becomes checked and the walk goes on
// one level up. Clearing it again makes them differ, and the parent turns partly checked.
void UpdateAncestors(TreeItems& items, HTREEITEM item, UINT check) {
  for (HTREEITEM current = item;;) {
    const HTREEITEM parent = items.Parent(current);
    if (!parent) return;
    bool differs = false;
    for (HTREEITEM sibling : items.Children(parent))
      if (items.StateImage(sibling) >= 1 && items.State(sibling, TVIS_STATEIMAGEMASK) != check)
        differs = true;
    if (differs) {
      // One mixed level makes each level above it mixed too, so no siblings need comparing further
      // up and the walk can end here.
      for (HTREEITEM up = parent; up; up = items.Parent(up))
        if (items.StateImage(up) >= 1)
          items.SetState(up, INDEXTOSTATEIMAGEMASK(kPartlyChecked), TVIS_STATEIMAGEMASK);
      return;
    }
    if (items.StateImage(parent) >= 1) items.SetState(parent, check, TVIS_STATEIMAGEMASK);
    current = parent;
  }
}

}  // namespace

void SetCheckState(TreeItems& items, HTREEITEM item, UINT state, UINT mask, BOOL propagate) {
  if (!items.Exists(item)) return;
  items.SetState(item, state, mask);
  // The state image index sits in bits 12 to 15, so state 0x2000 under mask 0xF000 gives image 2.
  // A call that changes only other bits, such as bold, gives 0 and returns below without touching
  // relatives.
  const UINT check = state & mask & TVIS_STATEIMAGEMASK;
  if (check < INDEXTOSTATEIMAGEMASK(1)) return;
  if (propagate) CheckChildren(items, item, check);
  // Runs after the item's own state is set, because the item is among the siblings that get
  // compared.
  UpdateAncestors(items, item, check);
}

// Walks in the order the tree shows when fully expanded: first child, else next sibling, else the
// next sibling of the nearest ancestor that has one. For A with children B and C, followed by D,
// the sequence is A, B, C, D and then 0.
HTREEITEM GetNextTreeItem(const TreeItems& items, HTREEITEM item) {
  if (const HTREEITEM child = items.Child(item)) return child;
  for (HTREEITEM i = item; i; i = items.Parent(i))
    if (const HTREEITEM next = items.Next(i)) return next;
  return 0;
}

// ---- check tree -----------------------------------------------------------------------------

void CCheckTreeCtrl::SetCheckState(HTREEITEM item, UINT state, UINT mask, BOOL propagate) {
  // The qualification is required: inside the class the plain name finds this member and hides the
  // free function.
  vx::ui::SetCheckState(Items(), item, state, mask, propagate);
  Invalidate();
}

void CCheckTreeCtrl::Toggle(HTREEITEM item) {
  // A partly checked item counts as not checked, so toggling it checks the whole branch.
  const int next = Items().StateImage(item) == kChecked ? kUnchecked : kChecked;
  SetCheckState(item, INDEXTOSTATEIMAGEMASK(next), TVIS_STATEIMAGEMASK, TRUE);
}

void CCheckTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // The flags outlive this call because ReflectNotify reads them when the click notification
  // arrives.
  hit_flags_ = 0;
  const HTREEITEM hit = HitTest(point, &hit_flags_);
  if (hit && (hit_flags_ & TVHT_ONITEMSTATEICON)) {
    SelectItem(hit);
    Toggle(hit);
  }
  Default();
}

void CCheckTreeCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_SPACE) {
    const HTREEITEM item = GetSelectedItem();
    if (item && Items().StateImage(item) >= 1) Toggle(item);
  }
  Default();
}

BOOL CCheckTreeCtrl::ReflectNotify(NMHDR* header, LRESULT* result) {
  // A nonzero result tells the tree control to skip its own click handling. That is wanted when
  // the click hit the state icon, since OnLButtonDown has already toggled the box.
  if (header->code != NM_CLICK) return FALSE;
  *result = (hit_flags_ & TVHT_ONITEMSTATEICON) ? 1 : 0;
  return TRUE;
}

void CCheckTreeCtrl::ExpandAll() {
  struct Walk {
    CCheckTreeCtrl* tree;
    void Branch(HTREEITEM item) {
      // Expanding comes before the children are read, so children inserted in response to the
      // expansion are visited as well.
      tree->Expand(item, TVE_EXPAND);
      for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        Branch(child);
    }
  } walk{this};
  for (HTREEITEM root = GetRootItem(); root; root = GetNextSiblingItem(root)) walk.Branch(root);
  if (const HTREEITEM first = GetRootItem()) Expand(first, TVE_EXPAND);
}

// ---- drag tree ------------------------------------------------------------------------------

CDragTreeCtrl::~CDragTreeCtrl() {
  // Covers a control destroyed in the middle of a drag, when no button release will come to end
  // it.
  if (dragging_) CImageList::EndDrag();
}

// Until OnLButtonUp deletes the old branch, the old and the new item carry the same data value.
void CDragTreeCtrl::CopyItemData(HTREEITEM old_item, HTREEITEM new_item, HTREEITEM) {
  SetItemData(new_item, GetItemData(old_item));
}

// Zero-based: the first sibling gives 0, and a null item gives -1. The cost grows with the
// position, as each earlier sibling is stepped over.
int CDragTreeCtrl::GetSiblingIndex(HTREEITEM item) const {
  if (!item) return -1;
  int index = 0;
  for (HTREEITEM p = GetPrevSiblingItem(item); p; p = GetPrevSiblingItem(p)) ++index;
  return index;
}

BOOL CDragTreeCtrl::ReflectNotify(NMHDR* header, LRESULT* result) {
  if (header->code != TVN_BEGINDRAG) return FALSE;
  BeginDrag(*reinterpret_cast<const NMTREEVIEW*>(header));
  *result = 0;
  return TRUE;
}

void CDragTreeCtrl::BeginDrag(const NMTREEVIEW& nm) {
  const HTREEITEM item = nm.itemNew.hItem;
  if (!item || !CanDragItem(item)) return;
  dragged_ = item;
  drop_target_ = 0;
  SelectItem(item);
  drag_image_ = CreateDragImage(item);
  // dragging_ is set only once an image exists, so the move, timer and release handlers never
  // treat a failed start as a drag.
  if (!drag_image_) return;
  dragging_ = true;
  drag_image_->BeginDrag(0, CPoint(8, 8));
  CImageList::DragEnter(GetDragImageWindow(), AdjustDragPoint(nm.ptDrag));
  SetCapture();
  scroll_timer_ = SetTimer(kScrollTimer, kScrollPeriod);
  ticks_ = 0;
}

// Shifts a point by the distance between the two windows' top left corners. With this tree at
// screen (300, 200) and the drag window at (100, 50), the point (5, 5) becomes (205, 155).
CPoint CDragTreeCtrl::ToDragWindow(CPoint point) {
  CWnd* window = GetDragImageWindow();
  if (!window || window == this) return point;
  CRect mine, theirs;
  GetWindowRect(&mine);
  window->GetWindowRect(&theirs);
  point.Offset(mine.left - theirs.left, mine.top - theirs.top);
  return point;
}

void CDragTreeCtrl::OnMouseMove(UINT flags, CPoint point) {
  // Setting a timer again under the same id restarts it, so it fires only once the mouse has
  // rested for kExpandDelay.
  expand_timer_ = SetTimer(kExpandTimer, kExpandDelay);
  last_move_ = point;
  if (dragging_) {
    CImageList::DragMove(ToDragWindow(point));
    // The tree must not repaint beneath a visible drag image, or traces of the image would be left
    // behind; hence it is hidden while the highlight changes.
    CImageList::DragShowNolock(FALSE);
    const HTREEITEM hit = HitTest(point);
    if (hit && CanDrop(dragged_, hit)) {
      SelectDropTarget(hit);
      drop_target_ = hit;
      SetCursorNow(IDC_ARROW);
    } else {
      SelectDropTarget(0);
      drop_target_ = 0;
      SetCursorNow(IDC_NO);
    }
    CRect client;
    GetClientRect(&client);
    // With the target cleared, a release at this point moves nothing.
    if (point.x < client.left + 20) drop_target_ = 0;  // the highlight stays
    CImageList::DragShowNolock(TRUE);
  }
  Default();
}

void CDragTreeCtrl::OnTimer(uintptr_t id) {
  if (id == kExpandTimer) {
    // Makes the timer fire once per rest; the next mouse move arms it again.
    KillTimer(kExpandTimer);
    expand_timer_ = 0;
    if (!dragging_) return;
    const HTREEITEM hit = HitTest(last_move_);
    if (hit && CanAutoExpand(hit) && !(GetItemState(hit, TVIS_EXPANDED) & TVIS_EXPANDED)) {
      CImageList::DragShowNolock(FALSE);
      Expand(hit, TVE_EXPAND);
      UpdateWindow();
      CImageList::DragShowNolock(TRUE);
    }
    return;
  }
  if (id != kScrollTimer) {
    Default();
    return;
  }
  ++ticks_;
  // The mouse may be outside the control, so the cursor and the client rectangle are both compared
  // in screen coordinates.
  CPoint cursor = GetCursorPos();
  CRect client;
  GetClientRect(&client);
  ClientToScreen(&client);
  auto due = [&](int d) {
    // Scrolling speeds up with the distance d past the edge zone. At d = 10 it scrolls on each 6th
    // tick, at d = 45 on each 4th, and from d = 100 on every tick.
    const int n = std::max(1, 6 - d / 20);
    return ticks_ % n == 0;
  };
  if (cursor.y < client.top + 10) {
    if (!due(client.top + 10 - cursor.y)) return;
    const HTREEITEM first = GetFirstVisibleItem();
    CImageList::DragShowNolock(FALSE);
    SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    if (first && CanDrop(dragged_, first)) {
      SelectDropTarget(first);
      drop_target_ = first;
    } else {
      SelectDropTarget(0);
      drop_target_ = 0;
    }
    UpdateWindow();
    CImageList::DragShowNolock(TRUE);
  } else if (cursor.y > client.bottom - 10) {
    if (!due(cursor.y - (client.bottom - 10))) return;
    const HTREEITEM last = GetLastFullyVisibleItem();
    CImageList::DragShowNolock(FALSE);
    SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    if (last && CanDrop(dragged_, last)) {
      SelectDropTarget(last);
      drop_target_ = last;
    }
    UpdateWindow();
    CImageList::DragShowNolock(TRUE);
  }
}

// Leaves dragged_ and drop_target_ set, since OnLButtonUp still needs them for the drop.
void CDragTreeCtrl::EndDrag() {
  dragging_ = false;
  CImageList::DragLeave(GetDragImageWindow());
  CImageList::EndDrag();
  ReleaseCapture();
  drag_image_.reset();
  SelectDropTarget(0);
  SetCursorNow(IDC_ARROW);
}

void CDragTreeCtrl::OnLButtonUp(UINT flags, CPoint point) {
  Default();
  if (!dragging_) return;
  EndDrag();
  const HTREEITEM dragged = dragged_, target = drop_target_;
  // A drop inside the dragged branch would copy the branch into itself.
  if (target && target != dragged && !Items().InBranch(target, dragged)) {
    HTREEITEM parent = target, after = TVI_LAST;
    // The handler may change the parent and the position, and may alter the tree, so existence and
    // the branch rule are checked again on what it returns.
    if (OnDropItem(dragged, &parent, &after) && Items().Exists(dragged) &&
        (parent == TVI_ROOT || (Items().Exists(parent) && !Items().InBranch(parent, dragged)))) {
      // A move is a copy followed by a delete, so the items get new handles and any stored handle
      // into the old branch becomes invalid.
      const HTREEITEM copy = CopyBranch(dragged, parent, after);
      DeleteItem(dragged);
      SelectItem(copy);
    }
  }
  dragged_ = drop_target_ = 0;
  KillTimer(kScrollTimer);
  scroll_timer_ = 0;
}

// Copies an item with its text, images, data and check, then its children recursively. A failed
// insert returns 0 and skips that item's whole branch.
HTREEITEM CDragTreeCtrl::CopyBranch(HTREEITEM item, HTREEITEM parent, HTREEITEM after) {
  int image = 0, selected = 0;
  GetItemImage(item, image, selected);
  const HTREEITEM copy = InsertItem(GetItemText(item), image, selected, parent, after);
  if (!copy) return 0;
  CopyItemData(item, copy, parent);
  SetItemState(copy, GetItemState(item, TVIS_STATEIMAGEMASK), TVIS_STATEIMAGEMASK);
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
    CopyBranch(child, copy, after);
  // Comes after the children are copied, because an item without children cannot be expanded.
  if (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) Expand(copy, TVE_EXPAND);
  return copy;
}

// ---- skinned tree ---------------------------------------------------------------------------

namespace {
struct TreeSkin {
  const CBitmap* bitmaps[4] = {};
  int modes[4] = {};
};
// One instance serves every skinned tree. It stores bare pointers, so the bitmaps must outlive
// their use in painting.
TreeSkin& Skin() {
  static TreeSkin skin;
  return skin;
}
}  // namespace

void CRTTreeCtrl::SetSkinBitmaps(const CBitmap* const bitmaps[4], const int modes[4]) {
  for (int i = 0; i < 4; ++i) {
    Skin().bitmaps[i] = bitmaps ? bitmaps[i] : nullptr;
    Skin().modes[i] = modes ? modes[i] : 0;
  }
}

BOOL CRTTreeCtrl::CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) {
  if (!CTreeCtrl::CreateDlgItem(item, rect, parent)) return FALSE;
  // Attached only after creation has succeeded, when the control has a window.
  container_.Attach(this);
  return TRUE;
}

// Copies the tree's own scroll limits and positions to the container's bars; running at each paint
// keeps the two in step.
void CRTTreeCtrl::SyncBars() {
  container_.SetVertScrollRange(0, GetScrollLimit(SB_VERT), TRUE);
  container_.SetVertScrollPos(GetScrollPos(SB_VERT), TRUE);
  container_.SetHorzScrollRange(0, GetScrollLimit(SB_HORZ), TRUE);
  container_.SetHorzScrollPos(GetScrollPos(SB_HORZ), TRUE);
}

BOOL CRTTreeCtrl::OnEraseBkgnd(CDC& dc) {
  // Reporting the background as erased avoids flicker; OnPaint covers the whole client area
  // itself.
  if (skinned_) return TRUE;
  return CTreeCtrl::OnEraseBkgnd(dc);
}

void CRTTreeCtrl::OnPaint(CDC& dc) {
  SyncBars();
  if (!skinned_) {
    Default();
    return;
  }
  CRect client;
  GetClientRect(&client);
  if (client.IsRectEmpty()) return;
  // The bitmaps are declared before the device contexts so that they are destroyed after them; GDI
  // does not delete a bitmap that is still selected into a context.
  CBitmap tree_bitmap, back_bitmap;
  CDC tree_dc, back_dc;
  tree_dc.CreateCompatibleDC(&dc);
  back_dc.CreateCompatibleDC(&dc);
  tree_bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  back_bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  tree_dc.SelectObject(&tree_bitmap);
  back_dc.SelectObject(&back_bitmap);
  DrawTree(tree_dc, true);
  back_dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
  DrawSkinBitmap(&back_dc, client, Skin().bitmaps[0], Skin().modes[0]);
  // Pixels of the window colour in the tree drawing count as transparent, which lets the skin show
  // through around text and icons.
  back_dc.TransparentBlt(0, 0, client.Width(), client.Height(), &tree_dc, 0, 0, client.Width(),
                         client.Height(), GetSysColor(COLOR_WINDOW));
  dc.BitBlt(0, 0, client.Width(), client.Height(), &back_dc, 0, 0, SRCCOPY);
}

BOOL CRTTreeCtrl::ReflectNotify(NMHDR* header, LRESULT* result) {
  switch (header->code) {
    case TVN_ITEMEXPANDING:
      // Painting stays off from here until the expanded notification, so the intermediate steps
      // are not drawn.
      SetRedraw(FALSE);
      return FALSE;
    case TVN_ITEMEXPANDED:
      SetRedraw(TRUE);
      return FALSE;
    case TVN_BEGINDRAG: {
      if (!drag_allowed_) return FALSE;
      const auto& nm = *reinterpret_cast<const NMTREEVIEW*>(header);
      *result = 0;
      const LPARAM node = GetItemData(nm.itemNew.hItem);
      if (!wall_ || !nm.itemNew.hItem || !wall_->IsCameraNode(node)) return TRUE;
      // A drag begun sooner than kDragDelayMs after the press is swallowed, so a quick click with
      // a slight move does not start one.
      if (GetTickCount() - press_tick_ < kDragDelayMs) return TRUE;
      CWnd* wall = wall_->WallWindow();
      if (!wall) return TRUE;
      dragged_ = nm.itemNew.hItem;
      drag_image_ = CreateDragImage(dragged_);
      if (!drag_image_) return TRUE;
      dragging_ = true;
      drag_image_->BeginDrag(0, CPoint(8, 8));
      CImageList::DragEnter(wall, ToWall(nm.ptDrag));
      SetCapture();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

CPoint CRTTreeCtrl::ToWall(CPoint point) {
  CWnd* wall = wall_ ? wall_->WallWindow() : nullptr;
  if (!wall) return point;
  CRect mine;
  GetWindowRect(&mine);
  // Turns the tree's screen rectangle into the wall's client coordinates; its top left corner is
  // then the offset to add.
  wall->ScreenToClient(&mine);
  point.Offset(mine.left, mine.top);
  return point;
}

void CRTTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  if (drag_allowed_) press_tick_ = GetTickCount();
  if (const HTREEITEM hit = HitTest(point)) SelectItem(hit);
  Default();
}

void CRTTreeCtrl::OnMouseMove(UINT flags, CPoint point) {
  if (drag_allowed_ && dragging_) {
    CImageList::DragMove(ToWall(point));
    CImageList::DragShowNolock(FALSE);
    CImageList::DragShowNolock(TRUE);
  }
  Default();
}

void CRTTreeCtrl::OnLButtonUp(UINT flags, CPoint point) {
  Default();
  if (!drag_allowed_) return;
  if (dragging_) {
    dragging_ = false;
    CWnd* wall = wall_ ? wall_->WallWindow() : nullptr;
    CImageList::DragLeave(wall);
    CImageList::EndDrag();
    ReleaseCapture();
    drag_image_.reset();
    // The data is read before dragged_ is cleared, and the drop is reported only after the image
    // and the capture are gone.
    const LPARAM node = GetItemData(dragged_);
    dragged_ = 0;
    if (wall_) wall_->DropNodeOnPane(ToWall(point), node);
  }
  RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

}  // namespace vx::ui
