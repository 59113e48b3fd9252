// The player's dialog base: the client's dialog base without its frame, region, control skins
// and size layout (the player's windows paint their own skins), its texts read from the
// player's language store and converted in the code page of the language in use.
#pragma once

#include <string>

#include "player/ui_names.h"
#include "rt_dialog.h"

namespace player {

class CPlayerDialog : public vx::ui::CRTDialog {
 public:
  explicit CPlayerDialog(int template_id, vx::ui::CWnd* parent = nullptr);
  CPlayerDialog(const vx::ui::DialogTemplate& t, vx::ui::CWnd* parent = nullptr);
  // 1 once the dialog's initialisation has put it in the live list (it stays 1 afterwards).
  int InList() const { return IsInitialised() ? 1 : 0; }
};

// The player's language store as the dialog base's text source.
vx::ui::DialogTextStore& PlayerDialogTexts();

}  // namespace player
