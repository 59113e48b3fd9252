// A program folder of the test process's own (VEXA_HOME) whose Skin folder the tests fill with
// coded pictures, and a grab of a window as RGB32.
#pragma once

#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image_compare.h"
#include "skin_loaders.h"
#include "client_base/skin_files.h"
#include "vx/ui/controls.h"

namespace vx::ui::testing {

// Sets VEXA_HOME to a fresh folder under the build tree (one per process: tests run in
// parallel processes); removed by Remove.
inline std::filesystem::path MakeSkinHome(const char* room) {
  const char* bin = std::getenv("VX_BINARY_DIR");
  const auto home = std::filesystem::path(bin ? bin : "/tmp") / (std::string(room) + "_home_" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home / "Skin");
  setenv("VEXA_HOME", home.c_str(), 1);
  ClearSkinBitmapCache();
  return home;
}

// Writes a skin picture file of the id (BMP content also for ".jpg" names: files are read by
// their first bytes).
inline bool WriteSkin(u32 id, const QImage& image) {
  const std::string path = SkinFolder() + GetPictureFileName(id);
  return image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(path), "BMP");
}

inline QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
inline QImage Grab(CWnd& w) { return Grab(w.GetWidget()); }

inline QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace vx::ui::testing

namespace vx::ui::testing {

// Draws an owner-drawn control's item into a w x h bitmap filled with the canvas colour.
template <class Control>
QImage DrawItemImage(Control& control, int w, int h, UINT state, QRgb canvas) {
  CBitmap target;
  target.CreateCompatibleBitmap(nullptr, w, h);
  target.image().fill(canvas);
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    DRAWITEMSTRUCT item;
    item.pDC = &dc;
    item.rcItem = CRect(0, 0, w, h);
    item.itemState = state;
    control.DrawItem(&item);
  }
  return target.image().copy();
}

}  // namespace vx::ui::testing
