/*
 * Lets the user pick one server by name from a tree of groups and their servers. The constructor
 * takes the name shown now into chosen_; OnInitDialog loads the tree, draws it and selects that
 * server. OnOK replaces chosen_ with the text of the selected server, and a double click on a
 * server takes the same path. Cancel leaves chosen_ alone.
 */
#include "servers_dlg.h"

#include "skin_loaders.h"

namespace local_files {

using namespace vx::ui;

void RegisterServersTemplate() {
  DialogTemplate t;
  t.id = CServersDlg::kTemplateId;
  t.name = "IDD_DIALOG_SERVERS";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"please select device";
  t.cx = 160, t.cy = 200;
  t.items = {
      CONTROL(u"", CServersDlg::kTree, u"SysTreeView32",
              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS |
                  TVS_LINESATROOT | TVS_SHOWSELALWAYS,
              6, 6, 148, 166),
      DEFPUSHBUTTON(u"OK", IDOK, 36, 178, 50, 14),
      PUSHBUTTON(u"Cancel", IDCANCEL, 96, 178, 50, 14),
  };
  RegisterDialogTemplate(t);
}

CServersDlg::CServersDlg(devices::ClientStores* stores, std::u16string current, CWnd* parent)
    : CRTDialog(kTemplateId, parent), stores_(stores), chosen_(std::move(current)) {}

void CServersDlg::BindControls() { Bind(kTree, tree_); }

BOOL CServersDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  images_ = std::make_unique<CImageList>();
  images_->Create(16, 16, ILC_COLOR32, 2, 0);
  // A missing icon is replaced by a transparent picture, so image 0 stays the groups' and image 1
  // the servers', the numbers InsertItem is given below.
  for (vx::u32 id : {215u, 216u}) {
    QImage icon = LoadSkinIcon(id);
    if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::transparent);
    images_->Add(icon.scaled(16, 16), CLR_NONE);
  }
  tree_.SetImageList(images_.get(), TVSIL_NORMAL);
  // The result is matched by address against the nodes in servers_; null matches none, so nothing
  // is selected here. Without stores servers_ stays empty and the loop adds no items.
  devices::ServerTree::Node* current = stores_ ? devices::LoadServerPickerTree(*stores_, servers_, chosen_) : nullptr;
  HTREEITEM select = 0;
  for (const auto& group : servers_.Roots()) {
    const HTREEITEM g = tree_.InsertItem(group->text, 0, 0);
    for (const auto& server : group->children) {
      const HTREEITEM s = tree_.InsertItem(server->text, 1, 1, g);
      if (server.get() == current) select = s;
    }
    tree_.Expand(g, TVE_EXPAND);
  }
  if (select) tree_.SelectItem(select);
  return TRUE;
}

void CServersDlg::OnOK() {
  // Only a server (an item with a parent) is a choice; OK ends the dialog either way.
  const HTREEITEM item = tree_.GetSelectedItem();
  if (item && tree_.GetParentItem(item)) chosen_ = tree_.GetItemText(item);
  CRTDialog::OnOK();
}

LRESULT CServersDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->idFrom == std::uintptr_t(kTree) && hdr->code == NM_DBLCLK) {
      const HTREEITEM item = tree_.GetSelectedItem();
      // A group has no parent item, so its double click does not end the dialog.
      if (item && tree_.GetParentItem(item)) OnOK();
      return 0;
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

}  // namespace local_files
