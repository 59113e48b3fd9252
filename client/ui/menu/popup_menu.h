// The toolkit's menu model shown as a Qt menu.
#pragma once

#include <QMenu>
#include <functional>
#include <memory>

#include "client_base/menu.h"
#include "vx/ui/wnd.h"

namespace vx::ui {

enum : UINT { TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100 };

// A Qt menu with the items (texts with '&' mnemonics, separators, popups as submenus); each
// command's action carries its id as data.
std::unique_ptr<QMenu> BuildQMenu(const std::vector<MenuItem>& items, QWidget* parent = nullptr);

// Shows the popup's items at (x, y) on the screen. The chosen command is returned with
// TPM_RETURNCMD, else sent to the owner as WM_COMMAND (id, 0) and TRUE returned; 0 when nothing
// was chosen.
int TrackPopupMenu(const MenuItem& popup, UINT flags, int x, int y, CWnd* owner);

// Tests choose the command in place of a person (the hook gets the menu as shown).
void SetPopupMenuHook(std::function<u32(QMenu& menu)> hook);

}  // namespace vx::ui
