// The window layer's names the player's windows use unqualified.
#pragma once

#include "vx/ui/win_types.h"

namespace player {
using vx::ui::BOOL;
using vx::ui::FALSE;
using vx::ui::TRUE;
using vx::ui::HWND;
using vx::ui::LPARAM;
using vx::ui::LRESULT;
using vx::ui::RGB;
using vx::ui::UINT;
using vx::ui::WPARAM;
}  // namespace player
