// The built-in skin's buttons as the main window places them, at four work areas: each draws
// exactly one state of its face under its icon, scaled as its rectangle is, compared by
// ImageMagick against the skin bitmaps; nothing overlaps; the bars match the reference pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "image_compare.h"
#include "oracle_tool.h"
#include "recording_parent.h"
#include "skin_buttons.h"
#include "client_base/skin_files.h"
#include "ui_resources/client_resources.h"

namespace vx::ui {
namespace {

namespace fs = std::filesystem;
using testing::RecordingParent;
using testing::Shell;

constexpr u32 kFace = 134, kCaptionFace = 133;  // General_back.bmp, Caption_back.bmp

// The bottom bar's buttons by skin name and icon, and the caption's.
struct Placed {
  const char* name;
  u32 icon;
  BOOL two_state;
};
constexpr Placed kBar[] = {
    {"onepic", 179, FALSE},     {"fourpic", 182, FALSE},   {"ninepic", 183, FALSE},
    {"sixteenpic", 184, FALSE}, {"twentyfive", 181, FALSE}, {"thirtysix", 180, FALSE},
    {"fullscreen", 189, FALSE}, {"screenstyle", 379, FALSE}, {"login", 191, FALSE},
    {"logout", 190, FALSE},     {"serverset", 200, FALSE}, {"connect", 193, FALSE},
    {"disconnect", 192, FALSE}, {"snapshot", 185, FALSE},  {"record", 194, FALSE},
    {"talkback", 195, FALSE},   {"clearalarm", 196, FALSE}, {"sound", 186, TRUE},
    {"prevpage", 187, FALSE},   {"cycle", 373, FALSE},     {"nextpage", 188, FALSE},
    {"showmap", 197, FALSE},    {"editmap", 365, FALSE},   {"servergroup", 209, FALSE},
    {"localset", 199, FALSE},   {"logview", 249, FALSE},   {"localplay", 380, FALSE},
};

struct Shown {
  std::unique_ptr<CRTBitmapButton> button;
  u32 face, icon;
  BOOL two_state;
};

bool HaveImageMagick() { return std::system("command -v compare >/dev/null && command -v convert >/dev/null") == 0; }

class SkinPictures : public ::testing::Test {
 protected:
  static inline fs::path home_;
  static void SetUpTestSuite() {
    const char* bin = std::getenv("VX_BINARY_DIR");
    home_ = fs::path(bin ? bin : "/tmp") / ("client/ui/buttons/pictures_" + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "Skin");
    setenv("VEXA_HOME", home_.c_str(), 1);
    RegisterResources(ClientResources());
  }
  static void TearDownTestSuite() { if (!std::getenv("VX_KEEP")) fs::remove_all(home_); }

  // Every skin button of the main window over a work area of w x h.
  void Place(int w, int h) {
    shown.clear();
    window = std::make_unique<RecordingParent>(w, h);
    RecordingParent& parent = *window;
    const double sx = w / 1024.0, sy = h / 768.0;
    const SkinLayout layout;
    int id = 100;
    for (const Placed& p : kBar) {
      const SkinLayout::Button* at = layout.FindButton(p.name);
      ASSERT_TRUE(at) << p.name;
      auto b = std::make_unique<CRTBitmapButton>();
      ASSERT_TRUE(b->Create(at->x, at->y, id++, p.icon, &parent, kFace, p.two_state, sx, sy));
      shown.push_back({std::move(b), kFace, p.icon, p.two_state});
    }
    const std::tuple<u32, int, int> system[] = {{137, layout.exit_x, layout.exit_y},
                                                {138, layout.minimize_x, layout.minimize_y},
                                                {139, layout.about_x, layout.about_y}};
    for (const auto& [icon, x, y] : system) {
      auto b = std::make_unique<CRTBitmapButton>();
      ASSERT_TRUE(b->Create(x, y, id++, icon, &parent, kCaptionFace, FALSE, sx, sy));
      shown.push_back({std::move(b), kCaptionFace, icon, FALSE});
    }
  }

  std::string Save(const QImage& image, const std::string& name) {
    const std::string path = (home_ / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  }

  // The state picture by ImageMagick: the face's cell, the icon (or its half) centred over it
  // with magenta transparent, sampled to the rectangle; state 3 is the disabled grey. The
  // sample point just past the pixel's centre takes, where a target pixel's centre falls on a
  // source boundary, the right-hand source pixel as the toolkit's nearest mapping does.
  std::string Expected(const Shown& s, int state, int checked_half, const QSize& size) {
    const std::string skin = (home_ / "Skin").string() + "/";
    const QImage face(QString::fromStdString(skin + GetPictureFileName(s.face)));
    const QImage icon(QString::fromStdString(skin + GetPictureFileName(s.icon)));
    const int cw = face.width() / 3, ch = face.height();
    const int iw = s.two_state ? icon.width() / 2 : icon.width(), ih = icon.height();
    const std::string out = (home_ / ("expected_" + std::to_string(s.icon) + ".png")).string();
    const std::string grey = state == 3 ? " -fx '(96+floor((30*r+59*g+11*b)*255/100)*5/8)/255'" : "";
    const int cell = state == 3 ? 0 : state;
    char command[2048];
    std::snprintf(command, sizeof command,
                  "convert '%s%s' -crop %dx%d+%d+0 +repage \\( '%s%s' -crop %dx%d+%d+0 +repage "
                  "-transparent '#ff00ff' \\) -geometry %+d%+d -composite%s -define sample:offset=50.1x50.1 -sample %dx%d! '%s'",
                  skin.c_str(), GetPictureFileName(s.face).c_str(), cw, ch, cell * cw, skin.c_str(),
                  GetPictureFileName(s.icon).c_str(), iw, ih, checked_half * iw, (cw - iw) / 2,
                  (ch - ih) / 2, grey.c_str(), size.width(), size.height(), out.c_str());
    EXPECT_EQ(0, Shell(command)) << command;
    return out;
  }

  long Differs(const QImage& screen, const Shown& s, int state, int checked_half = 0) {
    const QRect g = s.button->GetWidget()->geometry();
    const std::string crop = Save(screen.copy(g), "shown_" + std::to_string(s.icon) + ".png");
    const std::string expected = Expected(s, state, checked_half, g.size());
    FILE* pipe = popen(("compare -metric AE -fuzz 3% '" + crop + "' '" + expected + "' null: 2>&1").c_str(), "r");
    long value = -1;
    if (pipe && std::fscanf(pipe, "%ld", &value) != 1) value = -1;
    if (pipe) pclose(pipe);
    return value;
  }

  // The window first: the buttons go before it.
  std::unique_ptr<RecordingParent> window;
  std::vector<Shown> shown;
};

QImage Grab(CWnd& w) { return w.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The reference of a bar under tests/fixtures/screens.
void MatchesReference(const QImage& bar, const std::string& name, const fs::path& scratch) {
  const std::string now = (scratch / name).string();
  ASSERT_TRUE(bar.save(QString::fromStdString(now), "PNG"));
  testing::ExpectMatchesScreenReference(now, name);
}

TEST_F(SkinPictures, EveryButtonShowsOneStateAtEveryWorkArea) {
  VX_NEED_ORACLE(HaveImageMagick(), "ImageMagick");
  const QSize areas[] = {{1024, 768}, {1280, 1024}, {1920, 1080}, {2560, 1440}};
  for (const QSize& area : areas) {
    SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
    Place(area.width(), area.height());
    RecordingParent& parent = *window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
    // The last layout button disabled, as buttons awaiting their windows are.
    Shown& disabled = shown[5];
    disabled.button->EnableWindow(FALSE);
    const QImage screen = Grab(parent);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(shown[i].icon);
      EXPECT_EQ(0, Differs(screen, shown[i], i == 5 ? 3 : 0));
      const QRect a = shown[i].button->GetWidget()->geometry();
      EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(a));
      for (std::size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(a.intersects(shown[j].button->GetWidget()->geometry()))
            << shown[i].icon << " overlaps " << shown[j].icon;
    }
    const std::string size = std::to_string(area.width()) + "x" + std::to_string(area.height());
    const int bar_top = shown[0].button->GetWidget()->geometry().top();
    MatchesReference(screen.copy(0, bar_top, area.width(), area.height() - bar_top), "bottom_bar_" + size + ".png", home_);
    MatchesReference(screen.copy(0, 0, area.width(), shown.back().button->GetWidget()->geometry().bottom() + 1),
                     "caption_" + size + ".png", home_);
  }
}

TEST_F(SkinPictures, MouseChangesTheDrawnStateAndADisabledButtonIgnoresIt) {
  VX_NEED_ORACLE(HaveImageMagick(), "ImageMagick");
  Place(1920, 1080);
  RecordingParent& parent = *window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  Shown& one = shown[0];
  QWidget* w = one.button->GetWidget();
  QTest::mouseMove(parent.GetWidget(), QPoint(900, 300));
  QTest::mouseMove(w, QPoint(10, 10));
  EXPECT_EQ(0, Differs(Grab(parent), one, 1));
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(0, Differs(Grab(parent), one, 2));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(0, Differs(Grab(parent), one, 0));
  CWnd::ReleaseCapture();
  // The sound button's checked half.
  Shown& sound = shown[17];
  sound.button->SetCheck(TRUE);
  EXPECT_EQ(0, Differs(Grab(parent), sound, 0, 1));
  // Disabled: grey, and no press reaches the parent.
  parent.messages.clear();
  one.button->EnableWindow(FALSE);
  QTest::mouseMove(w, QPoint(10, 10));
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(parent.UserMessages().empty());
  EXPECT_EQ(0, Differs(Grab(parent), one, 3));
}

// A user's skin folder with larger faces and icons replaces the built-in pictures: the buttons
// take the new cell size and show the user's pictures.
TEST_F(SkinPictures, UserSkinWithOtherSizesReplacesTheBuiltInPictures) {
  VX_NEED_ORACLE(HaveImageMagick(), "ImageMagick");
  const std::string skin = (home_ / "Skin").string() + "/";
  ASSERT_EQ(0, Shell("convert -size 40x30 xc:'#c03020' xc:'#20c030' xc:'#3020c0' +append BMP3:'" + skin +
                     GetPictureFileName(kFace) + "'"));
  ASSERT_EQ(0, Shell("convert -size 30x20 xc:'#ff00ff' -fill '#ffffff' -draw 'rectangle 5,5 24,14' BMP3:'" +
                     skin + GetPictureFileName(179) + "'"));
  Place(1920, 1080);
  RecordingParent& parent = *window;
  // The wider faces overlap at the built-in positions: only the first button shows.
  for (std::size_t i = 1; i < shown.size(); ++i) shown[i].button->ShowWindow(SW_HIDE);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  EXPECT_EQ(QSize(int(40 * 1.875), int(30 * 1.40625)), shown[0].button->GetWidget()->size());
  EXPECT_EQ(0, Differs(Grab(parent), shown[0], 0));
  if (!std::getenv("VX_KEEP")) fs::remove(skin + GetPictureFileName(kFace)), fs::remove(skin + GetPictureFileName(179));
}

}  // namespace
}  // namespace vx::ui
