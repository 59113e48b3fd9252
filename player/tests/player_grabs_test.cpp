// The player's windows besides its main window, as the window system draws them: the open-file
// dialog over the record tree, the speed menu, one video window alone, the search bar hidden and
// full screen, the video windows showing a still picture each. The Xvfb check runs these at
// 1920 x 1080 in English and as a Chinese session and compares them with their offscreen grabs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "grab_window.h"
#include "popup_menu.h"
#include "player/app.h"
#include "player/main_dlg.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/time.h"
#include "vx/ui/file_dialog.h"

namespace player {
namespace {

namespace fs = std::filesystem;
using namespace vx::ui;

// Waits for a state while the window system's events run.
template <typename F>
bool Until(F done, int ms = 10000) {
  for (int waited = 0; !done(); waited += 10) {
    if (waited >= ms) return false;
    QApplication::processEvents();
    QTest::qWait(10);
  }
  return true;
}

class PlayerGrabs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UsePlayerResources(); }
  void SetUp() override {
    // The record tree at a place the same in every run of the check, since the dialog shows
    // its path: beside the grab folders when the check runs, else a folder of this test.
    const char* grabs = std::getenv("VX_GRAB_DIR");
    disk_ = grabs && *grabs ? fs::path(grabs).parent_path().string() + "/player_disk" : own_disk_.Path();
    fs::remove_all(disk_ + "/VexaFile");
    const std::string day = disk_ + "/VexaFile/2010-05-07/Camera(10.0.0.2:5000)/CH_01/record";
    fs::create_directories(day);
    std::ofstream(day + "/Index").put('\0');
    // A picture in each corner of a colour wheel, so each window shows where it stands.
    QImage picture(352, 288, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixel(x, y, qRgb(x * 255 / 351, y * 255 / 287, 160));
    picture_ = disk_ + "/VexaFile/2010-05-07/still.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(picture_), "BMP"));
    // One time on every entry: the dialog lists when each was changed.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const auto& e : fs::recursive_directory_iterator(disk_ + "/VexaFile")) fs::last_write_time(e.path(), when);
    fs::last_write_time(disk_ + "/VexaFile", when);
    std::ofstream(home_.Path() + "/RecordDisks.ini") << "[Disks]\nD=" << disk_ << "\n";
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
    InitProgramFolder(home_.Path());
    // The session's language: English, or Chinese in the check's Chinese session.
    vx::SetSystemLanguage(0);
    SelectPlayerLanguage();
    if (const char* file = std::getenv("VX_GRAB_LANGUAGE_FILE"); file && *file)
      ASSERT_EQ(fs::path(Globals().language_file_path).filename(), file) << "the session's language";
    // A caret blinks on its own clock; shown steadily, every grab shows it alike.
    QApplication::setCursorFlashTime(0);
    ASSERT_TRUE(dlg_.Create(nullptr));
    dlg_.ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.FrameWidget()));
  }
  void TearDown() override {
    vx::ui::testing::SetFileDialogHook(nullptr);
    SetPopupMenuHook({});
    dlg_.DestroyWindow();
    unsetenv("VEXA_HOME");
  }
  // The still picture in all four windows.
  void ShowPictures() {
    dlg_.OnButton(853);  // all windows selected
    dlg_.OpenFiles({vx::Utf8ToWide(picture_)});
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(dlg_.State(i).showing_picture) << i;
    QApplication::processEvents();
  }

  vx::testing::TempFolder home_, own_disk_;
  std::string disk_, picture_;
  CVexaPlayerDlg dlg_;
};

TEST_F(PlayerGrabs, AGrabOfTheOpenFileDialogListsTheRecordTree) {
  QImage shot;
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& d) {
    // The listing is read on a thread of the dialog's own: once the day folder is listed.
    auto* list = d.findChild<QAbstractItemView*>("treeView");
    EXPECT_TRUE(list);
    EXPECT_TRUE(Until([&] { return list && list->model()->rowCount(list->rootIndex()) == 1; }));
    list->setFocus();
    shot = vx::ui::testing::GrabWindow(d.FrameWidget(), "player_open_file");
    return false;
  });
  dlg_.OnButton(801);
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(dlg_.OpenDialog().PathNames().empty()) << "cancelled";
}

TEST_F(PlayerGrabs, AGrabOfTheSpeedMenu) {
  ShowPictures();
  QImage shot;
  int items = 0;
  SetPopupMenuHook([&](QMenu& menu) -> vx::u32 {
    menu.adjustSize();
    for (QAction* a : menu.actions()) items += !a->isSeparator();
    shot = vx::ui::testing::GrabWindow(&menu, "player_speed_menu");
    return 0;
  });
  dlg_.OnButton(806);
  EXPECT_EQ(items, 8);
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(shot.height(), 8 * 12) << "eight speeds and a separator";
}

TEST_F(PlayerGrabs, GrabsOfOneWindowAloneAndOfTheBarHidden) {
  ShowPictures();
  dlg_.SendMessage(kPaneClick, reinterpret_cast<WPARAM>(dlg_.Video(2)), 0);
  dlg_.SendMessage(kPaneDblClk, reinterpret_cast<WPARAM>(dlg_.Video(2)), 0);
  ASSERT_TRUE(dlg_.SingleMode());
  QApplication::processEvents();
  const QImage alone = vx::ui::testing::GrabWindow(dlg_.GetWidget(), "player_single_window");
  // The window alone shows the picture's corners where the area's corners are.
  const QRect cell = dlg_.Video(2)->GetWidget()->geometry();
  EXPECT_EQ(QRect(10, 27, 702, 574), cell);
  dlg_.SendMessage(kPaneDblClk, reinterpret_cast<WPARAM>(dlg_.Video(2)), 0);
  dlg_.ShowSearchBar(FALSE);
  QApplication::processEvents();
  const QImage narrow = vx::ui::testing::GrabWindow(dlg_.GetWidget(), "player_without_search_bar");
  EXPECT_EQ(narrow.width(), 722) << "the skin's own width";
  EXPECT_GT(alone.width(), narrow.width());
  EXPECT_TRUE(dlg_.Button(1101)->IsWindowVisible());
}

TEST_F(PlayerGrabs, AGrabOfFullScreenCoversTheScreen) {
  ShowPictures();
  dlg_.OnButton(851);
  ASSERT_TRUE(dlg_.InContainer());
  QApplication::processEvents();
  QWidget* container = dlg_.Container().FrameWidget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(container));
  const QImage shot = vx::ui::testing::GrabWindow(container, "player_full_screen");
  EXPECT_EQ(container->frameGeometry(), container->screen()->geometry());
  EXPECT_EQ(shot.size(), container->screen()->geometry().size());
  dlg_.SetFullScreen(FALSE);
  EXPECT_FALSE(dlg_.InContainer());
}

}  // namespace
}  // namespace player
