// What a library with no window toolkit asks of the program's window layer: a message box over an
// owner window (a codec driver's About box) and a dialog made from a module's template inside a
// parent window (a filter's property page). The window layer sets the host once it has windows;
// tests set their own and see what was asked without a modal wait.
#pragma once

#include <functional>
#include <string>

#include "vx/window_registry.h"

namespace vx {

// A dialog template as a module's resources hold it: control id, class, style bits, text and a
// rectangle in dialog units. The texts live in the module.
struct DialogItemRecord {
  u16 id;
  const char16_t* class_name;  // "Static", "Button", ...
  u32 style;
  const char16_t* text;
  i16 x, y, cx, cy;
};
struct DialogRecord {
  u16 dialog_id;
  const char16_t* title;  // a page's tab text (a string resource)
  u32 style;
  const char16_t* font;
  u16 point_size;
  i16 cx, cy;
  const DialogItemRecord* items;
  u32 item_count;
};

struct WindowHost {
  // The button pressed (IDOK is 1), 0 when no box was shown.
  std::function<int(WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type)>
      message_box;
  // A child dialog of the template at (x, y) pixels in parent, shown; 0 when it cannot be made.
  std::function<WindowId(WindowId parent, const DialogRecord& dialog, int x, int y)> create_child_dialog;
  std::function<void(WindowId dialog)> destroy_child_dialog;
  // The template's size in pixels in its own font.
  std::function<bool(const DialogRecord& dialog, int* cx, int* cy)> dialog_size;
};
// A host without functions takes the host away.
void SetWindowHost(WindowHost host);

// 0 when no window layer shows boxes in this process, or when the owner (0: none) is not a
// registered window.
int ShowMessageBox(WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type);
// 0 when there is no window layer or the parent is not a registered window.
WindowId CreateChildDialog(WindowId parent, const DialogRecord& dialog, int x, int y);
void DestroyChildDialog(WindowId dialog);
// False without a window layer.
bool DialogPixelSize(const DialogRecord& dialog, int* cx, int* cy);

}  // namespace vx
