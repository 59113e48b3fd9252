/*
 * Lays out the page with the device tree and its address check box, and turns their notifications
 * into callbacks. WindowProc forwards double clicks, right clicks, selection changes and box
 * clicks; a notification whose callback is not set goes on to the base class, except the box
 * click, which ends here.
 */
#include "group_dlg.h"

#include <algorithm>

#include "vx/ui/dialog.h"
#include "vx/ui/tree_ctrl.h"

namespace shell {

using namespace vx::ui;

void RegisterGroupTemplate() {
  DialogTemplate t;
  t.id = CGroupDlg::kTemplateId;
  t.name = "IDD_GROUP_DLG";
  t.style = WS_CHILD;
  t.cx = 100, t.cy = 200;
  t.items = {CONTROL(u"", CGroupDlg::kTree, u"SysTreeView32",
                     WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                         TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                     2, 2, 96, 180),
             AUTOCHECKBOX(u"Show server address", CGroupDlg::kShowAddress, 2, 186, 96, 10)};
  RegisterDialogTemplate(t);
}

BOOL CGroupDlg::OnInitDialog() {
  CParamPageDlg::OnInitDialog();
  // Sizes that arrive before this flag is set are not laid out, so OnSize is called by hand with
  // the current client size.
  initialised_ = true;
  CRect r;
  GetClientRect(&r);
  OnSize(0, r.Width(), r.Height());
  return TRUE;
}

void CGroupDlg::OnSize(UINT type, int cx, int cy) {
  CParamPageDlg::OnSize(type, cx, cy);
  if (!initialised_) return;
  CWnd* box = GetDlgItem(kShowAddress);
  if (!box) return;
  CRect b;
  box->GetWindowRect(&b);
  const int h = b.Height();
  // The box keeps its height 2 pixels above the bottom; the tree fills the rest to 4 above it.
  box->MoveWindow(4, cy - 2 - h, std::max(0, cx - 4), h);
  // Once the tree has a container window, that is what must be moved, not the tree inside it. With
  // cy 400 and a box 14 high, the tree ends at 380 and the box starts at 384.
  CWnd* outer = tree.Container().IsCreated() ? static_cast<CWnd*>(&tree.Container()) : &tree;
  if (outer->IsCreated()) outer->MoveWindow(0, 0, cx, std::max(0, cy - 2 - h - 4));
}

bool CGroupDlg::ShowAddress() const { return IsDlgButtonChecked(kShowAddress) == BST_CHECKED; }

void CGroupDlg::SetShowAddress(bool on) { CheckDlgButton(kShowAddress, on ? BST_CHECKED : BST_UNCHECKED); }

// WindowProc checks the flag when TVN_SELCHANGED arrives during SelectItem, so on_selection is not
// called for a selection made by code.
void CGroupDlg::SelectTreeItem(HTREEITEM item) {
  notify_selection_ = false;
  tree.SelectItem(item);
  notify_selection_ = true;
}

LRESULT CGroupDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->idFrom == std::uintptr_t(kTree)) {
      if (header->code == NM_DBLCLK && on_double_click) {
        on_double_click();
        return 0;
      }
      if (header->code == NM_RCLICK && on_right_click) {
        on_right_click(GetCursorPos());
        return 1;
      }
      if (header->code == TVN_SELCHANGED && notify_selection_ && on_selection) {
        on_selection(reinterpret_cast<const NMTREEVIEW*>(lparam)->itemNew.hItem);
        return 0;
      }
    }
  }
  if (message == WM_COMMAND && LOWORD(wparam) == kShowAddress && HIWORD(wparam) == BN_CLICKED) {
    if (on_show_address) on_show_address(ShowAddress());
    return 0;
  }
  return CParamPageDlg::WindowProc(message, wparam, lparam);
}

}  // namespace shell
