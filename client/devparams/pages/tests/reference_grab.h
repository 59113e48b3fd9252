// A page grabbed and compared with its reference PNG in client/devparams/tests/reference
// (ImageMagick's compare -metric AE 0; VX_UPDATE_REFERENCES=1 writes the references). With
// VX_GRAB_DIR set the grab is kept there too, as <name>.png, for the Xvfb check
// (tests/fixtures/grabs_check.py) that compares the window system's grabs with offscreen ones.
#pragma once

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image_compare.h"
#include "oracle_tool.h"
#include "rt_dialog.h"
#include "skin_home.h"

namespace devparams::testing {

// A part of the page whose pixels are not the page's own (a live picture): painted one grey in
// the grab, but where a window kept over it lies (within its own region: a frame's ring).
struct GrabMask {
  vx::ui::CWnd* hidden;
  std::vector<vx::ui::CWnd*> kept;
};

// Where w is drawn, in the page's coordinates: its region when it has one.
inline QRegion DrawnRegion(QWidget* page, vx::ui::CWnd& wnd) {
  QWidget* w = wnd.GetWidget();
  while (w->parentWidget() && w->parentWidget() != page && w->mask().isEmpty()) w = w->parentWidget();
  const QRegion own = w->mask().isEmpty() ? QRegion(w->rect()) : w->mask();
  return own.translated(w->mapTo(page, QPoint(0, 0)));
}

inline void ExpectLikeReference(vx::ui::CWnd& page, const std::string& name, const std::vector<GrabMask>& masks = {}) {
  QImage shot = vx::ui::testing::Grab(page);
  QWidget* top = page.GetWidget();
  for (const GrabMask& m : masks) {
    QRegion area = DrawnRegion(top, *m.hidden);
    for (vx::ui::CWnd* k : m.kept) area -= DrawnRegion(top, *k);
    QPainter painter(&shot);
    painter.setClipRegion(area);
    painter.fillRect(shot.rect(), QColor(128, 128, 128));
  }
  const char* bin = std::getenv("VX_BINARY_DIR");
  const std::string now = std::string(bin ? bin : "/tmp") + "/devparams_" + name;
  ASSERT_TRUE(shot.save(QString::fromStdString(now), "PNG"));
  if (const char* dir = std::getenv("VX_GRAB_DIR"); dir && *dir) {
    std::filesystem::create_directories(dir);
    const std::string kept = std::string(dir) + "/" + std::filesystem::path(name).stem().string() + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(kept), "PNG")) << kept;
  }
  const std::string reference = std::string(VX_REFERENCE_DIR) + "/" + name;
  if (std::getenv("VX_UPDATE_REFERENCES")) {
    std::filesystem::copy_file(now, reference, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  // The references are the English pages; a grab in another language is kept, not compared.
  if (const char* language = std::getenv("VX_GRAB_LANGUAGE_FILE"); language && *language) return;
  ASSERT_TRUE(std::filesystem::exists(reference)) << reference << " (VX_UPDATE_REFERENCES=1 writes it)";
  const long differing = vx::ui::testing::CompareAE(reference, now);
  VX_NEED_ORACLE(differing >= 0, "ImageMagick's compare");
  EXPECT_EQ(differing, 0) << name << ": the new picture is " << now;
}

}  // namespace devparams::testing
