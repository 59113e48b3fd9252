// The main of every Qt test: an offscreen application with one 1024 x 768 screen at scale 1
// (VX_UI_SCREEN "WIDTHxHEIGHT" another size; VX_UI_PLATFORM names another platform, as the Xvfb
// check does).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vx/ui/system.h"

int main(int argc, char** argv) {
  const char* platform = std::getenv("VX_UI_PLATFORM");
  // One file per process: tests run in parallel, each reading its own while the next is written.
  const QString config =
      QDir::tempPath() + QString("/vx_ui_screen_%1.json").arg(QCoreApplication::applicationPid());
  if (platform && *platform) {
    qputenv("QT_QPA_PLATFORM", platform);
  } else {
    int width = 1024, height = 768;
    if (const char* screen = std::getenv("VX_UI_SCREEN")) {
      int w = 0, h = 0;
      if (std::sscanf(screen, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384)
        width = w, height = h;
    }
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(QString(R"({"screens":[{"name":"screen","x":0,"y":0,"width":%1,"height":%2,)"
                         R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                     .arg(width)
                     .arg(height)
                     .toUtf8());
      file.close();
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  }
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_SCALE_FACTOR", "1");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QFile::remove(config);  // read by the platform as the application started
  vx::ui::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
