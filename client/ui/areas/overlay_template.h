// The template of the overlays: a child window without controls, 187 x 94 dialog units, not
// visible at creation.
#pragma once

#include "vx/ui/dialog.h"

namespace vx::ui {

inline void RegisterOverlayTemplate(int id, const char* name) {
  if (FindDialogTemplate(id)) return;
  DialogTemplate t;
  t.id = id;
  t.name = name;
  t.style = WS_CHILD;
  t.cx = 187;
  t.cy = 94;
  RegisterDialogTemplate(std::move(t));
}

}  // namespace vx::ui
