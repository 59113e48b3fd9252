/*
 * Runs the electronic map window and the live camera pop-ups it opens. The scene tree holds the
 * map's nodes, and the tree view and canvas show the same MapNode pointers, so node changes start
 * in the dialog and are passed to both views. Commands from the tool bar and the map menu meet in
 * OnCommand. An alarm goes through PopupAlarm, which records it, restarts the blink timer and may
 * select an item or open a pop-up. Pop-ups take a slot from the pool and hand it back on closing,
 * while their window objects stay for reuse. Dialog templates must be registered before either
 * kind of map window is created.
 */
#include "elec_map_dlg.h"

#include <cstdio>

#include "client_base/lang_file.h"
#include "elec_map/commands.h"
#include "elec_map/history.h"
#include "elec_map/map_settings.h"
#include "elec_map/naming.h"
#include "map_set_device_dlg.h"
#include "map_set_dlg.h"
#include "popup_menu.h"
#include "skin_loaders.h"
#include "ui_picture/picture_file_dlg.h"
#include "vx/code_page.h"

namespace elec_map {

using namespace vx::ui;

namespace {

// Pairs a tool bar command with the number of its language string; BuildToolBar turns each pair
// into a button tip.
struct Tip {
  int command;
  u32 string;
};
constexpr Tip kTips[] = {{kCmdBack, 169},         {kCmdForward, 170},     {kCmdSelectMode, 171},
                         {kCmdZoomInMode, 172},   {kCmdZoomOutMode, 173}, {kCmdAddSubScene, 200},
                         {kCmdDeleteScene, 174},  {kCmdChangePicture, 199}, {kCmdAddCameras, 176},
                         {kCmdAddProbes, 177},    {kCmdAddAnnunciators, 175}, {kCmdDeleteDevice, 201},
                         {kCmdMapSettings, 180}};
constexpr int kZoomBoxWidth = 80;
// The index is the zoom step itself, so the order here must match the steps that ShowZoom and
// OnZoomBox exchange with the canvas.
const char16_t* const kZoomTexts[kZoomStepCount] = {u"25%", u"50%", u"75%", u"100%", u"125%", u"150%", u"175%", u"200%"};
// Tree images: root, scene, server, camera, alarm input, alarm output, camera and input alarms.
constexpr u32 kTreeIcons[] = {201, 202, 216, 214, 217, 218, 387, 386};

// Gives an empty name for a scene that no longer exists, so tips and menus can ask about any id in
// the history.
std::u16string HistoryName(SceneTree& scenes, const SceneId& id) {
  const MapNode* n = scenes.FindById(id);
  return n ? FieldText(n->record.name, 18) : std::u16string();
}

}  // namespace

// Both launchers call this before creating a dialog, so it runs again each time the editor is
// opened.
void RegisterElecMapTemplates() {
  DialogTemplate t;
  t.id = CElecMapDlg::kTemplateId;
  t.name = "IDD_ELECMAP_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX;
  t.caption = u"Electronic Map";
  t.cx = 420, t.cy = 280;
  RegisterDialogTemplate(t);
  DialogTemplate v;
  v.id = CVideoDlg::kTemplateId;
  v.name = "IDD_DIALOG_VIDEO";
  v.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  v.caption = u"";
  v.cx = 235, v.cy = 176;
  RegisterDialogTemplate(v);
  RegisterMapSetTemplate();
  RegisterMapSetDeviceTemplate();
}

// ---- the pop-up ------------------------------------------------------------------------------

LRESULT CPopupVideoArea::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // State messages are aimed at this area because its handle went out with the channel request.
  // They end here even if the parent is not a pop-up; everything else takes the normal path.
  if (message == devices::kMsgLoginState || message == devices::kMsgChannelState) {
    if (auto* popup = dynamic_cast<CVideoDlg*>(GetParent())) popup->OnState(message, wparam, lparam);
    return 0;
  }
  return CVideoArea::WindowProc(message, wparam, lparam);
}

CVideoDlg::CVideoDlg(CElecMapDlg& map, int slot) : CRTDialog(kTemplateId, &map), map_(map), slot_(slot) {}

// The window goes while this is still a CVideoDlg. Once the base destructor runs, virtual handlers
// no longer reach this class and its members are gone.
CVideoDlg::~CVideoDlg() {
  if (IsCreated()) DestroyWindow();
}

BOOL CVideoDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  CRect client;
  GetClientRect(&client);
  area_.Create(u"VideoArea", u"", WS_CHILD | WS_VISIBLE, client, this, 1008);
  return TRUE;
}

void CVideoDlg::OnSize(UINT type, int cx, int cy) {
  CRTDialog::OnSize(type, cx, cy);
  // A size message can arrive while the dialog is still being created, before OnInitDialog has
  // made the area.
  if (area_.IsCreated()) area_.MoveWindow(0, 0, cx, cy);
}

void CVideoDlg::SetCamera(const PopupCamera& camera, const std::u16string& caption) {
  camera_ = camera;
  SetWindowText(caption);
}

// SetCamera must come first, as without a camera nothing is asked for. The request is posted
// before the connect starts, so it is already waiting at the device when the connection comes up.
// If the camera's node or device cannot be found, the pop-up stays open without a picture.
void CVideoDlg::Open() {
  if (!camera_) return;
  app_windows::MainWindowCalls& calls = map_.calls();
  app_windows::Node* node = calls.FindChannelNode(camera_->server_id.data(), int(camera_->index));
  if (!node) return;
  device_ = calls.GetNodeDevice(node);
  if (!device_) return;
  // The display id is shared with the request, so whoever carries the request out can fill it in
  // later, even after this pop-up has dropped its own share. Zero means nothing is shown yet,
  // which OnClose relies on.
  display_ = std::make_shared<std::atomic<devices::DisplayId>>(0);
  devices::ChannelRequest r;
  r.channel = int(node->record.channel);
  r.transport = int(node->record.transport);
  r.operation = 0;
  r.window = area_.GetSafeHwnd();
  r.display = display_;
  device_->PostChannelRequest(r);
  calls.StartDeviceConnect(node);
}

void CVideoDlg::OnState(UINT message, WPARAM device, LPARAM state) {
  // Drops messages from a device other than the current one, such as a late message for the camera
  // this reused window showed before.
  if (!device_ || WPARAM(device_->Id()) != device) return;
  // A string number of 0 means the state has no text, and the area's old text is then cleared.
  const int id = PopupStateString(message == devices::kMsgLoginState, static_cast<long long>(state));
  area_.SetText(id ? GetLangText(u32(id)) : std::u16string());
  area_.Invalidate();
}

// Ends the viewing but keeps the window: the stream is stopped, the main window is told, the
// members are reset and the slot goes back to the pool. With camera_ empty afterwards,
// DestroyPopups passes over this window.
void CVideoDlg::OnClose() {
  if (device_ && camera_) {
    const int channel = int(camera_->index);
    const devices::DisplayId shown = display_ ? display_->load() : 0;
    // A nonzero id means the channel is already on display and that display is removed. With zero
    // the request may still be waiting, so it is withdrawn by channel and window handle instead.
    if (shown) device_->RemoveChannelDisplay(channel, shown);
    else device_->CancelChannelRequest(0, channel, area_.GetSafeHwnd());
    app_windows::MainWindowCalls& calls = map_.calls();
    if (app_windows::Node* node = calls.FindChannelNode(camera_->server_id.data(), channel))
      if (CWnd* main = CWnd::FromHandle(calls.MainWindow()))
        main->SendMessage(kPaneBarRefresh, WPARAM(node->item), LPARAM(device_->GetChannelState(channel)));
  }
  camera_.reset();
  device_.reset();
  display_.reset();
  area_.SetText(u"");
  area_.ClearPicture();
  map_.ReleaseVideoWindow(*this);
  ShowWindow(SW_HIDE);
}

BOOL CVideoDlg::PreTranslateMessage(MSG* msg) {
  // Swallowed so that neither key reaches the default dialog handling.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CRTDialog::PreTranslateMessage(msg);
}

// ---- the map window ----------------------------------------------------------------------------

CElecMapDlg::CElecMapDlg(app_windows::MainWindowCalls& calls, bool edit_mode, CWnd* parent)
    : CRTDialog(kTemplateId, parent), calls_(calls), edit_mode_(edit_mode), tree_(*this), canvas_(*this),
      // The timers' clock, which tests move.
      alarms_([] { return GetTickCount(); }) {}

CElecMapDlg::~CElecMapDlg() {
  // Destroying the window here lets OnDestroy run with the tree, canvas and pop-ups still alive;
  // it would be too late in the base destructor.
  if (IsCreated()) DestroyWindow();
}

NameById CElecMapDlg::Names() {
  // The returned function holds this dialog's pointer, so it must not outlive the dialog.
  return [this](const char id[32]) { return calls_.GetNodeNameById(id); };
}

// The order matters: the splitter must exist before its two panes, and the tool bar, panes and
// images before initialised_ lets Layout run. Loading the scenes comes after that, since it fills
// the tree and touches the canvas.
BOOL CElecMapDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  BuildToolBar();
  splitter_.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, kSplitterId);
  tree_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                   TVS_SHOWSELALWAYS,
               CRect(0, 0, kTreeWidth, 100), &splitter_, splitter_.IdFromRowCol(0, 0));
  canvas_.Create(CRect(0, 0, 100, 100), &splitter_, splitter_.IdFromRowCol(0, 1));
  splitter_.SetPane(0, 0, &tree_);
  splitter_.SetPane(0, 1, &canvas_);
  tree_.SetEditMode(edit_mode_);
  images_.Create(16, 16, ILC_COLOR32 | ILC_MASK, int(std::size(kTreeIcons)), 0);
  for (const u32 id : kTreeIcons) {
    QImage icon = LoadSkinIcon(id);
    // A missing icon becomes a transparent one rather than being skipped, because the tree refers
    // to images by position. Without it, a failure at index 2 would shift the camera image from 3
    // to 2.
    if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::transparent);
    images_.Add(icon.scaled(16, 16), CLR_NONE);
  }
  tree_.SetImageList(&images_, TVSIL_NORMAL);
  initialised_ = true;
  Layout();
  LoadSceneTree();
  ShowWindow(SW_MAXIMIZE);
  UpdateHistoryTips();
  return TRUE;
}

void CElecMapDlg::BuildToolBar() {
  toolbar_.Create(this, WS_VISIBLE, kToolBarId);
  // The buttons and their pictures; the zoom box takes the place of 32840.
  toolbar_.LoadToolBar(kToolBarId);
  // Adds the drop-down arrow to the two history buttons; a click on it arrives as TBN_DROPDOWN in
  // WindowProc, a click on the button itself as a command.
  for (const UINT id : {UINT(kCmdBack), UINT(kCmdForward)}) {
    const int i = toolbar_.CommandToIndex(id);
    toolbar_.SetButtonStyle(i, toolbar_.GetButtonStyle(i) | TBSTYLE_DROPDOWN);
  }
  // The button becomes a separator of the box's width, and its rectangle is read only after that
  // change, so the combo box fits the gap exactly.
  const int zoom = toolbar_.CommandToIndex(kCmdZoomBox);
  toolbar_.SetButtonInfo(zoom, kCmdZoomBox, TBSTYLE_SEP, kZoomBoxWidth);
  CRect r;
  toolbar_.GetItemRect(zoom, &r);
  // For a drop-down list the height given at creation includes the opened list, so 200 is the room
  // for the list and not the height of the closed box.
  r.bottom = r.top + 200;
  toolbar_.m_combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, r, &toolbar_, kCmdZoomBox);
  for (const char16_t* text : kZoomTexts) toolbar_.m_combo.AddString(text);
  toolbar_.m_combo.SetCurSel(kDefaultZoomStep);
  for (const Tip& t : kTips) toolbar_.SetButtonTip(UINT(t.command), GetLangText(t.string));
  toolbar_.CheckButton(kCmdSelectMode, TRUE);
  // These start disabled, and UpdateToolBar switches them on once it is known what kind of item is
  // selected.
  for (const int id : {kCmdAddSubScene, kCmdDeleteScene, kCmdChangePicture, kCmdAddAnnunciators,
                       kCmdAddCameras, kCmdAddProbes})
    toolbar_.EnableButton(UINT(id), FALSE);
  toolbar_.EnableButton(kCmdDeleteDevice, TRUE);
}

void CElecMapDlg::Layout() {
  // Size messages sent during creation come before the tool bar and splitter exist.
  if (!initialised_) return;
  CRect client;
  GetClientRect(&client);
  // With a client area of 800 x 600 and buttons 22 high, the bar is 26 high, the splitter gets
  // 574, and the panes are 120 and 680 wide. The lower limits of 1 keep a tiny window from giving
  // zero or negative sizes.
  const int bar = int(toolbar_.ButtonSize().cy) + 4;
  toolbar_.MoveWindow(0, 0, client.Width(), bar);
  splitter_.MoveWindow(0, bar, client.Width(), std::max(1, client.Height() - bar));
  splitter_.setSizes({kTreeWidth, std::max(client.Width() - kTreeWidth, 1)});
}

void CElecMapDlg::OnSize(UINT type, int cx, int cy) {
  CRTDialog::OnSize(type, cx, cy);
  Layout();
}

// Replaces the whole scene tree. The canvas lets go first, since it points at nodes that the load
// replaces. Without stores the map is emptied. History entries whose scenes did not survive are
// then pruned, and the selection returns to the root. Node pointers taken before this call must
// not be used after it.
void CElecMapDlg::LoadSceneTree() {
  canvas_.UnloadScene();
  const devices::ServerTree* devices = calls_.DeviceTree();
  if (devices::ClientStores* stores = calls_.Stores()) scenes_.Load(*stores, devices ? *devices : no_devices_);
  else scenes_.tree().Clear();
  tree_.Fill(scenes_, GetLangText(221));
  History().Prune([this](const SceneId& id) { return scenes_.Exists(id); });
  tree_.SelectItem(tree_.root());
  tree_.ShowItem(tree_.root());
  UpdateHistoryTips();
}

// Switches off everything that depends on the selection, then enables what this kind of item and
// the edit mode allow. The zoom box is a combo box in place of a button, so it is handled through
// its own window both times.
void CElecMapDlg::UpdateToolBar(int kind) {
  for (const int id : ToolBarSwitched()) {
    if (id == kCmdZoomBox) continue;
    toolbar_.EnableButton(UINT(id), FALSE);
  }
  toolbar_.m_combo.EnableWindow(FALSE);
  for (const int id : ToolBarEnabled(kind, edit_mode_)) {
    if (id == kCmdZoomBox) toolbar_.m_combo.EnableWindow(TRUE);
    else toolbar_.EnableButton(UINT(id), TRUE);
  }
  toolbar_.EnableButton(kCmdMapSettings, TRUE);
}

// Shows the canvas's zoom in the box. A zoom between the fixed steps is added as one extra entry
// at the end: a factor of 0.3333 with no matching step appears as "33.33%". The extra entry from
// the previous call is removed first, so there is never more than one.
void CElecMapDlg::ShowZoom(int step, double factor) {
  CComboBox& box = toolbar_.m_combo;
  if (box.GetCount() > kZoomStepCount) box.DeleteString(kZoomStepCount);
  if (step >= 0 && step < box.GetCount()) {
    box.SetCurSel(step);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%5.2f%%", factor * 100);
  box.SetCurSel(box.AddString(vx::Utf8ToWide(text)));
}

void CElecMapDlg::OnZoomBox() {
  CComboBox& box = toolbar_.m_combo;
  const int chosen = box.GetCurSel();
  // Picking the extra in-between entry changes nothing, as it only states the zoom already in use.
  if (chosen < 0 || chosen >= kZoomStepCount) return;
  if (box.GetCount() > kZoomStepCount) box.DeleteString(kZoomStepCount);
  // Selected again because removing an entry from the list can disturb the current selection.
  box.SetCurSel(chosen);
  canvas_.SetZoomStep(chosen);
}

// Brings the history buttons and their tips in line with the history. With ids A, B, C at position
// 1, enabled buttons name A for back and C for forward. The position checks also keep the index
// inside the list at either end.
void CElecMapDlg::UpdateHistoryTips() {
  SceneHistory& h = History();
  const auto& ids = h.ids();
  const int pos = h.position();
  const bool back_on = toolbar_.IsButtonEnabled(kCmdBack), forward_on = toolbar_.IsButtonEnabled(kCmdForward);
  toolbar_.SetButtonTip(kCmdBack, back_on && pos >= 1
                                      ? GetLangText(217) + u" " + HistoryName(scenes_, ids[std::size_t(pos - 1)])
                                      : GetLangText(169));
  toolbar_.SetButtonTip(kCmdForward, forward_on && h.CanGoForward()
                                         ? GetLangText(218) + u" " + HistoryName(scenes_, ids[std::size_t(pos + 1)])
                                         : GetLangText(170));
  toolbar_.EnableButton(kCmdBack, h.CanGoBack());
  toolbar_.EnableButton(kCmdForward, h.CanGoForward());
}

// The tips are refreshed even when the scene is gone, since the caller may already have moved the
// history position.
bool CElecMapDlg::ShowHistoryScene(const SceneId& id) {
  MapNode* scene = scenes_.FindById(id);
  if (scene) {
    canvas_.ShowScene(scene, false);
    if (const HTREEITEM item = tree_.ItemOf(scene)) tree_.SelectItem(item);
  }
  UpdateHistoryTips();
  return scene != nullptr;
}

void CElecMapDlg::OnHistoryMenu(int command) {
  SceneHistory& h = History();
  // Pruned before positions are collected, because the menu's command numbers are built from
  // positions and must match the list that Choose looks into.
  h.Prune([this](const SceneId& id) { return scenes_.Exists(id); });
  const std::vector<int> positions = command == kCmdBack ? h.BackPositions() : h.ForwardPositions();
  if (positions.empty()) return;
  MenuItem popup = MenuItem::Popup(u"", {});
  for (const int p : positions)
    popup.items.push_back(MenuItem::Command(u32(kCmdHistoryFirst + p), HistoryName(scenes_, h.ids()[std::size_t(p)])));
  CRect r;
  toolbar_.GetItemRect(toolbar_.CommandToIndex(UINT(command)), &r);
  CPoint corner(r.left, r.bottom);
  toolbar_.ClientToScreen(&corner);
  const int chosen = TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, corner.x, corner.y, this);
  // With TPM_RETURNCMD the choice is returned instead of sent as a command, and 0 means the menu
  // was dismissed. Otherwise, position 3 comes back as kCmdHistoryFirst + 3 and the subtraction
  // restores it.
  if (chosen < kCmdHistoryFirst) return;
  const SceneId id = h.Choose(chosen - kCmdHistoryFirst, [this](const SceneId& s) { return scenes_.Exists(s); });
  if (!id.empty()) ShowHistoryScene(id);
}

MenuItem CElecMapDlg::MapMenu(const CommandSet& enabled) const {
  std::vector<MenuItem> items = {
      MenuItem::Command(kCmdAddScene, u"&Add Scene"),      MenuItem::Command(kCmdAddSubScene, u"Add Subscene"),
      MenuItem::Command(kCmdChangePicture, u"Change picture"), MenuItem::Separator(),
      MenuItem::Command(kCmdAddCameras, u"Add Camera"),     MenuItem::Command(kCmdAddProbes, u"Add Probe"),
      MenuItem::Command(kCmdAddAnnunciators, u"Add Annunciator"), MenuItem::Separator(),
      MenuItem::Command(kCmdDeleteDevice, u"Delete Device"), MenuItem::Command(kCmdDeleteScene, u"Delete Scene"),
      MenuItem::Separator(),                                MenuItem::Command(kCmdEditName, u"Edit Name")};
  std::vector<MenuItem> menu = {MenuItem::Popup(u"Map", std::move(items))};
  // The translation works on a whole menu, so the pop-up is wrapped in a list of one and taken out
  // again afterwards.
  TranslateMenu(menu, "IDR_ELECMAP_MENU");
  MenuItem popup = std::move(menu.front());
  for (MenuItem& i : popup.items)
    if (!i.separator) i.grayed = !enabled.count(int(i.id));
  return popup;
}

BOOL CElecMapDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  // Tested before the sender check below, because the box's notifications carry the combo box's
  // own handle and would be turned away there.
  if (id == kCmdZoomBox) {
    if (HIWORD(wparam) == CBN_SELCHANGE) OnZoomBox();
    return TRUE;
  }
  // Menu commands have no sender handle and tool bar clicks carry the tool bar's. Notifications
  // from other child controls go to the base class even if their ids happen to match a command.
  if (lparam == 0 || CWnd::FromHandle(HWND(lparam)) == &toolbar_) {
    switch (id) {
      case kCmdBack:
      case kCmdForward: {
        SceneHistory& h = History();
        const auto exists = [this](const SceneId& s) { return scenes_.Exists(s); };
        const SceneId scene = id == kCmdBack ? h.Back(exists) : h.Forward(exists);
        if (!scene.empty()) ShowHistoryScene(scene);
        else UpdateHistoryTips();
        return TRUE;
      }
      case kCmdSelectMode:
      case kCmdZoomInMode:
      case kCmdZoomOutMode: SetMouseMode(id); return TRUE;
      case kCmdAddScene: OnNewScene(false); return TRUE;
      case kCmdAddSubScene: OnNewScene(true); return TRUE;
      case kCmdDeleteScene: OnDeleteScene(); return TRUE;
      case kCmdChangePicture: OnChangePicture(); return TRUE;
      case kCmdAddCameras: OnAddDevices(devices::kMapCamera); return TRUE;
      case kCmdAddProbes: OnAddDevices(devices::kMapAlarmInput); return TRUE;
      case kCmdAddAnnunciators: OnAddDevices(devices::kMapAlarmOutput); return TRUE;
      case kCmdDeleteDevice: OnDeleteDevice(); return TRUE;
      case kCmdEditName: OnEditName(); return TRUE;
      case kCmdMapSettings: OnMapSettings(); return TRUE;
      default: break;
    }
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

LRESULT CElecMapDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header && header->code == TBN_DROPDOWN) {
      // For this notification iItem is the command id of the button, which tells the back list
      // from the forward list.
      OnHistoryMenu(reinterpret_cast<const NMTOOLBAR*>(lparam)->iItem);
      return 0;
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

BOOL CElecMapDlg::PreTranslateMessage(MSG* msg) {
  // Enter and Esc close nothing here; the label editor sees them first.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    if (CLabelEdit* edit = tree_.label_edit(); edit && CWnd::GetFocus() == edit) return edit->PreTranslateMessage(msg);
    return TRUE;
  }
  return CRTDialog::PreTranslateMessage(msg);
}

void CElecMapDlg::SetMouseMode(int command) {
  canvas_.SetMouseMode(command == kCmdSelectMode ? CMyScrollView::kSelect
                       : command == kCmdZoomInMode ? CMyScrollView::kZoomIn
                                                   : CMyScrollView::kZoomOut);
  // Checks the chosen mode's button and clears the other two, so they behave as one group.
  for (const int id : {kCmdSelectMode, kCmdZoomInMode, kCmdZoomOutMode}) toolbar_.CheckButton(UINT(id), id == command);
}

std::optional<std::u16string> CElecMapDlg::ImportPicture(std::u16string_view old_picture) {
  CPictureFileDlg dialog(this);
  if (!dialog.DoModal()) return std::nullopt;
  ImportOptions options;
  options.trans_to_jpg = MapSet().trans_to_jpg != 0;
  options.quality = MapSet().quality;
  // The namespace is needed: the bare name would find this member function instead of the import
  // routine.
  return elec_map::ImportPicture(MapsFolder(), vx::WideToUtf8(dialog.GetPathName()), options, old_picture);
}

// Picks the parent, imports the picture and only then creates the scene, so cancelling the file
// dialog leaves no scene without a picture. With a device selected, the scene that holds it is the
// reference. A subscene goes under that scene, and otherwise the new scene goes beside it under
// the same parent. With the root selected only the subscene command works, and it passes a null
// parent.
void CElecMapDlg::OnNewScene(bool sub_scene) {
  MapNode* selected = tree_.SelectedNode();
  MapNode* scene = SceneTree::SceneOf(selected);
  if (selected && !scene) return;
  MapNode* parent = nullptr;
  if (sub_scene) parent = scene;
  else if (!scene) return;  // the root item: no scene beside it
  else parent = scene->parent;
  const std::optional<std::u16string> picture = ImportPicture({});
  if (!picture) return;
  MapNode* node = scenes_.AddScene(parent, GetLangText(205), *picture);
  const HTREEITEM item = tree_.InsertNode(node);
  tree_.SelectItem(item);
  // Opens the label at once so that the user can replace the default name.
  tree_.EditLabel(item);
}

void CElecMapDlg::OnChangePicture() {
  MapNode* scene = SceneTree::SceneOf(tree_.SelectedNode());
  if (!scene) return;
  const std::optional<std::u16string> picture = ImportPicture(FieldText(scene->record.picture, 16));
  if (!picture) return;
  // The record's field has 16 characters, and the name is cut to 15 before it is stored.
  devices::SetFieldText(scene->record.picture, 16, picture->substr(0, 15));
  if (canvas_.scene() == scene) canvas_.LoadPicture(*picture, true);
  scenes_.SetModified();
}

void CElecMapDlg::DeleteScene(MapNode* scene) {
  if (!scene || scene->record.kind != devices::kMapScene) return;
  // The canvas lets go of what it shows inside the scene before the nodes go.
  for (MapNode* s = canvas_.scene(); s; s = s->parent)
    if (s == scene) {
      // Reached when the shown scene is the one being deleted or lies below it at any depth.
      canvas_.ClearScene();
      break;
    }
  // The scene may also appear as an icon on its parent's canvas. Icon and tree item are found
  // through the node, so both go before DeleteScene frees it; the history is pruned after that,
  // when Exists no longer finds the deleted scenes.
  canvas_.RemoveIcon(scene);
  tree_.RemoveNode(scene);
  scenes_.DeleteScene(scene, MapsFolder());
  History().Prune([this](const SceneId& id) { return scenes_.Exists(id); });
  tree_.ShowItem(tree_.GetSelectedItem());
  UpdateHistoryTips();
}

void CElecMapDlg::OnDeleteScene() {
  MapNode* scene = SceneTree::SceneOf(tree_.SelectedNode());
  if (!scene) return;
  if (CDialog::ShowMessageBox(this, GetLangText(206), u"", MB_YESNO) != IDYES) return;
  DeleteScene(scene);
}

void CElecMapDlg::OnAddDevices(u32 kind) {
  devices::ClientStores* stores = calls_.Stores();
  if (!stores) return;
  CMapSetDeviceDlg dialog(kind, scenes_, tree_.SelectedNode(), *stores, Names(), &tree_);
  if (dialog.DoModal() != IDOK) return;
  for (MapNode* node : dialog.added()) {
    tree_.InsertNode(node);
    // Only devices placed in the scene now on the canvas get an icon at once.
    if (canvas_.scene() == node->parent) canvas_.AddIcon(node, false);
  }
}

void CElecMapDlg::OnDeleteDevice() {
  MapNode* node = tree_.SelectedNode();
  if (!node || node->record.kind == devices::kMapScene) return;
  if (CDialog::ShowMessageBox(this, GetLangText(211), u"", MB_YESNO) != IDYES) return;
  // As with scenes, both views drop the node before the tree of scenes deletes it, after which the
  // pointer is dead.
  canvas_.RemoveIcon(node);
  tree_.RemoveNode(node);
  scenes_.DeleteDevice(node);
  tree_.ShowItem(tree_.GetSelectedItem());
}

void CElecMapDlg::OnEditName() {
  const HTREEITEM item = tree_.GetSelectedItem();
  tree_.EditLabel(item);
}

void CElecMapDlg::OnMapSettings() {
  CMapSetDlg dialog(this);
  if (dialog.DoModal() == IDOK) canvas_.Invalidate();
}

void CElecMapDlg::OnClose() {
  // Saved before the scene is unloaded and the dialog ends. The view window never writes, even if
  // its scenes are marked as modified.
  if (edit_mode_ && scenes_.modified())
    if (devices::ClientStores* stores = calls_.Stores()) scenes_.Save(*stores);
  canvas_.UnloadScene();
  if (IsModal()) EndDialog(IDCANCEL);
  else ShowWindow(SW_HIDE);
}

void CElecMapDlg::OnDestroy() {
  // The timer stops first, so no blink can reach the views while they are being taken down. The
  // pop-ups follow while this dialog is still whole, because closing one calls back into it.
  KillTimer(kBlinkTimer);
  DestroyPopups();
  alarms_.Clear();
  CRTDialog::OnDestroy();
}

void CElecMapDlg::DestroyPopups() {
  for (auto& w : windows_)
    if (w && w->camera()) w->OnClose();
  windows_.clear();
}

// ---- alarms and pop-ups ----------------------------------------------------------------------------

void CElecMapDlg::PopupAlarm(int event, const std::u16string& server, int channel) {
  // Without settings both alarm options count as off. A reaction of kind 0 leaves the alarm
  // unrecorded and the running timer untouched.
  const settings::LocalSettings* settings = calls_.CurrentSettings();
  const AlarmReaction reaction = ReactTo(event, settings && settings->alarm.popup_map,
                                         MapSet().switch_map != 0, settings && settings->alarm.alarm_video);
  if (reaction.kind == 0) return;
  // Restarting the timer gives the new alarm a full blink period before the next tick.
  KillTimer(kBlinkTimer);
  const MapAlarmEntry* entry = alarms_.Add(event, server, channel);
  SetTimer(kBlinkTimer, kBlinkPeriodMs);
  if (!entry) return;
  // Copied because the pointer leads into the alarm list, which may change while windows are shown
  // and items selected below.
  const MapAlarmEntry alarm = *entry;
  MapNode* found = scenes_.FindAlarmItem(alarm, Names());
  if (reaction.show_map) {
    // A window that is already maximised is just shown; any other state, hidden included, is
    // maximised.
    ShowWindow(IsZoomed() ? SW_SHOW : SW_MAXIMIZE);
    if (reaction.select_found && found) {
      if (const HTREEITEM item = tree_.ItemOf(found)) {
        tree_.SelectItem(item);
        if (alarm.kind == devices::kMapCamera) tree_.ShowItem(item);
      }
    } else if (reaction.reshow_selected) {
      tree_.ShowItem(tree_.GetSelectedItem());
    }
  }
  // The item found may be of another kind, such as an alarm input, and only a camera has a picture
  // to open.
  if (reaction.open_video && found && found->record.kind == devices::kMapCamera) OpenCameraWindow(found);
}

void CElecMapDlg::OnTimer(uintptr_t id) {
  if (id == kBlinkTimer) OnBlinkTimer();
  else CRTDialog::OnTimer(id);
}

void CElecMapDlg::OnBlinkTimer() {
  // One tick gives one phase, and both views get it, so a tree item and its map icon blink
  // together.
  const int phase = alarms_.Tick(MapSet().alarm_time);
  tree_.BlinkAlarmItems(alarms_.entries(), phase);
  canvas_.BlinkAlarmIcons(alarms_.entries(), phase);
}

CVideoDlg* CElecMapDlg::PopupWindow(int slot) const {
  return slot >= 0 && slot < int(windows_.size()) ? windows_[std::size_t(slot)].get() : nullptr;
}

// Reuses the pop-up already showing this camera, or fills the slot the pool gives. An open one is
// only moved back to the centre and shown, without a second request. A new one is placed, given
// its camera and caption, shown and then started, in that order, because Open needs the camera.
void CElecMapDlg::OpenCameraWindow(MapNode* entry) {
  if (!entry || entry->record.kind != devices::kMapCamera) return;
  // The length is given because the server id is a field of 32 bytes, all of which belong to the
  // key.
  const PopupCamera camera{std::string(entry->record.server_id, 32), entry->record.index};
  const PopupPool::Taken taken = pool_.Take(camera);
  if (std::size_t(taken.slot) >= windows_.size()) windows_.resize(std::size_t(taken.slot) + 1);
  // Taken after the resize, which can move the elements and would leave an earlier reference
  // dangling.
  std::unique_ptr<CVideoDlg>& window = windows_[std::size_t(taken.slot)];
  if (!window) {
    window = std::make_unique<CVideoDlg>(*this, taken.slot);
    window->Create(this);
  }
  // The outer size for a 352 x 288 client area, centred over the map window.
  CRect outer, inner, map;
  window->GetWindowRect(&outer);
  window->GetClientRect(&inner);
  // Outer minus inner is the frame. With an outer width of 368 and an inner width of 352 the frame
  // is 16, so w is 368; over a map window 1000 wide starting at 100, the left edge is 100 + (1000
  // - 368) / 2 = 416.
  const int w = CVideoDlg::kWidth + outer.Width() - inner.Width();
  const int h = CVideoDlg::kHeight + outer.Height() - inner.Height();
  GetWindowRect(&map);
  CRect place(map.left + (map.Width() - w) / 2, map.top + (map.Height() - h) / 2, 0, 0);
  place.right = place.left + w, place.bottom = place.top + h;
  if (CWnd* parent = window->GetParent()) parent->ScreenToClient(&place);
  if (taken.already_open) {
    window->MoveWindow(place);
    window->ShowWindow(SW_SHOW);
    return;
  }
  if (!calls_.FindChannelNode(camera.server_id.data(), int(camera.index))) {
    pool_.Release(taken.slot);  // its camera is gone: the window waits for the next one
    return;
  }
  window->MoveWindow(place);
  const HTREEITEM item = tree_.ItemOf(entry);
  // The tree's current label is preferred as the caption, with the node's own text as the fallback
  // when it has no item.
  window->SetCamera(camera, item ? tree_.GetItemText(item) : entry->text);
  window->ShowWindow(SW_SHOW);
  window->Open();
}

// Frees only the slot; the window object stays in windows_ and serves the next camera given that
// slot.
void CElecMapDlg::ReleaseVideoWindow(CVideoDlg& window) { pool_.Release(window.slot()); }

// ---- the launchers -------------------------------------------------------------------------------

namespace {

// Owns the view dialog for as long as the launcher's caller keeps the interface object. It is
// created hidden, so alarms can be handled before the user has ever opened the map.
class ElecMapWindowImpl final : public app_windows::ElecMapWindow {
 public:
  explicit ElecMapWindowImpl(app_windows::MainWindowCalls& calls)
      : dialog_(calls, false, CWnd::FromHandle(calls.MainWindow())) {
    RegisterElecMapTemplates();
    dialog_.Create(CWnd::FromHandle(calls.MainWindow()));
    dialog_.ShowWindow(SW_HIDE);
  }
  void LoadSceneTree() override { dialog_.LoadSceneTree(); }
  void Show() override { dialog_.ShowWindow(SW_MAXIMIZE); }
  void PopupAlarm(int event, const std::u16string& server, int channel) override {
    dialog_.PopupAlarm(event, server, channel);
  }
  CElecMapDlg& dialog() { return dialog_; }

 private:
  CElecMapDlg dialog_;
};

}  // namespace

std::unique_ptr<app_windows::ElecMapWindow> MakeElecMapWindow(app_windows::MainWindowCalls& calls) {
  return std::make_unique<ElecMapWindowImpl>(calls);
}

CElecMapDlg* ViewMapDialog(app_windows::ElecMapWindow& window) {
  // Gives null for any other implementation of the interface. The pointer is borrowed and ends
  // with the window object.
  auto* impl = dynamic_cast<ElecMapWindowImpl*>(&window);
  return impl ? &impl->dialog() : nullptr;
}

void RunMapEditor(app_windows::MainWindowCalls& calls) {
  RegisterElecMapTemplates();
  // The editor has its own dialog and scene tree, separate from the view window's. DoModal returns
  // only after OnClose has ended the dialog, so the local object outlives its window's use.
  CElecMapDlg dialog(calls, true, CWnd::FromHandle(calls.MainWindow()));
  dialog.DoModal();
}

}  // namespace elec_map
