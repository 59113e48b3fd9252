// The player's main window offscreen: selection, labels, the video layout, full screen, dropped
// files, pictures and recordings written by vxrgen.py from an ffmpeg clip.
#include "player/main_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "command_output.h"
#include "oracle_tool.h"
#include "player/app.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace player {
namespace {

using namespace vx::ui;

class Dialog : public CVexaPlayerDlg {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wparam));
    return CVexaPlayerDlg::WindowProc(message, wparam, lparam);
  }
  std::vector<int> commands;
  void OnFilesDropped(const std::vector<std::u16string>& names, CVideoWnd* window) override {
    dropped = int(names.size());
    CVexaPlayerDlg::OnFilesDropped(names, window);
  }
  int dropped = 0;
};

class MainDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UsePlayerResources(); }
  void SetUp() override {
    InitProgramFolder(home_.Path());
    vx::SetSystemLanguage(0x0409);
    SelectPlayerLanguage();
    CVexaPlayerDlg::key_down = [this](int key) { return (key == VK_SHIFT && shift_) || (key == VK_CONTROL && ctrl_); };
    ASSERT_TRUE(dlg_.Create(nullptr));
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    // The keys must not reach this fixture once it is gone.
    CVexaPlayerDlg::key_down = [](int) { return false; };
    vx::SetSystemLanguage(0);
  }
  static QRect Geometry(CWnd* w) { return w->GetWidget()->geometry(); }
  std::string Dir() const { return home_.Path() + "/"; }

  vx::testing::TempFolder home_;
  Dialog dlg_;
  bool shift_ = false, ctrl_ = false;
};

TEST_F(MainDlgTest, GridCellsSingleModeAndFullScreen) {
  EXPECT_EQ(CRect(8, 25, 714, 603), dlg_.VideoArea());
  const QRect cells[4] = {{10, 27, 350, 286}, {362, 27, 350, 286}, {10, 315, 350, 286}, {362, 315, 350, 286}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[i], Geometry(dlg_.Video(i))) << i;
  // A double click shows the window alone, 2 pixels inside the area.
  dlg_.SendMessage(kPaneClick, reinterpret_cast<WPARAM>(dlg_.Video(2)), 0);
  dlg_.SendMessage(kPaneDblClk, reinterpret_cast<WPARAM>(dlg_.Video(2)), 0);
  EXPECT_TRUE(dlg_.SingleMode());
  EXPECT_EQ(QRect(10, 27, 702, 574), Geometry(dlg_.Video(2)));
  EXPECT_FALSE(dlg_.Video(0)->IsWindowVisible());
  dlg_.SendMessage(kPaneDblClk, reinterpret_cast<WPARAM>(dlg_.Video(2)), 0);
  EXPECT_EQ(cells[2], Geometry(dlg_.Video(2)));
  // Full screen: the windows move into the container and back; Esc in a window ends it.
  dlg_.OnButton(851);
  EXPECT_TRUE(dlg_.InContainer());
  EXPECT_EQ(&dlg_.Container(), dlg_.Video(0)->GetParent());
  EXPECT_EQ(QRect(0, 0, 1024, 768), Geometry(&dlg_.Container()));
  dlg_.SendMessage(kPaneEscape, reinterpret_cast<WPARAM>(dlg_.Video(0)), 0);
  EXPECT_FALSE(dlg_.InContainer());
  EXPECT_EQ(&dlg_, dlg_.Video(0)->GetParent());
  // A right click switches it on; Esc in the container (WM_USER+102 with 0) switches it off.
  dlg_.SendMessage(kPaneRClick, reinterpret_cast<WPARAM>(dlg_.Video(1)), 0);
  EXPECT_TRUE(dlg_.FullScreen());
  dlg_.SendMessage(kPaneRClick, 0, 0);
  EXPECT_FALSE(dlg_.FullScreen());
}

// Dragged anywhere on its skin, the window follows the mouse through the layer's move loop. A
// place whose only flag is SWP_NOSIZE takes the top edge of the last WM_MOVING; other places
// keep their own, and before the first drag nothing is pulled.
TEST_F(MainDlgTest, ADragMovesTheWindowAndANoSizePlaceTakesTheMovingTopEdge) {
  dlg_.ShowWindow(SW_SHOW);
  dlg_.MoveWindow(60, 40, 722, 672);
  QWidget* skin = dlg_.GetWidget();
  const QPoint grip(120, 12);  // the title strip, off the system menu's box and every control
  ASSERT_EQ(nullptr, skin->childAt(grip));
  auto rect = [&] {
    CRect r;
    dlg_.GetWindowRect(&r);
    return r;
  };
  ASSERT_TRUE(dlg_.SetWindowPos(nullptr, 70, 50, 0, 0, SWP_NOSIZE));
  EXPECT_EQ(CRect(70, 50, 792, 722), rect());
  QTest::mousePress(skin, Qt::LeftButton, {}, grip);
  ASSERT_TRUE(dlg_.InSizeMove());
  QTest::mouseMove(skin, grip + QPoint(25, 35));
  QTest::mouseRelease(skin, Qt::LeftButton, {}, grip + QPoint(25, 35));
  EXPECT_FALSE(dlg_.InSizeMove());
  EXPECT_EQ(CRect(95, 85, 817, 757), rect());
  // The moving top edge is 85 now.
  ASSERT_TRUE(dlg_.SetWindowPos(nullptr, 10, 300, 0, 0, SWP_NOSIZE));
  EXPECT_EQ(CRect(10, 85, 732, 757), rect());
  ASSERT_TRUE(dlg_.SetWindowPos(nullptr, 10, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_EQ(CRect(10, 300, 732, 972), rect());
  CRect proposal(0, 200, 722, 872);
  dlg_.SendMessage(WM_MOVING, WMSZ_TOPLEFT, reinterpret_cast<LPARAM>(&proposal));
  ASSERT_TRUE(dlg_.SetWindowPos(nullptr, 30, 0, 0, 0, SWP_NOSIZE));
  EXPECT_EQ(CRect(30, 200, 752, 872), rect());
  dlg_.MoveWindow(5, 6, 722, 672);
  EXPECT_EQ(CRect(5, 6, 727, 678), rect());
}

// The window's icon 128 and its caption text drawn on the skin: the icon 16 x 16 at (5, 4),
// the text white from x 23, centred on the icon's row; Enter is the accelerator table's command
// 32771, which nothing handles; Esc closes.
TEST_F(MainDlgTest, TitleIconAndAccelerators) {
  const QImage* icon = reinterpret_cast<const QImage*>(dlg_.SendMessage(WM_GETICON, 0, 0));
  ASSERT_NE(nullptr, icon);
  ASSERT_EQ(QSize(16, 16), icon->size());
  const QImage* drag = reinterpret_cast<const QImage*>(dlg_.SendMessage(WM_QUERYDRAGICON, 0, 0));
  ASSERT_NE(nullptr, drag);
  EXPECT_EQ(*icon, *drag);
  dlg_.ShowWindow(SW_SHOW);
  const QImage shot = dlg_.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (const QPoint p : {QPoint(8, 8), QPoint(1, 8), QPoint(8, 1)})
    if (qAlpha(icon->pixel(p)) == 255) {
      EXPECT_EQ(icon->pixel(p) | 0xFF000000u, shot.pixel(p + QPoint(5, 4)))
          << p.x() << "," << p.y();
    }
  auto white = [&](int x, int y) { return qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) > 200; };
  int first_x = 1000, top = 1000, bottom = -1;
  for (int y = 0; y < 25; ++y)
    for (int x = 21; x < 200; ++x)
      if (white(x, y)) {
        first_x = std::min(first_x, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_GE(first_x, 23);
  EXPECT_LE(first_x, 25);
  EXPECT_GE(top, 4);
  EXPECT_LE(bottom, 19);
  EXPECT_LE(std::abs((top + bottom) / 2 - 12), 2);

  MSG enter{dlg_.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, {}};
  EXPECT_TRUE(dlg_.PreTranslateMessage(&enter));
  EXPECT_EQ(std::vector<int>{32771}, dlg_.commands);
  EXPECT_TRUE(dlg_.IsWindowVisible());
  // With Ctrl down Enter is no accelerator: the dialog's own handling takes it.
  SetAcceleratorModifiersForTesting([] { return vx::u8(FCONTROL); });
  EXPECT_FALSE(TranslateAccelerator(&dlg_, LoadAccelerators("#102"), &enter));
  SetAcceleratorModifiersForTesting(nullptr);
  EXPECT_EQ(LoadAccelerators("#102"), LoadAccelerators("idd_vexaplayer_dialog"));
  MSG escape{dlg_.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, {}};
  dlg_.PreTranslateMessage(&escape);
  EXPECT_EQ(2u, dlg_.commands.size());  // IDCANCEL: the dialog's default cancel
  EXPECT_EQ(IDCANCEL, dlg_.commands.back());
}

TEST_F(MainDlgTest, KeepAspectLayout) {
  EXPECT_EQ(CRect(17, 0, 383, 300), KeepAspectRect(400, 300, 704, 576));
  EXPECT_EQ(CRect(17, 0, 383, 300), KeepAspectRect(400, 300, 176, 144));
  EXPECT_EQ(CRect(0, 0, 400, 300), KeepAspectRect(400, 300, 0, 576));
}

TEST_F(MainDlgTest, SelectionAndLabels) {
  dlg_.OnButton(702);  // window 1 current
  shift_ = true;
  dlg_.OnButton(705);
  shift_ = false;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i >= 1, dlg_.State(i).selected) << i;
  EXPECT_EQ(1, dlg_.Current());
  dlg_.OnButton(701);
  ctrl_ = true;
  dlg_.OnButton(701);  // the only selected one stays
  EXPECT_TRUE(dlg_.State(0).selected);
  dlg_.OnButton(703);
  ctrl_ = false;
  EXPECT_TRUE(dlg_.Button(701)->GetCheck());
  EXPECT_TRUE(dlg_.Button(703)->GetCheck());
  EXPECT_FALSE(dlg_.Button(702)->GetCheck());
  dlg_.MutableState(0) = {300, 40, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE};
  dlg_.MutableState(2) = {120, 25, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE};
  dlg_.SelectWindow(0, FALSE);
  EXPECT_EQ(u"00:00:25", dlg_.TimeText());
  EXPECT_EQ(u"00:02:00", dlg_.LengthText());
  EXPECT_EQ(120u, dlg_.PositionSlider().range);
}

TEST_F(MainDlgTest, PictureInTwoWindowsAndDroppedFiles) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(qRgb(200, 30, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(Dir() + "Shot.BMP"), "BMP"));
  dlg_.OnButton(701);
  ctrl_ = true;
  dlg_.OnButton(702);
  ctrl_ = false;
  dlg_.OpenFiles({QString::fromStdString(Dir() + "Shot.BMP").toStdU16String()});
  for (int i : {0, 1}) {
    EXPECT_TRUE(dlg_.State(i).showing_picture);
    EXPECT_EQ(u"Shot.BMP(64 * 48)", dlg_.InfoBar(i)->Name());
  }
  EXPECT_FALSE(dlg_.State(2).showing_picture);
  // 300 dropped files: the first 256 reach the main window.
  std::vector<std::u16string> names(300, u"/none/x.asf");
  dlg_.Video(3)->DropFiles(names);
  EXPECT_EQ(256, dlg_.dropped);
  EXPECT_TRUE(dlg_.State(3).selected);
  // A name over 259 bytes whose first 259 name another picture: the chosen one opens, opened or
  // dropped, and the bar shows the name cut to 259 bytes.
  const std::string folder = Dir() + std::string(259 - Dir().size() - 6, 'f');
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string cut = folder + "/s.bmp";
  ASSERT_EQ(259u, cut.size());
  QImage other(32, 16, QImage::Format_RGB32);
  other.fill(qRgb(0, 0, 200));
  ASSERT_TRUE(other.save(QString::fromStdString(cut), "BMP"));
  const std::string chosen = cut + "_chosen.bmp";
  ASSERT_TRUE(image.save(QString::fromStdString(chosen), "BMP"));
  const std::u16string chosen_name = QString::fromStdString(chosen).toStdU16String();
  ctrl_ = false;
  dlg_.OnButton(701);
  dlg_.OpenFiles({chosen_name});
  EXPECT_TRUE(dlg_.State(0).showing_picture);
  EXPECT_EQ(u"s.bmp(64 * 48)", dlg_.InfoBar(0)->Name());
  dlg_.Video(2)->DropFiles({chosen_name});
  EXPECT_TRUE(dlg_.State(2).showing_picture);
  EXPECT_EQ(u"s.bmp(64 * 48)", dlg_.InfoBar(2)->Name());
}

TEST_F(MainDlgTest, RecordingsPlayStopAndSeek) {
  VX_NEED_ORACLE(vx::testing::CommandOutput("command -v ffmpeg") != "", "ffmpeg");
  const std::string clip = Dir() + "clip.mjpeg";
  ASSERT_EQ(0, std::system(("ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 4 -c:v mjpeg -f mjpeg '" +
                            clip + "'").c_str()));
  for (const char* f : {"a.vxr", "b.vxr"})
    ASSERT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip '" + clip + "' --out '" + Dir() + f +
                              "' --width 352 --height 288 >/dev/null").c_str()));
  const std::u16string a = QString::fromStdString(Dir() + "a.vxr").toStdU16String();
  const std::u16string b = QString::fromStdString(Dir() + "b.vxr").toStdU16String();
  dlg_.OpenFiles({a});
  ASSERT_TRUE(dlg_.State(0).opened);
  EXPECT_TRUE(dlg_.State(0).playing);
  const vx::u32 one = dlg_.State(0).length;
  dlg_.OpenFiles({a, b});  // two files as one recording
  ASSERT_TRUE(dlg_.State(0).opened);
  EXPECT_GE(dlg_.State(0).length, 2 * one);
  dlg_.OnButton(804);
  EXPECT_EQ(u"\u3017", dlg_.InfoBar(0)->Status());
  EXPECT_EQ(0u, dlg_.State(0).position);
  EXPECT_FALSE(dlg_.State(0).playing);
  // A recording's name over the engine's 259 bytes whose first 259 name another recording: the
  // engine is given the whole name and skips it, so the other recording never plays in its place.
  const std::string folder = Dir() + std::string(259 - Dir().size() - 6, 'f');
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string cut = folder + "/b.vxr";
  ASSERT_EQ(259u, cut.size());
  std::filesystem::copy_file(Dir() + "b.vxr", cut);
  const std::string chosen = cut + "_chosen.vxr";
  std::filesystem::copy_file(Dir() + "b.vxr", chosen);
  const std::u16string chosen_name = QString::fromStdString(chosen).toStdU16String();
  dlg_.OpenFiles({chosen_name});
  EXPECT_FALSE(dlg_.State(0).opened);
  // Beside names that fit, it is skipped alone.
  dlg_.OpenFiles({chosen_name, a});
  EXPECT_TRUE(dlg_.State(0).opened);
  EXPECT_EQ(one, dlg_.State(0).length);
}

}  // namespace
}  // namespace player
