/*
 * Offers message boxes and child dialogs through callbacks, which InstallWindowHost registers
 * once. A DialogRecord is first turned into a DialogTemplate, from which a dialog is either
 * created or just measured. Off the application's thread the callbacks give 0 or false, or do
 * nothing. A created dialog is owned by the ChildDialogs map under its window id until
 * DestroyChild erases it.
 */
#include <QApplication>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>

#include "vx/ui/dialog.h"

namespace vx::ui {

DialogTemplate DialogFromRecord(const vx::DialogRecord& record) {
  DialogTemplate t;
  t.id = record.dialog_id;
  t.style = record.style;
  if (record.title) t.caption = record.title;
  if (record.font) t.font = record.font;
  t.point_size = record.point_size;
  t.cx = record.cx;
  t.cy = record.cy;
  // A null item table gives a dialog without items, whatever item_count says.
  for (u32 i = 0; record.items && i < record.item_count; ++i) {
    const vx::DialogItemRecord& item = record.items[i];
    t.items.push_back(CONTROL(item.text ? item.text : u"", item.id == 0xFFFF ? -1 : item.id,
                              item.class_name ? item.class_name : u"Static", item.style, item.x, item.y, item.cx,
                              item.cy));
  }
  return t;
}

namespace {

// Everything here runs on the window thread only: a box or a window asked for by another thread
// would need that thread to wait on this one.
bool OnWindowThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// The module dialogs made for their callers, until they are destroyed.
std::map<WindowId, std::unique_ptr<CDialog>>& ChildDialogs() {
  static std::map<WindowId, std::unique_ptr<CDialog>> dialogs;
  return dialogs;
}

WindowId CreateChild(WindowId parent_id, const vx::DialogRecord& record, int x, int y) {
  CWnd* parent = OnWindowThread() ? CWnd::FromHandle(parent_id) : nullptr;
  if (!parent) return 0;
  DialogTemplate t = DialogFromRecord(record);
  // The dialog is placed inside its parent, so a record written for a popup has that bit swapped
  // for WS_CHILD before the window is made.
  t.style = (t.style & ~u32(WS_POPUP)) | WS_CHILD;
  auto dialog = std::make_unique<CDialog>(t, parent);
  if (!dialog->Create(parent)) return 0;
  // The template's size is in dialog units, which depend on its font, while MoveWindow takes
  // pixels.
  const CRect size = MapDialogUnits(t, 0, 0, t.cx, t.cy);
  dialog->MoveWindow(x, y, size.Width(), size.Height());
  dialog->ShowWindow(SW_SHOW);
  const WindowId id = dialog->GetSafeHwnd();
  ChildDialogs()[id] = std::move(dialog);
  return id;
}

void DestroyChild(WindowId id) {
  if (!OnWindowThread()) return;
  auto it = ChildDialogs().find(id);
  if (it == ChildDialogs().end()) return;
  // The window goes while the map still owns the object; the erase then frees it.
  it->second->DestroyWindow();
  ChildDialogs().erase(it);
}

bool SizeOf(const vx::DialogRecord& record, int* cx, int* cy) {
  if (!OnWindowThread()) return false;
  const DialogTemplate t = DialogFromRecord(record);
  const CRect r = MapDialogUnits(t, 0, 0, t.cx, t.cy);
  *cx = r.Width();
  *cy = r.Height();
  return true;
}

}  // namespace

void InstallWindowHost() {
  static std::once_flag once;
  std::call_once(once, [] {
    vx::WindowHost host;
    host.message_box = [](WindowId owner, const std::u16string& text, const std::u16string& caption, u32 type) {
      if (!OnWindowThread()) return 0;
      return CDialog::ShowMessageBox(owner ? CWnd::FromHandle(owner) : nullptr, text, caption, type);
    };
    host.create_child_dialog = CreateChild;
    host.destroy_child_dialog = DestroyChild;
    host.dialog_size = SizeOf;
    vx::SetWindowHost(std::move(host));
  });
}

}  // namespace vx::ui
