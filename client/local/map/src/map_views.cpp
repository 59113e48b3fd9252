/*
 * Shows a scene's picture with device icons on it beside a tree of scenes and devices, and keeps
 * the two selections in step. Icons report mouse actions to the canvas in messages carrying a
 * MapNode pointer; the canvas writes dropped positions into the node's record and passes most menu
 * commands to the dialog. A tree selection shows the scene and marks the icon, and an icon
 * selection goes back to the tree. view_ holds zoom and scroll, so bars, icons and drawing must be
 * refreshed after it changes. Icons and items hold plain node pointers and have to be removed
 * while the node still exists.
 */
#include "map_views.h"

#include <algorithm>
#include <cmath>

#include "client_base/lang_file.h"
#include "elec_map/commands.h"
#include "elec_map/map_settings.h"
#include "elec_map/naming.h"
#include "elec_map/history.h"
#include "elec_map_dlg.h"
#include "popup_menu.h"
#include "skin_loaders.h"
#include "vx/ui/system.h"

namespace elec_map {

using namespace vx::ui;

namespace {

constexpr int kBarThickness = 16;
// Posted by the tree to itself: the finished label editor goes once its handler returned.
constexpr UINT kDropLabelEdit = WM_USER + 0x3E1;
constexpr COLORREF kSelectedFrame = RGB(255, 0, 0);

// Icons by entry kind: scene, server, camera, alarm input, alarm output; alarm icons of the two
// kinds that blink.
constexpr u32 kKindIcon[] = {202, 216, 214, 217, 218};
// 0 means no icon; SetIcons turns it into a null image.
u32 NormalIcon(u32 kind) { return kind < std::size(kKindIcon) ? kKindIcon[kind] : 0; }
u32 AlarmIcon(u32 kind) { return kind == devices::kMapCamera ? 387 : kind == devices::kMapAlarmInput ? 386 : 0; }

// Pointers travel in message parameters on the UI thread only.
template <class T>
T* FromParam(std::uintptr_t v) { return reinterpret_cast<T*>(v); }
std::uintptr_t ToParam(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::u16string NodeName(const MapNode& n) { return FieldText(n.record.name, 18); }

}  // namespace

// ---- icons -------------------------------------------------------------------------------------

CMapDeviceButton::CMapDeviceButton(MapNode* node, CMyScrollView& canvas) : node_(node), canvas_(canvas) {
  SetIcons(NormalIcon(node->record.kind), AlarmIcon(node->record.kind));
}

CMapDeviceButton::~CMapDeviceButton() {
  if (IsCreated()) DestroyWindow();
}

void CMapDeviceButton::SetIcons(u32 normal, u32 alarm) {
  normal_ = normal ? LoadSkinIcon(normal) : QImage();
  alarm_ = alarm ? LoadSkinIcon(alarm) : QImage();
  // The size depends on the normal icon alone; without one it is 0, even if an alarm icon was
  // loaded.
  size_ = normal_.isNull() ? 0 : 16;
}

BOOL CMapDeviceButton::Create(int x, int y, CWnd* parent, int id) {
  // at_one_ is the rectangle at zoom 1 without scrolling. Reposition starts from it instead of the
  // current window, so rounding does not add up over repeated zooming.
  at_one_ = IconRect(x, y, size_);
  return CWnd::Create(u"Button", u"", WS_CHILD | WS_VISIBLE,
                      CRect(at_one_.left, at_one_.top, at_one_.right, at_one_.bottom), parent, id);
}

// Call this after the record's x or y changes. It renews at_one_ but leaves the window where it is
// until Reposition runs.
void CMapDeviceButton::Recentre() { at_one_ = IconRect(int(node_->record.x), int(node_->record.y), size_); }

void CMapDeviceButton::Reposition(int scroll_x, int scroll_y, double zoom) {
  zoom_ = zoom;
  const Rect r = PlaceIcon(at_one_, zoom, scroll_x, scroll_y);
  MoveWindow(r.left, r.top, r.Width(), r.Height());
}

void CMapDeviceButton::SetSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  Invalidate();
}

void CMapDeviceButton::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  // A kind without an alarm icon keeps its normal image in both blink phases.
  const QImage& icon = phase_ == 1 && !alarm_.isNull() ? alarm_ : normal_;
  if (!icon.isNull()) {
    // The side is cut to whole pixels, then centred: at zoom 1.5 it is 24, and a client width of
    // 30 leaves 3 on the left.
    const int side = int(16 * zoom_);
    dc.DrawIcon(client.left + (client.Width() - side) / 2, client.top + (client.Height() - side) / 2,
                side, side, icon);
  }
  dc.Draw3dRect(client, selected_ ? kSelectedFrame : RGB(0, 0, 0), selected_ ? kSelectedFrame : RGB(0, 0, 0));
}

void CMapDeviceButton::OnLButtonDown(UINT, CPoint point) {
  if (movable_) {
    drag_start_ = point;
    dragging_ = true;
    // Capture keeps the moves coming when the cursor runs ahead of the icon.
    SetCapture();
  }
  // Sent in view mode too, where a click still selects. The grab point lets SelectIcon limit the
  // cursor for the drag.
  canvas_.SendMessage(kIconSelect, ToParam(node_), MAKELPARAM(point.x, point.y));
}

void CMapDeviceButton::OnMouseMove(UINT, CPoint point) {
  if (!dragging_) return;
  CRect r;
  GetWindowRect(&r);
  canvas_.ScreenToClient(&r);
  // The point is relative to the icon, which moves along, so the difference is just the step still
  // to make. Grabbed at x 5 and now at 9, the window moves 4 to the right and the cursor is at 5
  // again. The record stays unchanged until the drop.
  r.OffsetRect(point.x - drag_start_.x, point.y - drag_start_.y);
  MoveWindow(r);
  canvas_.Invalidate();  // the labels follow
}

void CMapDeviceButton::OnLButtonUp(UINT, CPoint) {
  if (!movable_ || !dragging_) return;
  // Cleared before the drop message, because DrawLabels leaves out icons that are being dragged.
  dragging_ = false;
  if (GetCapture() == this) ReleaseCapture();
  canvas_.SendMessage(kIconDrop, ToParam(node_), 0);
}

void CMapDeviceButton::OnRButtonDown(UINT, CPoint point) {
  // kNoPoint selects without confining the cursor, as no drag follows.
  canvas_.SendMessage(kIconSelect, ToParam(node_), kNoPoint);
  if (!movable_) return;
  CPoint screen = point;
  ClientToScreen(&screen);
  const int command = TrackPopupMenu(canvas_.map().MapMenu(IconMenuEnabled(int(node_->record.kind))),
                                     TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this);
  // Keep this last: if the command removes this icon, the button no longer exists when the call
  // returns.
  if (command) canvas_.SendMessage(kIconCommand, WPARAM(command), LPARAM(ToParam(node_)));
}

void CMapDeviceButton::OnLButtonDblClk(UINT, CPoint) { canvas_.SendMessage(kIconDblClk, ToParam(node_), 0); }

LRESULT CMapDeviceButton::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kBlinkPhase) {
    phase_ = int(wparam);
    Invalidate();
    return 0;
  }
  return Window<QWidget>::WindowProc(message, wparam, lparam);
}

// ---- the canvas ----------------------------------------------------------------------------------

CMyScrollView::CMyScrollView(CElecMapDlg& map) : map_(map) {}

CMyScrollView::~CMyScrollView() {
  // The icons are child windows of the canvas, so they go before its own window.
  icons_.clear();
  if (IsCreated()) DestroyWindow();
}

BOOL CMyScrollView::Create(const CRect& rect, CWnd* parent, int id) {
  if (!CWnd::Create(u"MapCanvas", u"", WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  // Both bars are created hidden; Relayout shows them when the picture needs them.
  hbar_.Create(WS_CHILD, CRect(0, 0, 10, kBarThickness), this, kBarId);
  vbar_.Create(WS_CHILD | SBS_VERT, CRect(0, 0, kBarThickness, 10), this, kBarId + 1);
  tips_.Create(this);
  for (int i = 0; i < kCursorCount; ++i) cursors_[i] = LoadCursor(kCursorIds[i]);
  Relayout();
  return TRUE;
}

// The client area less the bars visible at this moment, so Relayout must set their visibility
// before asking for it.
CRect CMyScrollView::ViewRect() const {
  CRect r;
  GetClientRect(&r);
  if (hbar_.IsCreated() && hbar_.IsWindowVisible()) r.bottom -= kBarThickness;
  if (vbar_.IsCreated() && vbar_.IsWindowVisible()) r.right -= kBarThickness;
  return r;
}

void CMyScrollView::Relayout() {
  // Resizing or unloading can get here before Create has made the bars.
  if (!hbar_.IsCreated()) return;
  CRect client;
  GetClientRect(&client);
  // The bars take room only when the picture does not fit; each bar can make the other needed.
  bool need_h = false, need_v = false;
  // The second pass lets one bar's room count against the other direction. A 390 x 310 picture in
  // a 400 x 300 client first needs only the vertical bar; that leaves 384 of width, so the
  // horizontal one is needed too.
  for (int pass = 0; pass < 2; ++pass) {
    const int w = client.Width() - (need_v ? kBarThickness : 0);
    const int h = client.Height() - (need_h ? kBarThickness : 0);
    need_h = view_.scaled_width() > w;
    need_v = view_.scaled_height() > h;
  }
  hbar_.ShowWindow(need_h ? SW_SHOW : SW_HIDE);
  vbar_.ShowWindow(need_v ? SW_SHOW : SW_HIDE);
  const CRect view = ViewRect();
  hbar_.MoveWindow(0, view.bottom, view.Width(), kBarThickness);
  vbar_.MoveWindow(view.right, 0, kBarThickness, view.Height());
  view_.SetClient(view.Width(), view.Height());
  view_.ScrollBy(0, 0);  // positions stay within what can be scrolled at this size
  SyncBars();
}

void CMyScrollView::SyncBars() {
  const CRect view = ViewRect();
  // The range is the part that does not fit: 1000 wide in a view of 400 gives 0 to 600. A picture
  // that fits gives 0, not a negative range.
  hbar_.SetScrollRange(0, std::max(0, view_.scaled_width() - view.Width()));
  hbar_.SetScrollPos(view_.scroll_x());
  vbar_.SetScrollRange(0, std::max(0, view_.scaled_height() - view.Height()));
  vbar_.SetScrollPos(view_.scroll_y());
}

void CMyScrollView::OnSize(UINT, int, int) {
  Relayout();
  PlaceIcons();
}

// Icons are windows and do not move with the painted picture, so this must follow each change of
// scroll or zoom.
void CMyScrollView::PlaceIcons() {
  for (const auto& icon : icons_) icon->Reposition(view_.scroll_x(), view_.scroll_y(), view_.zoom());
}

void CMyScrollView::AfterZoom(bool show_zoom) {
  // Comes first because it may pull the scroll position back into range, and PlaceIcons uses that
  // position.
  Relayout();
  PlaceIcons();
  Invalidate();
  // -1 tells the dialog that the zoom is not one of the fixed steps.
  if (show_zoom) map_.ShowZoom(view_.free_zoom() ? -1 : view_.step(), view_.zoom());
}

void CMyScrollView::ShowScene(MapNode* scene, bool record) {
  if (!scene) return;
  // Selecting another device of the shown scene ends here, so picture, zoom and scroll are kept.
  if (shown_ && scene == scene_) return;
  UnloadScene();
  scene_ = scene;
  // The picture comes before the icons, because FitIcon measures them against its natural size.
  // The icons do not exist yet, hence no check inside the call.
  LoadPicture(FieldText(scene->record.picture, 16), false);
  CreateIcons();
  shown_ = true;
  if (record) History().Record(IdOf(*scene));
  map_.UpdateHistoryTips();
}

// Returns the canvas to its state without a scene. Ids can start over because the old icons are
// gone by then. It asks for no repaint itself: ShowScene gets one through LoadPicture, and
// ClearScene adds its own.
void CMyScrollView::UnloadScene() {
  DeleteIcons();
  picture_.Release();
  canvas_.Release();
  view_.Clear();
  next_id_ = kFirstIconId;
  shown_ = false;
  scene_ = nullptr;
  picture_file_.clear();
  band_ = panning_ = false;
  Relayout();
}

void CMyScrollView::ClearScene() {
  UnloadScene();
  Invalidate();
}

bool CMyScrollView::LoadPicture(const std::u16string& file, bool check_icons) {
  picture_.Release();
  canvas_.Release();
  const std::string path = PicturePath(MapsFolder(), file);
  int w = 0, h = 0;
  if (path.empty() || !picture_.Load(path, &w, &h)) {
    // No picture: the view keeps no size, and no icon moves for it.
    view_.Clear();
    AfterZoom(false);
    return false;
  }
  view_.LoadPicture(w, h);
  picture_file_ = file;
  AfterZoom(false);
  map_.ShowZoom(kDefaultZoomStep, 1.0);
  if (check_icons) {
    bool warned = false;
    // One flag serves the whole loop, so several icons that need moving cause a single message.
    for (const auto& icon : icons_) FitIcon(*icon, &warned);
    if (warned) Invalidate();
  }
  return true;
}

bool CMyScrollView::FitIcon(CMapDeviceButton& icon, bool* warned) {
  int x = int(icon.node()->record.x), y = int(icon.node()->record.y);
  // False means that the icon already fits, and then neither record nor window is touched.
  if (!FitIconInto(x, y, icon.IconSize(), view_.natural_width(), view_.natural_height())) return false;
  if (!*warned) {
    *warned = true;
    CDialog::ShowMessageBox(&map_, GetLangText(219), u"", MB_OK);
  }
  icon.node()->record.x = u32(x);
  icon.node()->record.y = u32(y);
  icon.Recentre();
  icon.Reposition(view_.scroll_x(), view_.scroll_y(), view_.zoom());
  // A corrected position counts as a change to the map, even when merely showing the scene caused
  // it.
  map_.SetModified();
  return true;
}

// With check_edges the new icon is fitted at once. CreateIcons passes false and fits the icons
// itself, sharing one warning among them. The returned pointer belongs to icons_.
CMapDeviceButton* CMyScrollView::AddIcon(MapNode* node, bool check_edges) {
  auto icon = std::make_unique<CMapDeviceButton>(node, *this);
  icon->Create(int(node->record.x), int(node->record.y), this, next_id_++);
  icon->SetMovable(map_.edit_mode());
  icon->Reposition(view_.scroll_x(), view_.scroll_y(), view_.zoom());
  tips_.AddTool(icon.get(), node->text);
  CMapDeviceButton* raw = icon.get();
  icons_.push_back(std::move(icon));
  if (check_edges) {
    bool warned = false;
    FitIcon(*raw, &warned);
  }
  Invalidate();
  return raw;
}

void CMyScrollView::CreateIcons() {
  if (!scene_) return;
  bool warned = false;
  for (const auto& child : scene_->children) {
    CMapDeviceButton* icon = AddIcon(child.get(), false);
    FitIcon(*icon, &warned);
  }
  if (warned) Invalidate();
}

void CMyScrollView::DeleteIcons() {
  icons_.clear();
  // Must be reset with the icons: SelectIcon returns early for the node already in selected_, so a
  // recreated icon would otherwise never get its frame.
  selected_ = nullptr;
}

// Gives null for a null node as well, which SelectIcon relies on when nothing was selected before.
CMapDeviceButton* CMyScrollView::IconOf(const MapNode* node) const {
  for (const auto& icon : icons_)
    if (icon->node() == node) return icon.get();
  return nullptr;
}

void CMyScrollView::RemoveIcon(MapNode* node) {
  std::erase_if(icons_, [&](const std::unique_ptr<CMapDeviceButton>& i) { return i->node() == node; });
  // Compares addresses without reading the node.
  if (selected_ == node) selected_ = nullptr;
  Invalidate();
}

void CMyScrollView::UpdateIconLabel(MapNode* node) {
  // Renews the tooltip; the name under the icon is read from the record when the canvas repaints.
  if (CMapDeviceButton* icon = IconOf(node)) tips_.AddTool(icon, node->text);
  Invalidate();
}

void CMyScrollView::BlinkAlarmIcons(const std::vector<MapAlarmEntry>& alarms, int phase) {
  const NameById names = map_.Names();
  for (const MapAlarmEntry& a : alarms)
    for (const auto& icon : icons_) {
      const auto& r = icon->node()->record;
      // The record holds a server id and the alarm a server name, so the id is translated before
      // comparing. Alarms of devices without an icon here are passed over.
      if (r.kind == a.kind && r.index == a.index && names(r.server_id) == a.server) {
        icon->PostMessage(kBlinkPhase, WPARAM(phase), 0);
        break;
      }
    }
}

void CMyScrollView::SelectIcon(MapNode* node, const CPoint* point) {
  CMapDeviceButton* icon = IconOf(node);
  if (!icon) return;
  if (map_.edit_mode() && point && view_.loaded()) {
    // The icon stays inside the picture while it is dragged.
    CRect pic(-view_.scroll_x(), -view_.scroll_y(), view_.scaled_width() - view_.scroll_x(),
              view_.scaled_height() - view_.scroll_y());
    // The limits are for the cursor, so they are shifted by the grab point and shortened by the
    // icon's size. For an unscrolled 800 x 600 picture and a 20 x 20 icon grabbed at (5, 8), x
    // runs from 5 to 785 and y from 8 to 588; at x 785 the icon covers 780 to 800.
    CRect r;
    icon->GetWindowRect(&r);
    pic.right -= r.Width();
    pic.bottom -= r.Height();
    pic.OffsetRect(point->x, point->y);
    ClientToScreen(&pic);
    ClipCursor(&pic);
  }
  // Tested after the clipping, since dragging an icon that is already selected needs the limits
  // too.
  if (selected_ == node) return;
  if (CMapDeviceButton* old = IconOf(selected_)) old->SetSelected(false);
  // Set before the tree is told: SelectItem leads back through ShowItem to this method, which then
  // stops at the test above.
  selected_ = node;
  icon->SetSelected(true);
  // A scene's icon is not selected in the tree, because ShowItem would then replace the shown
  // scene with that one.
  if (node->record.kind != devices::kMapScene) {
    const HTREEITEM item = map_.tree().ItemOf(node);
    if (item && map_.tree().GetSelectedItem() != item) map_.tree().SelectItem(item);
  }
}

void CMyScrollView::OnDropIcon(MapNode* node) {
  CMapDeviceButton* icon = IconOf(node);
  // Comes before the null test so that the cursor is freed even when the node has no icon.
  ClipCursor(nullptr);
  if (!icon) return;
  CRect r;
  icon->GetWindowRect(&r);
  ScreenToClient(&r);
  // The record keeps the icon's centre in picture coordinates. Negative results become 0, as the
  // cast to u32 would turn them into huge numbers.
  node->record.x = u32(std::max(0, DropCoordinate(r.left + r.Width() / 2, view_.scroll_x(), view_.zoom())));
  node->record.y = u32(std::max(0, DropCoordinate(r.top + r.Height() / 2, view_.scroll_y(), view_.zoom())));
  map_.SetModified();
  // Places the window from the stored numbers, so that it shows what will be seen after reloading.
  icon->Recentre();
  icon->Reposition(view_.scroll_x(), view_.scroll_y(), view_.zoom());
  Invalidate();
}

void CMyScrollView::OnIconCommand(int command, MapNode* node) {
  if (!node) return;
  // Device commands go to the dialog, which can use the tree selection made by the right click. A
  // scene's icon never selects its tree item, so its commands are handled below with the node
  // itself.
  if (node->record.kind != devices::kMapScene) {
    map_.SendMessage(WM_COMMAND, WPARAM(command), 0);
    return;
  }
  if (command == kCmdDeleteScene) {
    if (CDialog::ShowMessageBox(&map_, GetLangText(206), u"", MB_YESNO) != IDYES) return;
    map_.DeleteScene(node);
  } else if (command == kCmdEditName) {
    map_.tree().SetFocus();
    map_.tree().EditLabel(map_.tree().ItemOf(node));
  }
}

void CMyScrollView::OnIconDoubleClick(MapNode* node) {
  if (!node) return;
  if (node->record.kind == devices::kMapScene) {
    // The selection change reaches ShowItem, which loads the scene.
    if (const HTREEITEM item = map_.tree().ItemOf(node)) map_.tree().SelectItem(item);
    return;
  }
  map_.OpenCameraWindow(node);
}

CRect CMyScrollView::BandRect() const {
  // Sorts the corners, so a band drawn up or to the left still gives a proper rectangle.
  CRect r(std::min(start_.x, corner_.x), std::min(start_.y, corner_.y), std::max(start_.x, corner_.x),
          std::max(start_.y, corner_.y));
  return r;
}

void CMyScrollView::DrawLabels(CDC& dc) {
  if (!MapSet().show_dev_name) return;
  CFont* font = nullptr;
  // Labels use the main window's font; the dialog's own font is the fallback.
  if (CWnd* main = CWnd::FromHandle(map_.calls().MainWindow()))
    font = reinterpret_cast<CFont*>(main->SendMessage(WM_GETFONT));
  if (!font) font = map_.GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  for (const auto& icon : icons_) {
    // A dragged icon has no label until it is dropped.
    if (icon->dragging()) continue;
    const std::u16string name = NodeName(*icon->node());
    if (name.empty()) continue;
    CRect r;
    icon->GetWindowRect(&r);
    ScreenToClient(&r);
    const CSize extent = dc.GetTextExtent(name);
    // Centred below the icon: edges at 100 and 116 with a text 40 wide start it at 108 - 20 = 88.
    dc.TextOut((r.left + r.right) / 2 - int(extent.cx) / 2, r.bottom + 2, name);
  }
  if (font) dc.SelectObject(old);
}

void CMyScrollView::OnPaint(CDC& dc) {
  canvas_.Paint(dc, picture_, view_);
  DrawLabels(dc);
  if (band_) {
    // A dotted not-XOR frame: what it covers shows through inverted.
    CPen pen(PS_DOT, 1, RGB(0, 0, 0));
    CPen* old_pen = dc.SelectObject(&pen);
    CBrush* old_brush = dc.SelectObject(CBrush::NullBrush());
    const int old_rop = dc.SetROP2(R2_NOTXORPEN);
    dc.Rectangle(BandRect());
    // The old objects go back before the local pen is destroyed, since a pen must not be deleted
    // while it is selected.
    dc.SetROP2(old_rop);
    dc.SelectObject(old_brush);
    dc.SelectObject(old_pen);
  }
}

// Leaves band_ alone, because OnLButtonUp still has to see whether a band was being drawn.
void CMyScrollView::ReleaseMouse() {
  ClipCursor(nullptr);
  if (GetCapture() == this) ReleaseCapture();
  panning_ = false;
}

void CMyScrollView::OnLButtonDown(UINT, CPoint point) {
  if (!view_.loaded()) return;
  SetFocus();
  const CRect view = ViewRect();
  if (mode_ == kSelect) {
    // A picture that fits cannot be panned.
    if (view_.Fits()) return;
    CRect clip = view;
    ClientToScreen(&clip);
    ClipCursor(&clip);
    last_ = point;
    panning_ = true;
    SetCapture();
  } else if (mode_ == kZoomIn) {
    // Keeps the band within both view and picture: with a view 400 wide and a scaled picture of
    // 300, the cursor gets 300.
    CRect clip(view.left, view.top, view.left + std::min(view.Width(), view_.scaled_width()),
               view.top + std::min(view.Height(), view_.scaled_height()));
    ClientToScreen(&clip);
    ClipCursor(&clip);
    start_ = corner_ = point;
    band_ = true;
    SetCapture();
  }
}

void CMyScrollView::OnMouseMove(UINT, CPoint point) {
  if (panning_) {
    // The picture follows the hand, so the scroll runs against the movement: from x 100 to 90
    // scrolls by 10. last_ then moves on, so the next event adds just its own step.
    view_.ScrollBy(last_.x - point.x, last_.y - point.y);
    last_ = point;
    SyncBars();
    PlaceIcons();
    Invalidate();
  } else if (band_) {
    const CRect before = BandRect();
    corner_ = point;
    const CRect after = BandRect();
    // Covers the old and the new frame, so the old one is wiped; the extra pixel takes in the
    // border lines.
    CRect both(std::min(before.left, after.left), std::min(before.top, after.top),
               std::max(before.right, after.right), std::max(before.bottom, after.bottom));
    both.InflateRect(1, 1);
    InvalidateRect(&both);
  }
}

void CMyScrollView::OnLButtonUp(UINT, CPoint point) {
  // Done before anything can return, or the cursor could stay confined after the button is up.
  ReleaseMouse();
  if (!view_.loaded()) {
    band_ = false;
    return;
  }
  bool changed = false;
  if (mode_ == kZoomIn && band_) {
    // Cleared before the repaint so that the frame disappears, whether or not the zoom changes.
    band_ = false;
    corner_ = point;
    Invalidate();
    changed = view_.ZoomInBand(start_.x, start_.y, corner_.x, corner_.y);
  } else if (mode_ == kZoomOut) {
    changed = view_.ZoomOut();
  }
  if (changed) AfterZoom(true);
}

void CMyScrollView::OnRButtonDown(UINT flags, CPoint point) {
  Default();
  if (!map_.edit_mode()) return;
  CPoint screen = point;
  ClientToScreen(&screen);
  const int command = TrackPopupMenu(map_.MapMenu(CanvasMenuEnabled(shown_)),
                                     TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this);
  if (!command) return;
  // Renaming from the canvas is meant for the shown scene, while the tree may have a device
  // selected; hence the scene's item is selected first.
  if (command == kCmdEditName) {
    if (!scene_) return;
    const HTREEITEM item = map_.tree().ItemOf(scene_);
    map_.tree().SelectItem(item);
    map_.tree().EditLabel(item);
    return;
  }
  map_.SendMessage(WM_COMMAND, WPARAM(command), 0);
}

BOOL CMyScrollView::OnMouseWheel(UINT flags, short delta, CPoint) {
  // With Shift or Ctrl held the wheel is consumed without scrolling.
  if (flags & (MK_SHIFT | MK_CONTROL)) return TRUE;
  // The direction counts, not the size of delta: wheel up scrolls by -48 pixels, otherwise by 48.
  view_.ScrollBy(0, delta > 0 ? -3 * 16 : 3 * 16);
  SyncBars();
  PlaceIcons();
  Invalidate();
  return TRUE;
}

BOOL CMyScrollView::OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) {
  if (wnd != this) return CWnd::OnSetCursor(wnd, hit_test, message);
  Cursor cursor = kNormalCursor;
  // The limit cursor appears at the last step in either direction.
  if (mode_ == kZoomIn) cursor = view_.step() < kZoomStepCount - 1 ? kZoomInCursor : kLimitCursor;
  else if (mode_ == kZoomOut) cursor = view_.step() > 0 ? kZoomOutCursor : kLimitCursor;
  else if (panning_ || (message == WM_LBUTTONDOWN && !view_.Fits() && view_.loaded())) cursor = kHandCursor;
  SetCursor(cursors_[cursor]);
  return TRUE;
}

LRESULT CMyScrollView::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kIconSelect: {
      // These macros keep the sign, so points left of or above the icon stay negative. kNoPoint is
      // a reserved value and is not read as a position.
      const CPoint at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      SelectIcon(FromParam<MapNode>(wparam), lparam == kNoPoint ? nullptr : &at);
      return 0;
    }
    case kIconDrop: OnDropIcon(FromParam<MapNode>(wparam)); return 0;
    case kIconCommand: OnIconCommand(int(wparam), FromParam<MapNode>(std::uintptr_t(lparam))); return 0;
    case kIconDblClk: OnIconDoubleClick(FromParam<MapNode>(wparam)); return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const int pos = HIWORD(wparam);
      if (message == WM_HSCROLL) view_.ScrollTo(pos, view_.scroll_y());
      else view_.ScrollTo(view_.scroll_x(), pos);
      PlaceIcons();
      Invalidate();
      return 0;
    }
    default: return Window<QWidget>::WindowProc(message, wparam, lparam);
  }
}

void CMyScrollView::SetZoomStep(int step) {
  if (step < 0 || step >= kZoomStepCount) return;
  // The band's corners belong to the old scale, so a band in progress is given up.
  band_ = false;
  if (view_.SetZoomStep(step)) AfterZoom(false);
}

// ---- the label editor ----------------------------------------------------------------------------

BOOL CLabelEdit::PreTranslateMessage(MSG* msg) {
  // Taken here, before the dialog can treat Enter as OK and Escape as Cancel.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    Finish(msg->wParam == VK_RETURN);
    return TRUE;
  }
  return CEdit::PreTranslateMessage(msg);
}

void CLabelEdit::OnKillFocus(CWnd* next) {
  CEdit::OnKillFocus(next);
  // Clicking elsewhere keeps the text, as Enter does.
  Finish(true);
}

void CLabelEdit::Finish(bool keep) {
  // EndLabel hides the editor, which can take the focus away and lead here again; the flag lets
  // the callback run once.
  if (finished_) return;
  finished_ = true;
  // The owner deletes this editor: the callback is the last thing it runs.
  Done done = std::move(done_);
  if (done) done(keep, GetWindowText());
}

// ---- the scene tree --------------------------------------------------------------------------------

CMyTreeView::~CMyTreeView() {
  edit_.reset();
  if (IsCreated()) DestroyWindow();
}

void CMyTreeView::Fill(SceneTree& scenes, const std::u16string& root_label) {
  scenes_ = &scenes;
  edit_.reset();
  // Holds ReflectNotify back from loading scenes while items are being removed and inserted.
  showing_ = true;
  DeleteAllItems();
  items_.clear();
  root_ = InsertItem(root_label, 0, 0);
  InsertChildren(nullptr, root_);
  Expand(root_, TVE_EXPAND);
  showing_ = false;
}

// Depth first without recursion: each node's item goes in after its parent's, as the last child.
void CMyTreeView::InsertChildren(MapNode* parent, HTREEITEM item) {
  std::vector<std::pair<MapNode*, HTREEITEM>> pending;
  const auto push_children = [&](const std::vector<std::unique_ptr<MapNode>>& children, HTREEITEM under) {
    // Pushed in reverse because the stack gives back the last entry first: for A and B it holds B,
    // A, so A and its children are inserted before B.
    for (auto c = children.rbegin(); c != children.rend(); ++c) pending.emplace_back(c->get(), under);
  };
  push_children(parent ? parent->children : scenes_->tree().Roots(), item);
  while (!pending.empty()) {
    const auto [child, under] = pending.back();
    pending.pop_back();
    // Image 0 is the root's, so entry kinds start at 1.
    const int image = int(child->record.kind) + 1;
    const HTREEITEM c = InsertItem(child->text, image, image, under);
    // Item data leads from item to node and items_ from node to item; both have to be set for each
    // insertion.
    SetItemData(c, LPARAM(ToParam(child)));
    items_[child] = c;
    push_children(child->children, c);
  }
}

HTREEITEM CMyTreeView::ItemOf(const MapNode* node) const {
  const auto it = items_.find(node);
  return it == items_.end() ? HTREEITEM(0) : it->second;
}

MapNode* CMyTreeView::NodeOf(HTREEITEM item) const {
  // The root stands for no node, so selecting it clears the canvas in ShowItem.
  if (!item || item == root_) return nullptr;
  return FromParam<MapNode>(std::uintptr_t(GetItemData(item)));
}

// The node must already be in the model, because its place is taken from there. With siblings A, B
// and the new C, the item goes after B's; siblings without an item are skipped.
HTREEITEM CMyTreeView::InsertNode(MapNode* node) {
  const HTREEITEM parent = node->parent ? ItemOf(node->parent) : root_;
  // After the item of the sibling before it in the model, first when there is none.
  HTREEITEM after = TVI_FIRST;
  const auto& siblings = node->parent ? node->parent->children : scenes_->tree().Roots();
  for (const auto& s : siblings) {
    if (s.get() == node) break;
    if (const HTREEITEM i = ItemOf(s.get())) after = i;
  }
  const int image = int(node->record.kind) + 1;
  const HTREEITEM item = InsertItem(node->text, image, image, parent, after);
  SetItemData(item, LPARAM(ToParam(node)));
  items_[node] = item;
  Expand(parent, TVE_EXPAND);
  return item;
}

void CMyTreeView::RemoveNode(MapNode* node) {
  const HTREEITEM item = ItemOf(node);
  if (!item) return;
  // Runs while the node still exists, as its subtree is walked. DeleteItem takes the child items
  // along, so their entries have to go too.
  devices::MapTree::ForSubtree(*node, [&](const MapNode& n) { items_.erase(&n); });
  DeleteItem(item);
}

void CMyTreeView::ShowItem(HTREEITEM item) {
  CMyScrollView& canvas = map_.canvas();
  MapNode* node = NodeOf(item);
  if (!node) {
    canvas.ClearScene();
    map_.UpdateToolBar(kKindNone);
    return;
  }
  SetRedraw(FALSE);
  if (node->record.kind == devices::kMapScene) {
    canvas.ShowScene(node, true);
  } else if (MapNode* scene = SceneTree::SceneOf(node)) {
    canvas.ShowScene(scene, true);
    // A null point marks the icon without confining the cursor.
    canvas.SelectIcon(node, nullptr);
  }
  SetRedraw(TRUE);
  map_.UpdateToolBar(int(node->record.kind));
}

void CMyTreeView::BlinkAlarmItems(const std::vector<MapAlarmEntry>& alarms, int phase) {
  if (!scenes_) return;
  const NameById names = map_.Names();
  for (const MapAlarmEntry& a : alarms)
    if (MapNode* n = scenes_->FindAlarmItem(a, names))
      if (const HTREEITEM item = ItemOf(n)) PostMessage(kBlinkPhase, WPARAM(item), LPARAM(phase));
}

void CMyTreeView::EditLabel(HTREEITEM item) {
  MapNode* node = NodeOf(item);
  if (!node || !CanEditLabel(int(node->record.kind), edit_mode_)) return;
  EnsureVisible(item);
  CRect r;
  GetItemRect(item, &r, TRUE);
  // Short names still get an editor at least 120 wide.
  r.right = std::max(r.right, r.left + 120);
  // Replaces any earlier editor. The callback keeps the item, and EndLabel looks up its node when
  // editing ends.
  edit_ = std::make_unique<CLabelEdit>([this, item](bool keep, const std::u16string& text) {
    EndLabel(item, keep, text);
  });
  edit_->Create(WS_CHILD | WS_VISIBLE | WS_BORDER, r, this, 1);
  edit_->SetLimitText(int(kNameChars));
  // Starts from the name in the record, which need not equal the item's text.
  edit_->SetWindowText(NodeName(*node));
  edit_->SetSel(0, -1);
  edit_->SetFocus();
}

void CMyTreeView::EndLabel(HTREEITEM item, bool keep, const std::u16string& text) {
  // The editor goes after this call returns: it may be running it.
  if (edit_) {
    edit_->ShowWindow(SW_HIDE);
    PostMessage(kDropLabelEdit, 0, 0);
  }
  MapNode* node = NodeOf(item);
  // After Escape the old name stays.
  if (!keep || !node || !scenes_) return;
  switch (scenes_->Rename(node, text, map_.Names())) {
    case RenameResult::kIgnored: return;
    case RenameResult::kDuplicate: {
      const u32 kind = node->record.kind;
      const int id = kind == devices::kMapScene ? 214 : kind == devices::kMapAlarmInput ? 215 : 216;
      CDialog::ShowMessageBox(&map_, GetLangText(id), u"", MB_OK);
      return;
    }
    case RenameResult::kRenamed:
      // On success the item takes the node's text, and the icon's tooltip and label follow.
      SetItemText(item, node->text);
      map_.canvas().UpdateIconLabel(node);
      return;
  }
}

void CMyTreeView::OnRButtonDown(UINT flags, CPoint point) {
  if (!edit_mode_) return;
  const HTREEITEM hit = HitTest(point);
  CommandSet enabled = TreeMenuEnabled(kKindNone);
  if (hit) {
    // Selected before the menu opens, so the command applies to the item under the cursor.
    SelectItem(hit);
    enabled = TreeMenuEnabled(KindOf(NodeOf(hit)));
  }
  CPoint screen = point;
  ClientToScreen(&screen);
  const int command = TrackPopupMenu(map_.MapMenu(enabled), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                     screen.x, screen.y, this);
  if (command) map_.SendMessage(WM_COMMAND, WPARAM(command), 0);
}

LRESULT CMyTreeView::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kBlinkPhase) {
    const HTREEITEM item = HTREEITEM(wparam);
    // The message was posted, so the tree may have changed since; a node no longer in items_ is
    // left alone.
    if (MapNode* n = NodeOf(item); n && items_.count(n)) {
      if (n->record.kind == devices::kMapCamera) {
        // Phase 0 restores the kind's normal image, any other phase shows the alarm one.
        const int image = lparam ? kImageCameraAlarm : int(devices::kMapCamera) + 1;
        SetItemImage(item, image, image);
      } else if (n->record.kind == devices::kMapAlarmInput) {
        const int image = lparam ? kImageProbeAlarm : int(devices::kMapAlarmInput) + 1;
        SetItemImage(item, image, image);
      }
    }
    return 0;
  }
  if (message == kDropLabelEdit) {
    edit_.reset();
    return 0;
  }
  return CTreeCtrl::WindowProc(message, wparam, lparam);
}

BOOL CMyTreeView::ReflectNotify(NMHDR* header, LRESULT* result) {
  if (header->code == TVN_SELCHANGED) {
    // Keyboard, mouse and program selections all meet here, so ShowItem is the one way from the
    // tree to the canvas.
    if (!showing_) ShowItem(reinterpret_cast<NMTREEVIEW*>(header)->itemNew.hItem);
    *result = 0;
    return TRUE;
  }
  if (header->code == NM_DBLCLK) {
    // Double-clicking a scene opens no window; the tree just expands or collapses it.
    if (MapNode* n = SelectedNode(); n && n->record.kind != devices::kMapScene) map_.OpenCameraWindow(n);
    *result = 0;  // then expand or collapse
    return TRUE;
  }
  return FALSE;
}

}  // namespace elec_map
