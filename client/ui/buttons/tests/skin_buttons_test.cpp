// Bitmap, hover and picture buttons driven by mouse events, checked by their pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "recording_parent.h"
#include "skin_buttons.h"
#include "client_base/skin_files.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using testing::LoggedMessage;
using testing::RecordingParent;

constexpr u32 kFace = 179;       // OnePic_btn.bmp
constexpr u32 kIcon = 255;       // image_up.bmp
constexpr u32 kTwoIcons = 256;   // image_do.bmp
constexpr u32 kHover = 395;      // TabSheet_Btn.jpg
constexpr u32 kPicture = 239;    // PrevPic_btn.bmp

const QRgb kCell[3] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)};
const QRgb kMagenta = qRgb(255, 0, 255);

// Saves under the very name GetPictureFileName gives, so the buttons find the picture by its
// number. A failed ASSERT in this void helper ends the helper and marks the failure, but the
// caller runs on. Quality 100 matters for the JPG, whose colours shift when compressed.
void WriteSkin(u32 id, const QImage& image, const char* format) {
  const std::string path = SkinFolder() + GetPictureFileName(id);
  ASSERT_TRUE(image.save(QString::fromStdString(path), format, 100)) << path;
}

// Cells side by side, each of one colour.
QImage Cells(int cell_w, int h, int count) {
  // x / cell_w picks the colour, so count may not exceed the three entries of kCell. With
  // Cells(30, 20, 3) the image is 90 wide: x = 29 still gives entry 0 and x = 30 gives entry 1.
  QImage image(cell_w * count, h, QImage::Format_RGB32);
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < h; ++y) image.setPixel(x, y, kCell[x / cell_w]);
  return image;
}

class SkinButtons : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;  // one per process: tests run in parallel processes
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  static void SetUpTestSuite() {
    const char* bin = std::getenv("VX_BINARY_DIR");
    // The process id keeps parallel runs apart; without VX_BINARY_DIR the folder goes under /tmp.
    const auto home = std::filesystem::path(bin ? bin : "/tmp") / ("client/ui/buttons/home_" + std::to_string(getpid()));
    // Process ids are reused, so a folder left by an earlier run is cleared before it is filled.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Skin");
    // Set before the first WriteSkin, which asks SkinFolder() where to save.
    setenv("VEXA_HOME", home.c_str(), 1);
    home_ = home;
    WriteSkin(kFace, Cells(30, 20, 3), "BMP");
    // A 10 x 6 icon: white with a magenta corner.
    QImage icon(10, 6, QImage::Format_RGB32);
    // White is in neither the faces nor the key colour, so a white pixel can come from nothing but
    // the icon.
    icon.fill(qRgb(255, 255, 255));
    icon.setPixel(0, 0, kMagenta);
    WriteSkin(kIcon, icon, "BMP");
    // Two images side by side: yellow (unchecked) and cyan (checked).
    QImage two(12, 6, QImage::Format_RGB32);
    for (int x = 0; x < 12; ++x)
      for (int y = 0; y < 6; ++y) two.setPixel(x, y, x < 6 ? qRgb(255, 255, 0) : qRgb(0, 255, 255));
    WriteSkin(kTwoIcons, two, "BMP");
    // 120 pixels wide, so the same file divides evenly into three cells of 40 or two of 60. JPG is
    // lossy, which is why HoverButtonCells compares with Near instead of equality.
    WriteSkin(kHover, Cells(40, 16, 3), "JPG");
    QImage halves(20, 10, QImage::Format_RGB32);
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 10; ++y) halves.setPixel(x, y, x < 10 ? qRgb(10, 100, 10) : qRgb(100, 10, 100));
    WriteSkin(kPicture, halves, "BMP");
  }
};

// Converting to RGB32 makes the pixels opaque, so they compare equal to qRgb values whatever
// format the grab had.
QImage Grab(CWnd& w) { return w.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST_F(SkinButtons, BitmapButtonScalesItsCellAndPosition) {
  RecordingParent parent;
  CRTBitmapButton button;
  // Position and size are both scaled by 1.5: (20, 10) becomes (30, 15), and one 30 x 20 cell, not
  // the whole 90-wide bitmap, becomes 45 x 30.
  ASSERT_TRUE(button.Create(20, 10, 7, kIcon, &parent, kFace, FALSE, 1.5, 1.5));
  const QRect g = button.GetWidget()->geometry();
  EXPECT_EQ(QRect(30, 15, 45, 30), g);
  ASSERT_TRUE(button.HasWindowRgn());
  // The region is in the window's own coordinates, so it starts at 0,0 and not at the button's
  // place in the parent.
  EXPECT_EQ(QRegion(0, 0, 45, 30), button.WindowRgn());
  EXPECT_EQ(7, button.GetDlgCtrlID());
  EXPECT_EQ(u32(WS_CHILD | WS_VISIBLE | 3), button.GetStyle());
}

TEST_F(SkinButtons, BitmapButtonReportsPressesAndReleasesInside) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    // At scale 1.0 the button is 30 x 20, so {80, 5} lies past its right edge and {5, 60} below
    // it. Those cases expect the down message alone.
    QPoint release;  // in the button
    std::vector<LoggedMessage> expected;
  };
  const std::vector<Case> cases = {
      {"left inside", Qt::LeftButton, {5, 5}, {{kBitmapButtonDown, 7, MK_LBUTTON}, {kBitmapButtonUp, 7, 0}}},
      {"left released outside", Qt::LeftButton, {80, 5}, {{kBitmapButtonDown, 7, MK_LBUTTON}}},
      {"right inside", Qt::RightButton, {5, 5}, {{kBitmapButtonRightDown, 7, MK_RBUTTON}, {kBitmapButtonRightUp, 7, 0}}},
      {"right released outside", Qt::RightButton, {5, 60}, {{kBitmapButtonRightDown, 7, MK_RBUTTON}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingParent parent;
    CRTBitmapButton button;
    ASSERT_TRUE(button.Create(10, 10, 7, kIcon, &parent, kFace, FALSE, 1.0, 1.0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
    QTest::mouseMove(button.GetWidget(), QPoint(4, 4));
    QTest::mousePress(button.GetWidget(), c.button, {}, QPoint(5, 5));
    // A release outside is preceded by a move to the same point, so the button sees the pointer
    // leave while the mouse button is still held.
    if (c.release.x() > 30 || c.release.y() > 20) QTest::mouseMove(button.GetWidget(), c.release);
    QTest::mouseRelease(button.GetWidget(), c.button, {}, c.release);
    EXPECT_EQ(c.expected, parent.UserMessages());
    EXPECT_EQ(0, button.VisibleState());
    // Capture is shared by all windows; dropping it here keeps one case from steering the mouse
    // input of the next.
    CWnd::ReleaseCapture();
  }
}

TEST_F(SkinButtons, BitmapButtonFacesFollowTheMouseAndTheCheck) {
  RecordingParent parent;
  CRTBitmapButton button;
  ASSERT_TRUE(button.Create(10, 10, 7, kIcon, &parent, kFace, FALSE, 1.0, 1.0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  auto face = [&] { return Grab(button).pixel(2, 2); };  // outside the icon
  EXPECT_EQ(kCell[0], face());
  // Coming from outside, as a person's pointer does.
  QTest::mouseMove(parent.GetWidget(), QPoint(200, 200));
  QTest::mouseMove(button.GetWidget(), QPoint(4, 4));
  EXPECT_EQ(1, button.VisibleState());
  EXPECT_EQ(kCell[1], face());
  EXPECT_EQ(IDC_HAND, button.CurrentCursor());
  QTest::mousePress(button.GetWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(kCell[2], face());
  // Dragging out with the button held shows the normal face, and dragging back in shows the
  // pressed one again, without a second press.
  QTest::mouseMove(button.GetWidget(), QPoint(60, 5));
  EXPECT_EQ(kCell[0], face());
  QTest::mouseMove(button.GetWidget(), QPoint(6, 5));
  EXPECT_EQ(kCell[2], face());
  QTest::mouseRelease(button.GetWidget(), Qt::LeftButton, {}, QPoint(6, 5));
  // After the release the normal face shows, not the hover face, though the pointer is still over
  // the button.
  EXPECT_EQ(kCell[0], face());
  // The icon is centred; its magenta corner shows the face.
  const QImage shown = Grab(button);
  // The 10 x 6 icon in the 30 x 20 face starts at (30 - 10) / 2 = 10 and (20 - 6) / 2 = 7. So (10,
  // 7) is its magenta corner and (11, 7) its first white pixel.
  EXPECT_EQ(qRgb(255, 255, 255), shown.pixel(15, 10));
  EXPECT_EQ(kCell[0], shown.pixel(10, 7));
  EXPECT_EQ(qRgb(255, 255, 255), shown.pixel(11, 7));
  // Checked: the pressed face, kept when the mouse leaves.
  button.SetCheck(TRUE);
  EXPECT_EQ(kCell[2], face());
  QTest::mouseMove(button.GetWidget(), QPoint(5, 5));
  QTest::mouseMove(button.GetWidget(), QPoint(60, 40));
  EXPECT_EQ(2, button.VisibleState());
  EXPECT_EQ(kCell[2], face());
  // Leaving a checked button must still give up the capture, even though its face does not change.
  EXPECT_EQ(nullptr, CWnd::GetCapture());
}

TEST_F(SkinButtons, TwoStateIconShowsOneHalf) {
  RecordingParent parent;
  CRTBitmapButton button;
  ASSERT_TRUE(button.Create(0, 0, 8, kTwoIcons, &parent, kFace, TRUE, 1.0, 1.0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  EXPECT_EQ(qRgb(255, 255, 0), Grab(button).pixel(15, 10));
  EXPECT_EQ(kCell[0], Grab(button).pixel(11, 10));  // the half is 6 wide, centred at 12..17
  // The check moves the source to columns 6..11 of the picture, while the place on the button
  // stays the same.
  button.SetCheck(TRUE);
  EXPECT_EQ(qRgb(0, 255, 255), Grab(button).pixel(15, 10));
  EXPECT_EQ(kCell[0], Grab(button).pixel(2, 2));  // a two-state button does not press its face
}

// Allows each channel to be off by up to 23. Two kCell colours differ by 200 in two channels, so
// JPG noise cannot make one pass for another.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
         std::abs(qBlue(a) - qBlue(b)) < 24;
}

TEST_F(SkinButtons, HoverButtonCells) {
  for (const BOOL three : {TRUE, FALSE}) {
    SCOPED_TRACE(three ? "three cells" : "two cells");
    RecordingParent parent;
    CHoverButton button;
    // The 1 x 1 rectangle is a placeholder: SetSkin below sizes the button to one cell and keeps
    // its position.
    ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(5, 5, 6, 6), &parent, 9));
    EXPECT_FALSE(button.GetStyle() & WS_TABSTOP);
    EXPECT_EQ(u32(BS_OWNERDRAW), button.GetStyle() & BS_TYPEMASK);
    button.SetSkin(kHover, three);
    const int cell = three ? 40 : 60;
    EXPECT_EQ(QRect(5, 5, cell, 16), button.GetWidget()->geometry());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
    // A quarter of the cell width lands on a telling colour in both layouts. With three cells, x =
    // 10 reads columns 10, 50 and 90: red, green, blue. With two cells of 60, x = 15 reads columns
    // 15 and 75: red and green.
    auto shown = [&] { return Grab(button).pixel(cell / 4, 8); };
    EXPECT_TRUE(Near(kCell[0], shown()));
    QTest::mouseMove(button.GetWidget(), QPoint(3, 3));
    EXPECT_TRUE(button.hover());
    EXPECT_EQ(IDC_HAND, button.CurrentCursor());
    // Hover with the focus state its mouse move gave it: the third cell, if there is one.
    EXPECT_TRUE(Near(three ? kCell[2] : kCell[0], shown()));
    QTest::mouseMove(parent.GetWidget(), QPoint(200, 200));
    EXPECT_FALSE(button.hover());
    EXPECT_TRUE(Near(kCell[0], shown()));
    // A plain field with no setter, so the repaint is requested by hand. The second cell is the
    // checked face in both layouts.
    button.checked = TRUE;
    button.Invalidate();
    EXPECT_TRUE(Near(kCell[1], shown()));
  }
}

TEST_F(SkinButtons, PicButtonEdgesAndHalves) {
  const QRgb hi = qRgb(255, 255, 255), shadow = qRgb(128, 128, 128), dark = qRgb(0, 0, 0),
             face = qRgb(192, 192, 192), normal = qRgb(10, 100, 10), disabled = qRgb(100, 10, 100);
  RecordingParent parent;
  CPicButton button;
  ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 30, 20), &parent, 1158));
  // A half is 10 x 10. Inside the two-pixel edges it starts at 2 + (26 - 10) / 2 = 10 across and 2
  // + (16 - 10) / 2 = 5 down, so it covers columns 10..19.
  ASSERT_TRUE(button.SetBitmap(kPicture));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  struct Probe {
    int x, y;
    QRgb colour;
  };
  // One grab serves the whole list, so the probes describe the same painted state.
  auto check = [&](const char* name, const std::vector<Probe>& probes) {
    SCOPED_TRACE(name);
    const QImage shown = Grab(button);
    for (const Probe& p : probes) EXPECT_EQ(p.colour, shown.pixel(p.x, p.y)) << p.x << "," << p.y;
  };
  // Raised: outer dark shadow right and bottom, inner highlight left and top, inner shadow right
  // and bottom, face inside; the left half centred in the 26 x 16 inside.
  check("raised", {{29, 5, dark}, {5, 19, dark}, {0, 5, hi}, {5, 0, hi}, {28, 5, shadow},
                   {5, 18, shadow}, {2, 2, face}, {10, 10, normal}, {18, 12, normal}, {8, 10, face}});
  button.SetState(TRUE);
  // Sunken: inner dark shadow left and top, outer highlight right and bottom, outer shadow one
  // in, the picture one pixel right and down.
  check("sunken", {{0, 5, dark}, {5, 0, dark}, {29, 5, hi}, {5, 19, hi}, {1, 5, shadow},
                   {5, 1, shadow}, {11, 11, normal}, {10, 10, face}});
  // Raised again before disabling: with the pressed shift still on, (10, 10) would show the plain
  // face instead of the right half.
  button.SetState(FALSE);
  button.EnableWindow(FALSE);
  check("disabled", {{10, 10, disabled}, {18, 12, disabled}});
}

}  // namespace
}  // namespace vx::ui
