/*
 * Builds a QMenu tree from the menu model, lets a person or the hook choose from it, and delivers
 * the chosen id. The id travels as the action's data, and 0 stands for no choice, so a command
 * needs a non-zero id to be delivered.
 */
#include "popup_menu.h"

#include "vx/ui/gdi.h"

namespace vx::ui {

namespace {

std::function<u32(QMenu&)>& Hook() {
  static std::function<u32(QMenu&)> hook;
  return hook;
}

void Fill(QMenu& menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
    } else if (item.IsPopup()) {
      QMenu* sub = menu.addMenu(ToQString(item.text));
      Fill(*sub, item.items);
    } else {
      QAction* action = menu.addAction(ToQString(item.text));
      action->setData(item.id);
      action->setEnabled(!item.grayed);
      // If several items of one menu are marked, the last one wins.
      if (item.is_default) menu.setDefaultAction(action);
      if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
      }
    }
  }
}

}  // namespace

std::unique_ptr<QMenu> BuildQMenu(const std::vector<MenuItem>& items, QWidget* parent) {
  auto menu = std::make_unique<QMenu>(parent);
  Fill(*menu, items);
  return menu;
}

void SetPopupMenuHook(std::function<u32(QMenu& menu)> hook) { Hook() = std::move(hook); }

int TrackPopupMenu(const MenuItem& popup, UINT flags, int x, int y, CWnd* owner) {
  std::unique_ptr<QMenu> menu = BuildQMenu(popup.items, owner ? owner->GetWidget() : nullptr);
  u32 chosen = 0;
  if (Hook()) {
    // The hook replaces exec, so the menu is built but never shown and nothing waits for input.
    chosen = Hook()(*menu);
  } else if (QAction* action = menu->exec(QPoint(x, y))) {
    chosen = action->data().toUInt();
  }
  if (flags & TPM_RETURNCMD) return int(chosen);
  // The id goes into the low word, so it must fit in 16 bits.
  if (chosen && owner && !(flags & TPM_NONOTIFY)) owner->SendMessage(WM_COMMAND, MAKEWPARAM(int(chosen), 0), 0);
  return chosen ? TRUE : FALSE;
}

}  // namespace vx::ui
