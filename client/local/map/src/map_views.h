// The map window's two panes and the icons: the scene tree (left), which owns the entries
// through the scene model, and the canvas (right), which shows one scene's picture with an icon
// per device and sub-scene. Both act on the map window; the rules live in the model.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "elec_map/map_paint.h"
#include "elec_map/scene_tree.h"
#include "elec_map/zoom.h"
#include "rt_picture.h"
#include "simple_controls.h"
#include "vx/ui/dialog.h"
#include "vx/ui/tree_ctrl.h"

namespace elec_map {

class CElecMapDlg;
class CMyScrollView;

// Messages of an icon to its canvas, and the blink phase to an icon or a tree item.
enum : vx::ui::UINT {
  kIconSelect = vx::ui::WM_USER + 100,    // wParam node, lParam the point inside it or -1
  kIconDrop = vx::ui::WM_USER + 101,      // wParam node
  kIconCommand = vx::ui::WM_USER + 102,   // wParam command, lParam node
  kIconDblClk = vx::ui::WM_USER + 103,    // wParam node
  kBlinkPhase = vx::ui::WM_USER + 110,    // icon: wParam phase; tree: wParam item, lParam phase
};
inline constexpr vx::ui::LPARAM kNoPoint = -1;

// Tree images: root, scene, server, camera, alarm input, alarm output, and the two alarm images.
inline constexpr int kImageCameraAlarm = 6, kImageProbeAlarm = 7;

class CMapDeviceButton : public vx::ui::Window<QWidget> {
 public:
  CMapDeviceButton(MapNode* node, CMyScrollView& canvas);
  ~CMapDeviceButton() override;
  // Visible, at its rectangle at zoom 1.0 centred on (x, y).
  virtual vx::ui::BOOL Create(int x, int y, vx::ui::CWnd* parent, int id);
  void Reposition(int scroll_x, int scroll_y, double zoom);
  void SetIcons(u32 normal, u32 alarm);
  // The rectangle at zoom 1.0 centred on the entry's x and y again (after a drop or a move).
  void Recentre();

  MapNode* node() const { return node_; }
  const Rect& AtOne() const { return at_one_; }
  int IconSize() const { return size_; }
  int phase() const { return phase_; }
  bool selected() const { return selected_; }
  bool dragging() const { return dragging_; }
  void SetSelected(bool on);
  void SetMovable(bool on) { movable_ = on; }

  void OnPaint(vx::ui::CDC& dc) override;
  void OnLButtonDown(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnMouseMove(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnLButtonUp(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnRButtonDown(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnLButtonDblClk(vx::ui::UINT flags, vx::ui::CPoint point) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

 private:
  MapNode* node_;
  CMyScrollView& canvas_;
  QImage normal_, alarm_;
  int size_ = 0;
  int phase_ = 0;
  bool selected_ = false, dragging_ = false, movable_ = false;
  double zoom_ = 1.0;
  Rect at_one_;
  vx::ui::CPoint drag_start_;
};

class CMyScrollView : public vx::ui::Window<QWidget> {
 public:
  enum : int { kFirstIconId = 500, kBarId = 0x3F0 };
  enum MouseMode : int { kSelect = 0, kZoomIn = 1, kZoomOut = 2 };
  explicit CMyScrollView(CElecMapDlg& map);
  ~CMyScrollView() override;
  vx::ui::BOOL Create(const vx::ui::CRect& rect, vx::ui::CWnd* parent, int id);

  void ShowScene(MapNode* scene, bool record);
  void UnloadScene();
  void ClearScene();
  // The picture of the shown scene (a plain picture name in Maps/); false when it did not load.
  bool LoadPicture(const std::u16string& file, bool check_icons);
  void SetZoomStep(int step);
  void SetMouseMode(int mode) { mode_ = mode; }
  int mouse_mode() const { return mode_; }
  void RemoveIcon(MapNode* node);
  void UpdateIconLabel(MapNode* node);
  void BlinkAlarmIcons(const std::vector<MapAlarmEntry>& alarms, int phase);
  // An icon for a node of the shown scene (devices added by the selection dialog).
  CMapDeviceButton* AddIcon(MapNode* node, bool check_edges);
  // Selects the node's icon (and, for a device, its tree item); with a point a drag starts.
  void SelectIcon(MapNode* node, const vx::ui::CPoint* point);

  MapNode* scene() const { return scene_; }
  bool shown() const { return shown_; }
  const ZoomView& view() const { return view_; }
  const vx::ui::CRTPicture& picture() const { return picture_; }
  const std::vector<std::unique_ptr<CMapDeviceButton>>& icons() const { return icons_; }
  CMapDeviceButton* IconOf(const MapNode* node) const;
  MapNode* selected() const { return selected_; }
  CElecMapDlg& map() const { return map_; }
  bool banding() const { return band_; }
  vx::ui::CRect BandRect() const;
  // The client area less the scroll bars.
  vx::ui::CRect ViewRect() const;

  void OnPaint(vx::ui::CDC& dc) override;
  vx::ui::BOOL OnEraseBkgnd(vx::ui::CDC& dc) override { return vx::ui::TRUE; }
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void OnLButtonDown(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnMouseMove(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnLButtonUp(vx::ui::UINT flags, vx::ui::CPoint point) override;
  void OnRButtonDown(vx::ui::UINT flags, vx::ui::CPoint point) override;
  vx::ui::BOOL OnMouseWheel(vx::ui::UINT flags, short delta, vx::ui::CPoint point) override;
  vx::ui::BOOL OnSetCursor(vx::ui::CWnd* wnd, vx::ui::UINT hit_test, vx::ui::UINT message) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

 private:
  void DeleteIcons();
  void CreateIcons();
  // The zoom or scroll changed: scroll bars, icons, repaint; the zoom box when asked.
  void AfterZoom(bool show_zoom);
  void Relayout();
  void SyncBars();
  void PlaceIcons();
  void DrawLabels(vx::ui::CDC& dc);
  bool FitIcon(CMapDeviceButton& icon, bool* warned);
  void ReleaseMouse();
  void OnDropIcon(MapNode* node);
  void OnIconCommand(int command, MapNode* node);
  void OnIconDoubleClick(MapNode* node);

  CElecMapDlg& map_;
  MapNode* scene_ = nullptr;
  bool shown_ = false;
  vx::ui::CRTPicture picture_;
  std::u16string picture_file_;
  ZoomView view_;
  MapCanvas canvas_;
  // The cursors by resource: limit reached, zoom in, zoom out, normal, hand.
  enum Cursor : int { kLimitCursor, kZoomInCursor, kZoomOutCursor, kNormalCursor, kHandCursor, kCursorCount };
  static constexpr u32 kCursorIds[kCursorCount] = {226, 227, 228, 229, 230};
  vx::ui::HCURSOR cursors_[kCursorCount] = {};
  int mode_ = kSelect;
  bool panning_ = false, band_ = false;
  vx::ui::CPoint start_, last_, corner_;
  std::vector<std::unique_ptr<CMapDeviceButton>> icons_;
  MapNode* selected_ = nullptr;
  int next_id_ = kFirstIconId;
  vx::ui::CScrollBar hbar_, vbar_;
  vx::ui::CRTToolTip tips_;
};

// The in-place editor of a tree label: Enter or leaving it ends the edit, Esc drops it.
class CLabelEdit : public vx::ui::CEdit {
 public:
  using Done = std::function<void(bool keep, const std::u16string& text)>;
  explicit CLabelEdit(Done done) : done_(std::move(done)) {}
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  void OnKillFocus(vx::ui::CWnd* next) override;
  void Finish(bool keep);

 private:
  Done done_;
  bool finished_ = false;
};

class CMyTreeView : public vx::ui::CTreeCtrl {
 public:
  explicit CMyTreeView(CElecMapDlg& map) : map_(map) {}
  ~CMyTreeView() override;

  // Empties the items and shows the model under a root item labelled root_label.
  void Fill(SceneTree& scenes, const std::u16string& root_label);
  vx::ui::HTREEITEM root() const { return root_; }
  vx::ui::HTREEITEM ItemOf(const MapNode* node) const;
  MapNode* NodeOf(vx::ui::HTREEITEM item) const;
  MapNode* SelectedNode() const { return NodeOf(GetSelectedItem()); }
  // A node the model gained: as the parent's child at its place in the model.
  vx::ui::HTREEITEM InsertNode(MapNode* node);
  // The node's item and everything under it (the model drops the nodes itself).
  void RemoveNode(MapNode* node);
  void ShowItem(vx::ui::HTREEITEM item);
  void BlinkAlarmItems(const std::vector<MapAlarmEntry>& alarms, int phase);
  // Label editing of the item (scenes, alarm inputs and outputs, edit mode).
  void EditLabel(vx::ui::HTREEITEM item);
  CLabelEdit* label_edit() const { return edit_.get(); }
  void SetEditMode(bool on) { edit_mode_ = on; }

  void OnRButtonDown(vx::ui::UINT flags, vx::ui::CPoint point) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

 protected:
  vx::ui::BOOL ReflectNotify(vx::ui::NMHDR* header, vx::ui::LRESULT* result) override;

 private:
  void InsertChildren(MapNode* parent, vx::ui::HTREEITEM item);
  void EndLabel(vx::ui::HTREEITEM item, bool keep, const std::u16string& text);

  CElecMapDlg& map_;
  SceneTree* scenes_ = nullptr;
  vx::ui::HTREEITEM root_ = 0;
  std::map<const MapNode*, vx::ui::HTREEITEM> items_;
  bool edit_mode_ = true;
  bool showing_ = false;
  std::unique_ptr<CLabelEdit> edit_;
};

}  // namespace elec_map
