// One run of the monitoring client inside a bench's process, as the shell's tests run it: a
// fresh program folder, the main window shown modally and handed to the bench once it is up, the
// posted events drained after it closes, the folder removed. The bench's target defines the
// three library paths (VX_NET_LIBRARY, VX_RELAY_LIBRARY, VX_CAMERA_LIBRARY).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client_base/skin_files.h"
#include "main_dlg.h"
#include "app_language/language.h"
#include "shell_testing.h"
#include "vx/ui/dialog.h"

namespace vx::bench {

// Runs the event loop as the program's does, sleeping between events, until done() or ms passed;
// false on time-out. A timer wakes it to look again.
inline bool Until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  QTimer look;
  look.start(20);
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for ms.
inline void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// False when the program folder could not be written. `before` runs once the folder, the skin
// and the language are set, just before the window is made.
inline bool RunClientOnce(const shell::testing::TestHome& home,
                          const std::function<void(shell::CVexaImageClientDlg&)>& measure,
                          const std::function<void()>& before = {}) {
  std::filesystem::remove_all(home.folder);
  std::filesystem::create_directories(home.folder);
  ::setenv("VEXA_HOME", home.folder.c_str(), 1);
  if (!shell::testing::WriteTestHome(home)) {
    std::fprintf(stderr, "cannot write the program folder %s\n", home.folder.c_str());
    return false;
  }
  vx::ui::LoadSkinSettings();
  app_language::SelectLanguage(home.folder);
  if (before) before();
  vx::ui::CDialog::SetModalHook([&](vx::ui::CDialog& d) -> intptr_t {
    if (auto* main = dynamic_cast<shell::CVexaImageClientDlg*>(&d)) measure(*main);
    return vx::ui::IDCANCEL;
  });
  shell::ShellOptions options;
  options.program_folder = home.folder;
  options.net_library = VX_NET_LIBRARY;
  options.relay_library = VX_RELAY_LIBRARY;
  options.camera_library = VX_CAMERA_LIBRARY;
  {
    shell::CVexaImageClientDlg dlg(options);
    dlg.DoModal();
  }
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QApplication::processEvents();
  }
  vx::ui::CDialog::SetModalHook(nullptr);
  std::filesystem::remove_all(home.folder);
  return true;
}

}  // namespace vx::bench
