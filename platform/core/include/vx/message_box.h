// A message box asked for by a library that has no window toolkit (a codec driver's About box):
// the program's window layer shows it over the owner window, once it has set the shower.
#pragma once

#include <functional>
#include <string>

#include "vx/window_registry.h"

namespace vx {

using MessageBoxShower =
    std::function<int(WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type)>;
// Null takes the shower away.
void SetMessageBoxShower(MessageBoxShower shower);

// The button pressed (IDOK is 1); 0 when no window layer shows boxes in this process, or when
// the owner (0: none) is not a registered window.
int ShowMessageBox(WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type);

}  // namespace vx
