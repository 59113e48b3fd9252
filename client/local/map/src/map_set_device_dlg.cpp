/*
 * Offers the devices of one kind that can still be put on a map and hands the checked ones to the
 * scene tree. OnInitDialog prepares the image lists, loads picker_, drops what is already placed
 * and lets Fill turn the rest into tree items. items_ then links picker nodes to tree items by
 * address, so picker_ must stay as it is until OnOK has read the check marks through ItemOf.
 */
#include "map_set_device_dlg.h"

#include <algorithm>

#include "client_base/lang_file.h"
#include "elec_map/naming.h"
#include "skin_loaders.h"

namespace elec_map {

using namespace vx::ui;

namespace {

// Normal images by record kind: group, server, camera, alarm input, alarm output.
constexpr u32 kKindIcons[] = {215, 216, 214, 217, 218};
constexpr u32 kStateBitmap = 240;
// State image index that counts as a check mark in OnOK; Fill starts items at index 1.
constexpr int kChecked = 3;

// Kind 2 gives text 195, 3 gives 208, and anything else falls to 209.
u32 CaptionString(u32 kind) { return kind == 2 ? 195 : kind == 3 ? 208 : 209; }

}  // namespace

void RegisterMapSetDeviceTemplate() {
  DialogTemplate t;
  t.id = CMapSetDeviceDlg::kTemplateId;
  t.name = "IDD_MAPSET_DEVICE_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Select Camera";
  t.cx = 180, t.cy = 200;
  // The tree style has no TVS_CHECKBOXES; the check images come from states_, set in OnInitDialog.
  t.items = {CONTROL(u"", CMapSetDeviceDlg::kCheckTree, u"SysTreeView32",
                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                         TVS_LINESATROOT,
                     7, 7, 166, 164),
             DEFPUSHBUTTON(u"OK", IDOK, 36, 178, 50, 14),
             PUSHBUTTON(u"Cancel", IDCANCEL, 94, 178, 50, 14)};
  RegisterDialogTemplate(t);
}

CMapSetDeviceDlg::CMapSetDeviceDlg(u32 kind, SceneTree& scenes, MapNode* selected,
                                   devices::ClientStores& stores, NameById names, CWnd* parent)
    : CRTDialog(kTemplateId, parent), kind_(kind), scenes_(scenes), selected_(selected),
      stores_(stores), names_(std::move(names)) {}

BOOL CMapSetDeviceDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  states_.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
  CBitmap strip;
  // Magenta pixels of the strip become transparent.
  if (LoadSkinBitmap(strip, kStateBitmap)) states_.Add(&strip, RGB(255, 0, 255));
  tree_.SetImageList(&states_, TVSIL_STATE);
  images_.Create(16, 16, ILC_COLOR32, int(std::size(kKindIcons)), 0);
  for (const u32 id : kKindIcons) {
    QImage icon = LoadSkinIcon(id);
    // A missing icon still takes its slot. The image index is the record kind, so skipping one
    // would shift the icons after it.
    if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::transparent);
    images_.Add(icon.scaled(16, 16), CLR_NONE);
  }
  tree_.SetImageList(&images_, TVSIL_NORMAL);
  SetWindowText(GetLangText(210) + u" " + GetLangText(CaptionString(kind_)));

  // The loaders leave out what the given scene shows; the whole tree's devices go after.
  const MapNode none{};
  const MapNode* scene = SceneTree::SceneOf(selected_);
  const MapNode& shown = scene ? *scene : none;
  if (kind_ == devices::kMapCamera) devices::LoadMapCameraTree(stores_, picker_, shown);
  else if (kind_ == devices::kKindAlarmInput) devices::LoadMapProbeTree(stores_, picker_, shown, GetLangText(208));
  else devices::LoadMapAnnunciatorTree(stores_, picker_, shown, GetLangText(209));
  // Has to come before Fill, which stores node addresses in items_.
  scenes_.DropPlaced(picker_, kind_);
  Fill(picker_.Roots(), TVI_ROOT);
  tree_.ExpandAll();
  return TRUE;
}

void CMapSetDeviceDlg::Fill(const std::vector<std::unique_ptr<ServerNode>>& nodes, HTREEITEM parent) {
  for (const auto& n : nodes) {
    const std::u16string label = n->text.empty() ? FieldText(n->record.name, 18) : n->text;
    // Kinds past the table use the last image: kind 7 gives min(7, 4) = 4.
    const int image = int(std::min<u32>(n->record.kind, u32(std::size(kKindIcons) - 1)));
    const HTREEITEM item = tree_.InsertItem(label, image, image, parent);
    tree_.SetItemState(item, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    items_[n.get()] = item;
    Fill(n->children, item);
  }
}

HTREEITEM CMapSetDeviceDlg::ItemOf(const ServerNode& node) const {
  const auto it = items_.find(&node);
  return it == items_.end() ? HTREEITEM(0) : it->second;
}

void CMapSetDeviceDlg::OnOK() {
  MapNode* scene = SceneTree::SceneOf(selected_);
  if (!scene) return;  // no scene to add to: the dialog stays open
  // With nothing offered, OK ends the dialog as Cancel does.
  if (items_.empty()) return CRTDialog::OnCancel();
  added_ = scenes_.AddDevices(scene, picker_, kind_, [&](const ServerNode& n) {
    const HTREEITEM item = ItemOf(n);
    // The state index sits from bit 12 up, so 0x3000 >> 12 is 3. A node without an item counts as
    // unchecked.
    return item && (tree_.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) == kChecked;
  }, names_);
  if (!added_.empty()) scenes_.SetModified();
  CRTDialog::OnOK();
}

}  // namespace elec_map
