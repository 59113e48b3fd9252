// A menu as data: items with a command id and a text, and popups holding items. The window layer
// shows it; the language store translates it.
#pragma once

#include <string>
#include <vector>

#include "vx/types.h"

namespace vx::ui {

struct MenuItem {
  // Command ids are below 0x10000; a popup has none of its own.
  static constexpr u32 kPopup = 0xFFFFFFFF;

  u32 id = 0;
  std::u16string text;
  bool separator = false;
  std::vector<MenuItem> items;  // a popup's items
  bool checked = false;          // a command shown with its check mark
  bool grayed = false;           // shown, not chosen
  bool is_default = false;       // the default command, shown in bold

  bool IsPopup() const { return id == kPopup; }
  static MenuItem Command(u32 command, std::u16string text) { return {command, std::move(text), false, {}}; }
  static MenuItem Popup(std::u16string text, std::vector<MenuItem> items) {
    return {kPopup, std::move(text), false, std::move(items)};
  }
  static MenuItem Separator() { return {0, {}, true, {}}; }
};

struct Menu {
  std::vector<MenuItem> items;
};

}  // namespace vx::ui
