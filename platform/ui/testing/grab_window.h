// A window's picture as the window system draws it, for the grab tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::ui::testing {

// RGB32; kept as name.png in VX_GRAB_DIR when set (the Xvfb checks run the grab tests there
// under the real window system and offscreen, and compare the two).
inline QImage GrabWindow(QWidget* w, const std::string& name) {
  QApplication::processEvents();
  QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* dir = std::getenv("VX_GRAB_DIR"); dir && *dir) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"))) << name;
  }
  return shot;
}

// The language file a test loads: `english`, or the built-in file VX_GRAB_LANGUAGE_FILE names (a
// plain file name) in the same folder, so the Xvfb checks grab each window in each built-in
// language.
inline std::string GrabLanguageFile(const std::string& english) {
  const char* other = std::getenv("VX_GRAB_LANGUAGE_FILE");
  if (!other || !*other || std::string(other).find('/') != std::string::npos) return english;
  return (std::filesystem::path(english).parent_path() / other).string();
}

}  // namespace vx::ui::testing
