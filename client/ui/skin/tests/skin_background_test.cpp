// The window background: the four bands around the video wall at scales 1 and 2, the wall left
// alone; the scaled wall; the title's place; the skin bitmap set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "recording_parent.h"
#include "skin_background.h"
#include "skin_loaders.h"
#include "client_base/skin_files.h"
#include "ui_resources/client_resources.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

constexpr u32 kMainBack = 132;  // Main_back.jpg
constexpr QRgb kUntouched = 0xFF0102C8u;

// Column-coded: pixel (x, y) is RGB(x, y, 9). Written as BMP bytes under the picture's name, so
// every band can be checked exactly (skin files are recognised by their first bytes).
QImage Coded(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x, y, 9));
  return image;
}

class SkinBackground : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;  // one per process: tests run in parallel processes
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  static void SetUpTestSuite() {
    const char* bin = std::getenv("VX_BINARY_DIR");
    const auto home = std::filesystem::path(bin ? bin : "/tmp") / ("client/ui/skin/background_home_" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Skin");
    setenv("VEXA_HOME", home.c_str(), 1);
    home_ = home;
    RegisterResources(ClientResources());
  }
  void SetUp() override {
    ASSERT_TRUE(Coded(100, 80).save(QString::fromStdString(SkinFolder() + GetPictureFileName(kMainBack)), "BMP"));
    SkinLayout& layout = GlobalSkinLayout();
    layout.imageleft = 20, layout.imagetop = 10, layout.imageright = 90, layout.imagebottom = 60;
  }
  void TearDown() override { GlobalSkinLayout() = SkinLayout(); }
};

TEST_F(SkinBackground, FourBandsAroundTheWallAtScalesOneAndTwo) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    testing::RecordingParent window(300, 300);
    CRTSkinBackground background;
    ASSERT_TRUE(background.Attach(&window, kMainBack, scale == 1 ? -1 : 200, scale == 1 ? -1 : 160, FALSE));
    EXPECT_EQ(QSize(100 * scale, 80 * scale), window.GetWidget()->size());
    CRect wall;
    background.GetScaledRect(&wall, FALSE);
    EXPECT_EQ(CRect(20 * scale, 10 * scale, 90 * scale, 60 * scale), wall);
    CBitmap target;
    target.CreateCompatibleBitmap(nullptr, 100 * scale, 80 * scale);
    target.image().fill(kUntouched);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    background.Draw(&dc, FALSE, 0, 0);
    for (int y = 0; y < 80 * scale; ++y)
      for (int x = 0; x < 100 * scale; ++x) {
        const bool in_wall = wall.PtInRect(CPoint(x, y));
        const QRgb expected = in_wall ? kUntouched : qRgb(x / scale, y / scale, 9);
        ASSERT_EQ(expected, target.image().pixel(x, y)) << x << "," << y;
      }
    // The whole picture when asked for.
    background.Draw(&dc, TRUE, 0, 0);
    EXPECT_EQ(qRgb(50, 30, 9), target.image().pixel(50 * scale, 30 * scale));
  }
}

TEST_F(SkinBackground, ScaledWallTruncatesAndFullScreenIsTheScreen) {
  testing::RecordingParent window(300, 300);
  CRTSkinBackground background;
  ASSERT_TRUE(background.Attach(&window, kMainBack, 150, 100, FALSE));  // 1.5 and 1.25
  CRect wall;
  background.GetScaledRect(&wall, FALSE);
  EXPECT_EQ(CRect(30, 12, 135, 75), wall);
  background.GetScaledRect(&wall, TRUE);
  EXPECT_EQ(CRect(0, 0, 1024, 768), wall);
  // Wall corners outside the picture are kept inside it.
  GlobalSkinLayout().imageright = 5000;
  background.GetScaledRect(&wall, FALSE);
  EXPECT_EQ(150, wall.right);
  background.SetSize(-1, 40);
  CRect size;
  background.GetSize(&size);
  EXPECT_EQ(CRect(0, 0, 100, 80), size);
}

TEST_F(SkinBackground, CentredWindowGetsARoundedRegion) {
  testing::RecordingParent window(300, 300);
  CRTSkinBackground background;
  ASSERT_TRUE(background.Attach(&window, kMainBack, -1, -1, TRUE));
  EXPECT_EQ(QRect((1024 - 100) / 2, (768 - 80) / 2, 100, 80), window.GetWidget()->geometry());
  ASSERT_TRUE(window.HasWindowRgn());
  EXPECT_EQ(QRect(0, 0, 100, 80), window.WindowRgn().boundingRect());
  EXPECT_FALSE(window.WindowRgn().contains(QPoint(0, 0)));
  EXPECT_TRUE(window.WindowRgn().contains(QPoint(50, 0)));
}

TEST_F(SkinBackground, TitleBesideTheIcon) {
  testing::RecordingParent window(300, 300);
  window.SetWindowText(u"Vexa");
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(qRgb(0, 200, 0));
  window.SetIcon(icon, FALSE);
  CRTSkinBackground background;
  ASSERT_TRUE(background.Attach(&window, kMainBack, -1, -1, FALSE));
  CRect title;
  background.MeasureTitle(&title);
  const SkinLayout& l = GlobalSkinLayout();
  EXPECT_EQ(l.iconright + 2, title.left);
  EXPECT_EQ(l.icontop, title.top);
  EXPECT_GT(title.Width(), 15);
  CBitmap target;
  target.CreateCompatibleBitmap(nullptr, 100, 80);
  target.image().fill(0xFF000000u);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  background.DrawTitle(&dc);
  EXPECT_EQ(qRgb(0, 200, 0), target.image().pixel(l.iconleft + 3, l.icontop + 3));
  // White ink right of the icon, none beyond the measured title.
  bool ink = false;
  for (int y = l.icontop; y < l.iconbottom; ++y)
    for (int x = title.left; x < title.right; ++x) ink |= qRed(target.image().pixel(x, y)) > 128;
  EXPECT_TRUE(ink);
  for (int y = 0; y < 80; ++y)
    for (int x = title.right + 1; x < 100; ++x) ASSERT_EQ(0xFF000000u, target.image().pixel(x, y));
}

TEST_F(SkinBackground, SkinBitmapSetGivesTheFrameItsBitmapsAndColours) {
  EXPECT_EQ(nullptr, GlobalFrameSkin().caption_active);
  EXPECT_EQ(RGB(156, 158, 173), GlobalFrameSkin().colours[0]);
  {
    CRTSkinBitmaps set;
    set.Load();  // from the built-in copies, written to the Skin folder
    ASSERT_NE(nullptr, set.caption(true));
    EXPECT_EQ(CSize(66, 29), set.caption(true)->GetSize());
    EXPECT_EQ(set.caption(true), GlobalFrameSkin().caption_active);
    EXPECT_NE(nullptr, GlobalFrameSkin().close[2]);
    EXPECT_EQ(RGB(0, 72, 241), GlobalFrameSkin().colours[0]);
    EXPECT_TRUE(std::filesystem::exists(SkinFolder() + "TitleBar_Active.bmp"));
  }
  EXPECT_EQ(nullptr, GlobalFrameSkin().caption_active);
  // A corrupt file is replaced by the built-in one.
  {
    QFile f(QString::fromStdString(SkinFolder() + "TitleBar_Active.bmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("BMnot a bitmap");
  }
  CBitmap again;
  EXPECT_TRUE(LoadSkinBitmap(again, 363));
  EXPECT_EQ(CSize(66, 29), again.GetSize());
}

// The texts grow by the narrower stretch of the background (1024 x 768 picture): never below the
// designed size, never past the room the layout gives them.
TEST_F(SkinBackground, TextsGrowWithTheNarrowerStretchWithinTheirRoom) {
  struct Case {
    int cx, cy;
    double scale;
    int room, pixels;
  };
  const Case cases[] = {
      {1024, 768, 1.0, 0, 11},      // the picture's own size
      {800, 600, 1.0, 0, 11},       // a smaller window keeps the designed size
      {1920, 1080, 1.40625, 0, 15},  // 1.875 x 1.406: the height's stretch
      {1280, 1024, 1.25, 0, 14},
      {2560, 1440, 1.875, 15, 15},   // bounded by the room
      {2560, 1440, 1.875, 8, 11},    // a room below the designed size keeps the designed size
  };
  ASSERT_TRUE(Coded(1024, 768).save(QString::fromStdString(SkinFolder() + GetPictureFileName(kMainBack)), "BMP"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy));
    testing::RecordingParent window(300, 300);
    CRTSkinBackground background;
    ASSERT_TRUE(background.Attach(&window, kMainBack, c.cx, c.cy, FALSE));
    EXPECT_DOUBLE_EQ(c.scale, background.text_scale());
    SetSkinTextScale(background.text_scale());
    EXPECT_EQ(c.pixels, SkinTextPixels(11, c.room));
  }
  SetSkinTextScale(1.0);
  EXPECT_EQ(11, SkinTextPixels(11));
}

}  // namespace
}  // namespace vx::ui
