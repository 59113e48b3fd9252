#include "vx/message_box.h"

#include <mutex>

namespace vx {
namespace {

std::mutex g_lock;
MessageBoxShower g_shower;  // guarded by g_lock

}  // namespace

void SetMessageBoxShower(MessageBoxShower shower) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_shower = std::move(shower);
}

int ShowMessageBox(WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type) {
  if (owner != 0 && !IsWindow(owner)) return 0;
  MessageBoxShower shower;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    shower = g_shower;
  }
  // The box is modal: it runs outside the lock.
  return shower ? shower(owner, text, caption, type) : 0;
}

}  // namespace vx
