/*
 * Passes message box and dialog requests to a table of callbacks that the host program installs.
 * Each request works on its own copy of the table, and a callback that is not set makes it return
 * 0 or false, or do nothing.
 */
#include "vx/window_host.h"

#include <mutex>

namespace vx {
namespace {

std::mutex g_lock;
WindowHost g_host;  // guarded by g_lock

// A copy, so that the host's calls (a modal box among them) run outside the lock.
WindowHost Host() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_host;
}

}  // namespace

// A call already under way keeps its copy, so the old host's callbacks can still be running after
// this returns.
void SetWindowHost(WindowHost host) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_host = std::move(host);
}

int ShowMessageBox(WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type) {
  // Owner 0 means no owner and is let through; another id must be registered.
  if (owner != 0 && !IsWindow(owner)) return 0;
  const WindowHost host = Host();
  return host.message_box ? host.message_box(owner, text, caption, type) : 0;
}

WindowId CreateChildDialog(WindowId parent, const DialogRecord& dialog, int x, int y) {
  if (!IsWindow(parent)) return 0;
  const WindowHost host = Host();
  return host.create_child_dialog ? host.create_child_dialog(parent, dialog, x, y) : 0;
}

void DestroyChildDialog(WindowId dialog) {
  const WindowHost host = Host();
  if (dialog && host.destroy_child_dialog) host.destroy_child_dialog(dialog);
}

bool DialogPixelSize(const DialogRecord& dialog, int* cx, int* cy) {
  if (!cx || !cy) return false;
  const WindowHost host = Host();
  return host.dialog_size && host.dialog_size(dialog, cx, cy);
}

}  // namespace vx
