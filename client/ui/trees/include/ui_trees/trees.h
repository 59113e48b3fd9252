// The client's tree controls: a tree with three-state check boxes, a tree whose branches are
// moved by dragging, and the skinned device tree whose camera nodes can be dragged onto the
// video wall. None of them owns the item parameters: they belong to the host.
#pragma once

#include <memory>

#include "ui_trees/scroll_container.h"
#include "vx/ui/tree_ctrl.h"

namespace vx::ui {

// Check states are state images: 0 no box, 1 unchecked, 2 partly checked, 3 checked.
enum : int { kCheckNone = 0, kUnchecked = 1, kPartlyChecked = 2, kChecked = 3 };

// The check rules over the items alone: sets the state; for a check state (state image 1 or
// more) gives it to every descendant with a box when asked, then updates the ancestors.
void SetCheckState(TreeItems& items, HTREEITEM item, UINT state, UINT mask, BOOL propagate);
// Depth-first successor: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one; 0 after the last item.
HTREEITEM GetNextTreeItem(const TreeItems& items, HTREEITEM item);

class CCheckTreeCtrl : public CTreeCtrl {
 public:
  void SetCheckState(HTREEITEM item, UINT state, UINT mask, BOOL propagate);
  HTREEITEM GetNextTreeItem(HTREEITEM item) const { return vx::ui::GetNextTreeItem(Items(), item); }
  void ExpandAll();
  UINT LastHitFlags() const { return hit_flags_; }

  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;

 protected:
  BOOL ReflectNotify(NMHDR* header, LRESULT* result) override;

 private:
  void Toggle(HTREEITEM item);
  UINT hit_flags_ = 0;
};

class CDragTreeCtrl : public CTreeCtrl {
 public:
  ~CDragTreeCtrl() override;
  enum : uintptr_t { kExpandTimer = 1, kScrollTimer = 2 };
  enum : UINT { kScrollPeriod = 40, kExpandDelay = 800 };

  virtual BOOL CanDragItem(HTREEITEM item) { return TRUE; }
  virtual CWnd* GetDragImageWindow() { return this; }
  virtual CPoint AdjustDragPoint(CPoint point) { return point; }
  virtual BOOL CanAutoExpand(HTREEITEM item) { return TRUE; }
  virtual BOOL CanDrop(HTREEITEM dragged, HTREEITEM target) { return TRUE; }
  virtual void CopyItemData(HTREEITEM old_item, HTREEITEM new_item, HTREEITEM new_parent);
  virtual BOOL OnDropItem(HTREEITEM dragged, HTREEITEM* new_parent, HTREEITEM* insert_after) { return TRUE; }

  int GetSiblingIndex(HTREEITEM item) const;
  bool IsDragging() const { return dragging_; }
  HTREEITEM DraggedItem() const { return dragged_; }
  HTREEITEM DropTarget() const { return drop_target_; }

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnTimer(uintptr_t id) override;

 protected:
  BOOL ReflectNotify(NMHDR* header, LRESULT* result) override;
  // Copies the item's branch under the parent; the copy.
  HTREEITEM CopyBranch(HTREEITEM item, HTREEITEM parent, HTREEITEM after);

 private:
  void BeginDrag(const NMTREEVIEW& nm);
  void EndDrag();
  CPoint ToDragWindow(CPoint point);
  HTREEITEM dragged_ = 0, drop_target_ = 0;
  std::unique_ptr<CImageList> drag_image_;
  bool dragging_ = false;
  uintptr_t scroll_timer_ = 0, expand_timer_ = 0;
  int ticks_ = 0;
  CPoint last_move_;
};

// What the skinned tree needs of the main window for a drag onto the video wall.
class WallDropTarget {
 public:
  virtual ~WallDropTarget() = default;
  // The main window (the drag image shows over it; points are its client coordinates).
  virtual CWnd* WallWindow() = 0;
  // Whether the item parameter is a device-tree node of kind 2 (a camera).
  virtual bool IsCameraNode(LPARAM node) = 0;
  // Assigns the node to the pane under the point (main-window client coordinates).
  virtual void DropNodeOnPane(CPoint point, LPARAM node) = 0;
};

class CRTTreeCtrl : public CTreeCtrl {
 public:
  enum : u32 { kDragDelayMs = 60 };
  // Class-wide skin: entry 0 of each table is "Tree_back.bmp" and its drawing mode.
  static void SetSkinBitmaps(const CBitmap* const bitmaps[4], const int modes[4]);

  BOOL CreateDlgItem(const DialogItem& item, const CRect& rect, CWnd* parent) override;
  CRTScrollControlContainer& Container() { return container_; }
  void SetSkinned(bool on) { skinned_ = on; }
  void SetDragAllowed(bool on) { drag_allowed_ = on; }
  bool DragAllowed() const { return drag_allowed_; }
  void SetWallDropTarget(WallDropTarget* target) { wall_ = target; }
  bool IsDragging() const { return dragging_; }

  BOOL OnEraseBkgnd(CDC& dc) override;
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 protected:
  BOOL ReflectNotify(NMHDR* header, LRESULT* result) override;

 private:
  void SyncBars();
  CPoint ToWall(CPoint point);
  CRTScrollControlContainer container_;
  bool skinned_ = false, drag_allowed_ = false, dragging_ = false;
  u32 press_tick_ = 0;
  std::unique_ptr<CImageList> drag_image_;
  HTREEITEM dragged_ = 0;
  WallDropTarget* wall_ = nullptr;
};

}  // namespace vx::ui
