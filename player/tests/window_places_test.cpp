// Where the player's windows open: the main window's skin centred on the screen, the open-file
// dialog centred over it showing the record tree the client writes (the first record drive's
// VexaFile folder).
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "player/app.h"
#include "player/main_dlg.h"
#include "player/snapshot.h"
#include "vx/ui/file_dialog.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace player {
namespace {

using namespace vx::ui;

// The player in English with its home in HOME, shown and exposed.
void ShowPlayer(CVexaPlayerDlg& dlg, const std::string& home) {
  setenv("VEXA_HOME", home.c_str(), 1);
  InitProgramFolder(home);
  vx::SetSystemLanguage(0x0409);
  SelectPlayerLanguage();
  ASSERT_TRUE(dlg.Create(nullptr));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));
}

void ClosePlayer(CVexaPlayerDlg& dlg) {
  dlg.DestroyWindow();
  vx::SetSystemLanguage(0);
  unsetenv("VEXA_HOME");
}

TEST(PlayerWindowPlaces, OpenFileDialogStartsInTheRecordTreeCentredOverTheWindow) {
  UsePlayerResources();
  vx::testing::TempFolder home, disk_c, disk_d;
  // Drive D: holds the record tree; C: has none.
  std::ofstream(home.Path() + "/RecordDisks.ini") << "[Disks]\nC=" << disk_c.Path() << "\nD=" << disk_d.Path() << "\n";
  const std::string tree = disk_d.Path() + "/VexaFile";
  std::filesystem::create_directories(tree + "/2010-05-07");
  CVexaPlayerDlg dlg;
  ShowPlayer(dlg, home.Path());
  if (HasFatalFailure()) return;
  QString shown;
  QRect frame;
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& d) {
    shown = d.directory().absolutePath();
    frame = d.FrameWidget()->frameGeometry();
    return false;
  });
  dlg.OnButton(801);
  vx::ui::testing::SetFileDialogHook(nullptr);
  EXPECT_EQ(QDir(QString::fromStdString(tree)).absolutePath(), shown);
  // Centre on centre; the test platform's window frames (2 pixels) come only once shown.
  const QPoint off = frame.center() - dlg.FrameWidget()->frameGeometry().center();
  EXPECT_LE(std::abs(off.x()), 2) << off.x();
  EXPECT_LE(std::abs(off.y()), 2) << off.y();
  ClosePlayer(dlg);
}

// The window opens with its skin centred on the screen; the search bar then widens it to the
// right, so the left and top edges stay where the skin put them.
TEST(PlayerWindowPlaces, TheWindowsSkinOpensCentredOnTheScreen) {
  UsePlayerResources();
  vx::testing::TempFolder home;
  CVexaPlayerDlg dlg;
  ShowPlayer(dlg, home.Path());
  if (HasFatalFailure()) return;
  const QRect screen = dlg.FrameWidget()->screen()->geometry();
  CRect r;
  dlg.GetWindowRect(&r);
  EXPECT_EQ(CPoint(screen.left() + (screen.width() - 722) / 2, screen.top() + (screen.height() - 672) / 2),
            r.TopLeft());
  EXPECT_GT(r.Width(), 722) << "the search bar shows at its right";
  ClosePlayer(dlg);
}

}  // namespace
}  // namespace player
