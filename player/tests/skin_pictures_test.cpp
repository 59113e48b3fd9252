// The player's skin as its windows show it: every picture at its designed size; every button of
// the main window, the search bar and an information bar shows its face's cell under its icon as
// ImageMagick composes them from the skin files, in the normal, hover and pressed states and
// with a two-state icon's checked half; each has its tip from the language file; the button
// rows match their reference pictures at the player's size.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <filesystem>

#include "image_compare.h"
#include "oracle_tool.h"
#include "player/app.h"
#include "player/main_dlg.h"
#include "player/texts.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace player {
namespace {

namespace fs = std::filesystem;
using namespace vx::ui;
using vx::ui::testing::Shell;

const fs::path kSkin = VX_PLAYER_SKIN;

bool HaveImageMagick() { return Shell("command -v compare >/dev/null && command -v convert >/dev/null") == 0; }

QSize PictureSize(const std::string& file) {
  const QImage image(QString::fromStdString((kSkin / file).string()));
  return image.size();
}

// The sizes the windows are laid out for.
TEST(PlayerSkin, EveryPictureHasItsDesignedSize) {
  const std::pair<const char*, QSize> sizes[] = {
      {"image_157.jpg", {722, 672}}, {"image_162.jpg", {1224, 9}},  {"image_198.jpg", {136, 13}},
      {"image_166.jpg", {46, 11}},   {"image_203.jpg", {200, 577}}, {"image_213.jpg", {200, 26}},
      {"image_214.jpg", {200, 69}},  {"bitmap_204.bmp", {104, 13}}, {"bitmap_215.bmp", {104, 13}},
      {"bitmap_206.bmp", {129, 22}}, {"bitmap_210.bmp", {18, 50}},  {"bitmap_209.bmp", {8, 6}},
      {"bitmap_222.bmp", {48, 15}},  {"bitmap_176.bmp", {78, 26}},  {"bitmap_193.bmp", {78, 20}},
  };
  for (const auto& [file, size] : sizes) EXPECT_EQ(size, PictureSize(file)) << file;
}

// One button as placed: its face and icon bitmaps, whether its icon has two halves, its tip.
struct Placed {
  CRTBitmapButton* button;
  int face, icon;
  bool two_state;
  int tip;
};

class PlayerSkinPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UsePlayerResources(); }
  void SetUp() override {
    InitProgramFolder(home_.Path());
    vx::SetSystemLanguage(0x0409);
    SelectPlayerLanguage();
    ASSERT_TRUE(dlg_.Create(nullptr));
    dlg_.ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.GetWidget()));
    // Every button of the main window's table, then the search bar's and an information bar's.
    const int plain[][3] = {{701, 153, 1},  {702, 163, 2},  {703, 167, 3},  {705, 154, 4},  {801, 158, 5},
                            {802, 160, 6},  {803, 159, 7},  {804, 169, 8},  {805, 151, 9},  {806, 152, 10},
                            {807, 155, 11}, {808, 156, 12}, {810, 150, 14}, {811, 164, 15}, {851, 201, 20},
                            {852, 211, 31}, {853, 212, 32}, {854, 220, 37}};
    for (const auto& [id, icon, tip] : plain) main_.push_back({dlg_.Button(id), 176, icon, false, tip});
    main_.push_back({dlg_.Button(809), 176, 165, true, 13});
    main_.push_back({dlg_.Button(813), 193, 192, false, 17});
    main_.push_back({dlg_.Button(812), 193, 168, false, 16});
    CSearchFileDlg& bar = dlg_.SearchBar();
    search_ = {{bar.Button(CSearchFileDlg::kStartButton), 206, 205, false, 24},
               {bar.Button(CSearchFileDlg::kStopButton), 206, 207, false, 25},
               {bar.Button(CSearchFileDlg::kPlayButton), 206, 208, false, 26},
               {bar.Button(CSearchFileDlg::kHideButton), 210, 209, true, 28}};
    CVideoInfoBar& info = *dlg_.InfoBar(0);
    info_ = {{info.FlipButton(), 222, 223, true, 38}, {info.MirrorButton(), 222, 224, true, 39}};
    for (auto* list : {&main_, &search_, &info_})
      for (Placed& p : *list) {
        ASSERT_TRUE(p.button) << p.icon;
        p.button->EnableWindow(TRUE);
        p.button->SetCheck(FALSE);
      }
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    vx::SetSystemLanguage(0);
  }

  // The button's rectangle in the main window's grab.
  QRect InWindow(const Placed& p) const {
    QWidget* w = p.button->GetWidget();
    return QRect(w->mapTo(dlg_.GetWidget(), QPoint(0, 0)), w->size());
  }
  QImage Screen() { return dlg_.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Pixels of the button's grab that differ from the face's cell with the icon (or its half)
  // centred over it, magenta transparent.
  long Differs(const QImage& screen, const Placed& p, int state, int half = 0) {
    const std::string face = (kSkin / ("bitmap_" + std::to_string(p.face) + ".bmp")).string();
    const std::string icon = (kSkin / ("bitmap_" + std::to_string(p.icon) + ".bmp")).string();
    const QSize fs = PictureSize("bitmap_" + std::to_string(p.face) + ".bmp");
    const QSize is = PictureSize("bitmap_" + std::to_string(p.icon) + ".bmp");
    const int cw = fs.width() / 3, iw = p.two_state ? is.width() / 2 : is.width();
    const std::string name = std::to_string(p.icon) + "_" + std::to_string(state);
    const std::string shown = home_.Path() + "/shown_" + name + ".png";
    const std::string expected = home_.Path() + "/expected_" + name + ".png";
    EXPECT_TRUE(screen.copy(InWindow(p)).save(QString::fromStdString(shown), "PNG"));
    char command[2048];
    std::snprintf(command, sizeof command,
                  "convert '%s' -crop %dx%d+%d+0 +repage \\( '%s' -crop %dx%d+%d+0 +repage -transparent '#ff00ff' \\) "
                  "-geometry %+d%+d -composite '%s'",
                  face.c_str(), cw, fs.height(), state * cw, icon.c_str(), iw, is.height(), half * iw,
                  (cw - iw) / 2, (fs.height() - is.height()) / 2, expected.c_str());
    EXPECT_EQ(0, Shell(command)) << command;
    const long differing = vx::ui::testing::CompareAE(shown, expected);
    if (differing != 0) {  // both pictures stay in the build folder for a look
      const char* bin = std::getenv("VX_BINARY_DIR");
      const fs::path keep = fs::path(bin ? bin : "/tmp");
      fs::copy_file(shown, keep / ("player_shown_" + name + ".png"), fs::copy_options::overwrite_existing);
      fs::copy_file(expected, keep / ("player_expected_" + name + ".png"), fs::copy_options::overwrite_existing);
    }
    return differing;
  }

  vx::testing::TempFolder home_;
  CVexaPlayerDlg dlg_;
  std::vector<Placed> main_, search_, info_;
};

TEST_F(PlayerSkinPictures, EveryButtonShowsItsFaceUnderItsIconWithItsTip) {
  VX_NEED_ORACLE(HaveImageMagick(), "ImageMagick");
  const QImage screen = Screen();
  for (const auto* list : {&main_, &search_, &info_})
    for (const Placed& p : *list) {
      SCOPED_TRACE(p.icon);
      EXPECT_EQ(0, Differs(screen, p, 0));
      const CRTToolTip* tips = list == &main_ ? dlg_.Tips() : list == &search_ ? dlg_.SearchBar().Tips()
                                                                               : dlg_.InfoBar(0)->Tips();
      EXPECT_EQ(GetPlayerText(p.tip), tips->Tools().at(p.button->GetSafeHwnd()).text);
    }
  // No two buttons of the main window overlap, and all lie inside it.
  for (std::size_t i = 0; i < main_.size(); ++i) {
    EXPECT_TRUE(dlg_.GetWidget()->rect().contains(InWindow(main_[i]))) << main_[i].icon;
    for (std::size_t j = i + 1; j < main_.size(); ++j)
      EXPECT_FALSE(InWindow(main_[i]).intersects(InWindow(main_[j]))) << main_[i].icon << " " << main_[j].icon;
  }
}

TEST_F(PlayerSkinPictures, HoverPressAndCheckChangeTheFace) {
  VX_NEED_ORACLE(HaveImageMagick(), "ImageMagick");
  for (const Placed* p : {&main_[5], &main_[19], &search_[0], &info_[0]}) {
    SCOPED_TRACE(p->icon);
    QWidget* w = p->button->GetWidget();
    const QPoint inside(w->width() / 2, w->height() / 2);
    QTest::mouseMove(dlg_.GetWidget(), QPoint(300, 200));
    QTest::mouseMove(w, inside);
    EXPECT_EQ(0, Differs(Screen(), *p, 1));
    QTest::mousePress(w, Qt::LeftButton, {}, inside);
    EXPECT_EQ(0, Differs(Screen(), *p, 2));
    CWnd::ReleaseCapture();
    QTest::mouseMove(dlg_.GetWidget(), QPoint(300, 200));
  }
  // Checked, a two-state icon shows its second half: sound off, the bar's hide arrow, flip on.
  for (const Placed* p : {&main_[18], &search_[3], &info_[0]}) {
    p->button->SetCheck(TRUE);
    EXPECT_EQ(0, Differs(Screen(), *p, 0, 1)) << p->icon;
  }
}

// The rows of buttons keep their pictures: under the video area, the title strip's, the search
// bar's three.
TEST_F(PlayerSkinPictures, ButtonRowsMatchTheirReferences) {
  VX_NEED_ORACLE(HaveImageMagick(), "ImageMagick");
  const QImage screen = Screen();
  const QRect top = InWindow(main_[19]).united(InWindow(main_[20]));
  const QRect search = InWindow(search_[0]).united(InWindow(search_[2]));
  const std::pair<QRect, const char*> rows[] = {
      {QRect(0, 620, 722, 52), "player_buttons_722x672.png"},
      {top, "player_caption_buttons.png"},
      {search, "player_search_buttons.png"},
  };
  for (const auto& [rect, name] : rows) {
    const std::string now = home_.Path() + "/" + name;
    ASSERT_TRUE(screen.copy(rect).save(QString::fromStdString(now), "PNG"));
    vx::ui::testing::ExpectMatchesScreenReference(now, name);
  }
}

}  // namespace
}  // namespace player
