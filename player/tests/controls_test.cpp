// The player's controls: pictures from its resources, the information bar's buttons, the
// two-state icons, the background's fixed bands and the open-file dialog's full names.
#include "player/controls.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "image_compare.h"
#include "oracle_tool.h"
#include "player/app.h"
#include "recording_parent.h"
#include "rt_button.h"
#include "skin_background.h"
#include "skin_loaders.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace player {
namespace {

using namespace vx::ui;

// Stands in for the video window behind the bar: it keeps the two options as plain fields, and
// refuse makes SetOption fail without changing them.
class Options : public vx::ui::testing::RecordingParent, public VideoOptions {
 public:
  Options() : RecordingParent(400, 100) {}
  int GetOption(int kind) override { return kind == 4 ? flip : kind == 5 ? mirror : 0; }
  BOOL SetOption(int kind, BOOL on) override {
    if (refuse) return FALSE;
    (kind == 4 ? flip : mirror) = on;
    return TRUE;
  }
  BOOL flip = FALSE, mirror = FALSE, refuse = FALSE;
};

// Gives each test a fresh program folder and a fixed system language, so that expected texts such
// as "Flip" don't depend on the machine. The language is set before SelectPlayerLanguage runs and
// reset afterwards.
class ControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UsePlayerResources(); }
  void SetUp() override {
    InitProgramFolder(home_.Path());
    vx::SetSystemLanguage(0x0409);
    SelectPlayerLanguage();
  }
  void TearDown() override { vx::SetSystemLanguage(0); }
  vx::testing::TempFolder home_;
};

// Renders the widget, which also carries out a pending paint, and converts to RGB32 so that pixels
// compare directly with the skin pictures.
QImage Grab(CWnd& w) { return w.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST_F(ControlsTest, InfoBarKeepsItsButtonsAtTheRightEnd) {
  Options video;
  CVideoInfoBar bar;
  ASSERT_TRUE(bar.Create(&video, 100));
  EXPECT_EQ(u"Flip", bar.Tips()->Tools().at(bar.FlipButton()->GetSafeHwnd()).text);
  EXPECT_EQ(u"Mirror", bar.Tips()->Tools().at(bar.MirrorButton()->GetSafeHwnd()).text);
  video.ShowWindow(SW_SHOW);
  bar.ShowWindow(SW_SHOW);
  bar.MoveWindow(0, 80, 300, 15);
  auto left = [](CWnd* w) { return w->GetWidget()->geometry().left(); };
  // In a bar 300 wide, the 16-pixel buttons sit side by side at 258 and 274 and end at 290, 10
  // pixels before the right end.
  EXPECT_EQ(258, left(bar.FlipButton()));
  EXPECT_EQ(274, left(bar.MirrorButton()));
  EXPECT_EQ(QSize(16, 15), bar.FlipButton()->GetWidget()->size());

  // Flip follows the window's option; a refused change leaves the button.
  bar.SendMessage(kBitmapButtonUp, CVideoInfoBar::kFlipId, 0);
  EXPECT_TRUE(video.flip);
  EXPECT_TRUE(bar.FlipButton()->GetCheck());
  // With the option refused, the button must show the option's real state, not the click.
  video.refuse = TRUE;
  bar.SendMessage(kBitmapButtonUp, CVideoInfoBar::kMirrorId, 0);
  EXPECT_FALSE(bar.MirrorButton()->GetCheck());
  video.flip = FALSE;
  video.mirror = TRUE;
  // The fields were changed behind the bar's back; this message makes it read both options again.
  bar.SendMessage(WM_USER + 1007, 0, 0);
  EXPECT_FALSE(bar.FlipButton()->GetCheck());
  EXPECT_TRUE(bar.MirrorButton()->GetCheck());

  // An equal text repaints nothing.
  Grab(bar);
  // Counted after a first grab, so that paints left over from the earlier steps don't disturb the
  // comparison.
  const int paints = bar.Paints();
  bar.SetStatus(u"| |");
  Grab(bar);
  EXPECT_EQ(paints + 1, bar.Paints());
  bar.SetStatus(u"| |");
  // The name was never set, so an empty one is no change either.
  bar.SetName(u"");
  EXPECT_EQ(paints + 1, bar.Paints());
}

// The icon holds two pictures side by side, off on the left and on on the right. The test finds a
// pixel that tells them apart and checks which one the button paints.
TEST_F(ControlsTest, TwoStateIconShowsItsHalfByCheck) {
  vx::ui::testing::RecordingParent parent(100, 40);
  CRTBitmapButton button;
  ASSERT_TRUE(button.Create(0, 0, 1200, 223, &parent, 222, TRUE, 1.0, 1.0));  // flip: off, on
  parent.ShowWindow(SW_SHOW);
  CBitmap icon;
  ASSERT_TRUE(LoadSkinBitmap(icon, 223));
  const QImage halves = icon.image().convertToFormat(QImage::Format_RGB32);
  const int w = halves.width() / 2, h = halves.height();
  const QPoint at((16 - w) / 2, (15 - h) / 2);  // the icon centred on the 16 x 15 face
  // A point where the two halves differ, both inked.
  const QRgb key = qRgb(255, 0, 255);
  // Pixels in the key colour are skipped, because they don't show the icon's own ink. A negative x
  // means nothing found yet and also ends both loops.
  QPoint p(-1, -1);
  for (int y = 0; y < h && p.x() < 0; ++y)
    for (int x = 0; x < w && p.x() < 0; ++x)
      if (halves.pixel(x, y) != key && halves.pixel(x + w, y) != key && halves.pixel(x, y) != halves.pixel(x + w, y))
        p = QPoint(x, y);
  ASSERT_GE(p.x(), 0);
  EXPECT_EQ(halves.pixel(p), Grab(button).pixel(at + p));
  button.SetCheck(TRUE);
  // The same place on the button must now show the right half, w pixels further along in the
  // picture.
  EXPECT_EQ(halves.pixel(p + QPoint(w, 0)), Grab(button).pixel(at + p));
  EXPECT_EQ(0, button.VisibleState());  // the normal face, not the pressed one
}

// The box faces come from the player's bitmaps 215 and 204: cell 1 unchecked, cell 5 checked.
TEST_F(ControlsTest, CheckBoxAndRadioFacesFromThePlayersBitmaps) {
  // Both kinds share the button base class and the same layout of faces, so one body checks them
  // in turn.
  for (const bool radio : {false, true}) {
    SCOPED_TRACE(radio ? "radio" : "check box");
    CBitmap faces;
    ASSERT_TRUE(LoadSkinBitmap(faces, radio ? 204 : 215));
    // Eight cells of 13 pixels; cell 5 therefore starts at x 52, which is 4 * 13.
    ASSERT_EQ(QSize(104, 13), faces.image().size());
    vx::ui::testing::RecordingParent parent(120, 40);
    CRTCheckBox check;
    CRTRadioButton round;
    CRTButton& box = radio ? static_cast<CRTButton&>(round) : check;
    const vx::u32 type = radio ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX;
    ASSERT_TRUE(box.Create(u"", WS_CHILD | WS_VISIBLE | type, CRect(0, 0, 60, 20), &parent, 9));
    // Checked before the window is first shown: the first paint shows the checked face.
    box.SendMessage(BM_SETCHECK, BST_CHECKED);
    parent.ShowWindow(SW_SHOW);
    const QImage shown = Grab(box);
    // The 13-pixel face is centred in a box 20 high: the middle, 10, less half the face, 6, puts
    // its top at 4.
    const int y = 10 - 6;
    // Inside the face, where the checked mark is: the first point where cells 1 and 5 differ.
    const QImage cells = faces.image();
    // Searching only 2 to 10 in both directions stays clear of the outer two pixels of the
    // 13-pixel cell.
    QPoint centre(-1, -1);
    for (int y = 2; y < 11 && centre.x() < 0; ++y)
      for (int x = 2; x < 11 && centre.x() < 0; ++x)
        if (cells.pixel(x, y) != cells.pixel(4 * 13 + x, y)) centre = QPoint(x, y);
    ASSERT_GE(centre.x(), 0);
    EXPECT_EQ(faces.image().pixel(4 * 13 + centre.x(), centre.y()), shown.pixel(centre.x(), y + centre.y()));
    // Guards the test itself: if the two cells matched here, the checks around it would prove
    // nothing.
    EXPECT_NE(faces.image().pixel(centre), faces.image().pixel(4 * 13 + centre.x(), centre.y()));
    box.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    // Clearing the check must bring cell 1 back at the same place.
    EXPECT_EQ(faces.image().pixel(centre), Grab(box).pixel(centre.x(), y + centre.y()));
  }
}

// Draws the skin picture at twice its size and compares the result with one made by ImageMagick;
// without the tools there is no reference to compare against.
TEST_F(ControlsTest, BackgroundBandsAtScaleTwoMatchImageMagick) {
  VX_NEED_ORACLE(vx::ui::testing::Shell("command -v convert >/dev/null && command -v compare >/dev/null") == 0,
                 "ImageMagick");
  vx::ui::testing::RecordingParent window(1500, 1400);
  CRTSkinBackground background;
  background.SetFixedWall(CRect(8, 25, 714, 603));
  ASSERT_TRUE(background.Attach(&window, 157, 1444, 1344, FALSE));
  CRect wall;
  background.GetScaledRect(&wall, FALSE);
  // Each edge of the fixed wall is doubled: 8, 25, 714, 603 become 16, 50, 1428, 1206.
  EXPECT_EQ(CRect(16, 50, 1428, 1206), wall);
  CBitmap target;
  target.CreateCompatibleBitmap(nullptr, 1444, 1344);
  // A marker colour: where it survives the drawing, the background left the wall alone. The
  // reference paints its wall in the same colour.
  target.image().fill(qRgb(1, 2, 200));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  background.Draw(&dc, FALSE, 0, 0);
  const std::string dir = home_.Path() + "/";
  ASSERT_TRUE(target.image().save(QString::fromStdString(dir + "ours.png")));
  const std::string picture = std::filesystem::path(VX_PLAYER_SKIN) / "image_157.jpg";
  // The picture doubled, the wall left as it was.
  ASSERT_EQ(0, vx::ui::testing::Shell("convert '" + picture + "' -filter point -resize 200% -fill 'rgb(1,2,200)' "
                              "-draw 'rectangle 16,50 1427,1205' '" + dir + "ref.png'"));
  const long differ = vx::ui::testing::CompareAE(dir + "ours.png", dir + "ref.png");
  // A negative count would pass the upper limit below, so it is ruled out first.
  EXPECT_GE(differ, 0);
  // The limit is 9703 pixels, half a percent of the picture.
  EXPECT_LT(differ, 1444 * 1344 / 200);  // JPEG decoders may differ by a step on a few pixels
}

// Runs the dialog through a hook that supplies the selection, so no real file dialog has to be
// operated. It covers several files, one file, a cancelled dialog and the buffer size in both
// modes.
TEST_F(ControlsTest, OpenDialogGivesFullNames) {
  vx::ui::testing::RecordingParent owner(200, 100);
  const std::string dir = home_.Path() + "/rec";
  std::filesystem::create_directories(dir);
  for (const char* f : {"a.asf", "b.asf", "c.vxr"}) std::ofstream(dir + "/" + f) << "x";
  COpenFilesDialog dialog;
  dialog.SetOwner(&owner);
  dialog.SetFlags(OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  static const char16_t kFilter[] = u"All Media Files(*.asf;*.vxr)\0*.asf;*.vxr\0";
  // The filter contains null characters, so its length is given explicitly; built from the pointer
  // alone, the string would end at the first one.
  dialog.SetFilter(std::u16string(kFilter, std::size(kFilter)));
  const QString q = QString::fromStdString(dir);
  bool owner_disabled = false;
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& d) {
    // Read inside the hook because the owner is disabled only while the dialog runs; it must be
    // enabled again afterwards.
    owner_disabled = !owner.IsWindowEnabled();
    d.hook_selection = {q + "/c.vxr", q + "/a.asf", q + "/b.asf"};
    return true;
  });
  ASSERT_TRUE(dialog.DoModal());
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(owner.IsWindowEnabled());
  const std::u16string d16 = q.toStdU16String();
  // The names come back in the order they were selected, not sorted.
  EXPECT_EQ((std::vector<std::u16string>{d16 + u"/c.vxr", d16 + u"/a.asf", d16 + u"/b.asf"}), dialog.PathNames());
  EXPECT_EQ(65519u, dialog.BufferChars());
  // One file: its full path; cancelled: nothing.
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& d) {
    d.hook_selection = {q + "/b.asf"};
    return true;
  });
  ASSERT_TRUE(dialog.DoModal());
  EXPECT_EQ(std::vector<std::u16string>{d16 + u"/b.asf"}, dialog.PathNames());
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd&) { return false; });
  EXPECT_FALSE(dialog.DoModal());
  // A cancelled run must also drop the name left from the run before.
  EXPECT_TRUE(dialog.PathNames().empty());
  // The hooks capture locals of this test by reference, so none may stay installed after it ends.
  vx::ui::testing::SetFileDialogHook(nullptr);
  COpenFilesDialog single;
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd&) { return false; });
  single.DoModal();
  // Without the multiple selection flag the buffer is 260 characters instead of 65519, even when
  // the dialog is cancelled.
  EXPECT_EQ(260u, single.BufferChars());
  vx::ui::testing::SetFileDialogHook(nullptr);
}

}  // namespace
}  // namespace player
