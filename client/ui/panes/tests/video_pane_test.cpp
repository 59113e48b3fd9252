// The pane and its bar against an owner that answers the state questions: the icons by state,
// the caption's place, Flip refused, the keys, and the messages the video area passes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "image_compare.h"
#include "oracle_tool.h"
#include "panes/video_pane.h"
#include "recording_parent.h"
#include "skin_buttons.h"
#include "ui_resources/client_resources.h"
#include "vx/resource.h"
#include "vx/window_registry.h"

namespace vx::ui {
namespace {

// Stands in for both sides the pane talks to: the parent window that logs messages and the
// PaneOwner that answers the calls. A test steers the pane by changing states, caption or accept,
// then reads set_calls or the logged messages.
class Owner : public testing::RecordingParent, public PaneOwner {
 public:
  Owner() : RecordingParent(400, 300) {}
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // The state question carries its index in lparam and is answered here, before the base
    // WindowProc sees it. An index missing from the map answers 0, so an empty map means the same
    // as {{1, 0}, {2, 0}}.
    if (message == kPaneState) {
      auto it = states.find(int(lparam));
      return it == states.end() ? 0 : it->second;
    }
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  std::u16string PaneCaption(CVideoPaneDlg&) override { return caption; }
  int SetPaneState(CVideoPaneDlg&, int index, int value) override {
    // The call is logged before the answer is given, so refused changes count in set_calls too.
    set_calls.push_back({index, value});
    return accept;
  }
  std::map<int, int> states;
  std::u16string caption = u"Gate - Door";
  int accept = 1;
  std::vector<std::pair<int, int>> set_calls;
};

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resources and templates are registered once per process, by whichever test runs first; each
    // test still gets its own pane and bar.
    static bool once = false;
    if (!once) {
      once = true;
      // A program folder of its own: the skin files are written fresh from the built-in skin.
      const std::string home = ::testing::TempDir() + "pane_home_" + std::to_string(::getpid());
      // The process id keeps parallel runs apart, and clearing the folder first removes files left
      // by an earlier run that had the same id.
      std::filesystem::remove_all(home);
      std::filesystem::create_directories(home);
      ::setenv("VEXA_HOME", home.c_str(), 1);
      RegisterResources(ClientResources());
      RegisterPaneTemplates();
    }
    // Index 7 is what the last test expects to find in the messages that reach the owner.
    pane = std::make_unique<CVideoPaneDlg>(7, &owner, &owner);
    ASSERT_TRUE(pane->Create(&owner));
    // The bar is created as a child of the pane and then handed to it by plain pointer. The
    // fixture keeps ownership of both, so the bar has to live as long as the pane may use it.
    bar = std::make_unique<CPaneBarDlg>();
    ASSERT_TRUE(bar->Create(pane.get()));
    pane->SetPaneBar(bar.get());
    pane->MoveWindow(0, 0, 360, 240);
    pane->ShowWindow(SW_SHOW);
    QApplication::processEvents();
  }
  void TearDown() override {
    // Child before parent, the reverse of SetUp. The owner is declared before both pointers, so it
    // outlives them as well.
    bar.reset();
    pane.reset();
  }
  QImage Bar() {
    // Tests change owner.states without telling the bar, so it is invalidated and the events are
    // run before the grab. The fixed RGB32 format lets two grabs be compared directly with == and
    // copy().
    bar->Invalidate();
    QApplication::processEvents();
    return bar->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  Owner owner;
  std::unique_ptr<CVideoPaneDlg> pane;
  std::unique_ptr<CPaneBarDlg> bar;
};

// Text pixels: near white (the caption is drawn white, smoothed at its edges).
bool HasText(const QImage& img, int x0, int x1) {
  // Looks through the columns from x0 up to but not including x1, clipped to the image, over the
  // full height. The bar's own colour #374164 is (55, 65, 100), well below the limit of 200 in
  // each channel.
  for (int y = 0; y < img.height(); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
      const QRgb p = img.pixel(x, y);
      if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) return true;
    }
  return false;
}

TEST_F(PaneTest, TheBarSitsAtTheBottomAndTheVideoAreaAboveIt) {
  EXPECT_EQ(bar->GetWidget()->geometry(), QRect(0, 240 - bar->Height(), 360, bar->Height()));
  EXPECT_EQ(pane->VideoArea().GetWidget()->geometry(), QRect(0, 0, 360, 240 - bar->Height()));
  // No events are run before the next check, so the pane must lay out its bar within MoveWindow
  // itself.
  pane->MoveWindow(0, 0, 200, 100);
  EXPECT_EQ(bar->GetWidget()->geometry(), QRect(0, 100 - bar->Height(), 200, bar->Height()));
}

TEST_F(PaneTest, RecordStatesOutsideTheTableDrawTheNotRecordingIcon) {
  // State 1 with value 0 gives the reference picture; the first 24 columns hold the record marker.
  owner.states = {{1, 0}};
  const QImage none = Bar();
  for (int odd : {4, 7, -1}) {
    owner.states = {{1, odd}};
    EXPECT_EQ(Bar().copy(0, 0, 24, bar->Height()), none.copy(0, 0, 24, bar->Height())) << odd;
  }
  // The counter-check: value 1 must change the same columns, otherwise the comparisons above would
  // pass on a bar that draws no marker at all.
  owner.states = {{1, 1}};
  EXPECT_NE(Bar().copy(0, 0, 24, bar->Height()), none.copy(0, 0, 24, bar->Height()));
}

TEST_F(PaneTest, ASoundStateOtherThanZeroOrOneDrawsNoIconAndTheTalkIconMovesLeft) {
  // Value 0 still draws an icon for sound and talk; only a sound value such as -1 below leaves its
  // icon out. The talk icon then moves from column 46 to column 28, which is 18 columns to the
  // left.
  owner.states = {{2, 0}, {3, 0}};
  const QImage both = Bar();
  owner.states = {{2, -1}, {3, 0}};
  const QImage no_sound = Bar();
  // The talk icon now stands where the sound icon stood (its columns left of the Flip button).
  EXPECT_EQ(no_sound.copy(28, 0, 12, bar->Height()), both.copy(46, 0, 12, bar->Height()));
  // The old place must have changed too, or a talk icon drawn twice would go unnoticed.
  EXPECT_NE(no_sound.copy(46, 0, 12, bar->Height()), both.copy(46, 0, 12, bar->Height()));
}

TEST_F(PaneTest, ALongCaptionStartsAtTheTextLimit) {
  // The bar without a caption is the reference for the strip left of the text limit.
  owner.caption = u"";
  const QImage empty = Bar();
  owner.caption = u"short";
  QImage img = Bar();
  EXPECT_FALSE(HasText(img, bar->TextStart(), 300));  // right-aligned, 5 pixels from the edge
  EXPECT_TRUE(HasText(img, 300, 355));
  EXPECT_FALSE(HasText(img, 356, 360));
  // Two hundred wide letters need far more than the 360 pixels of the bar, so right alignment
  // alone would push the text over the markers. The strip left of TextStart() must stay identical
  // to the empty bar, and the text must begin within 20 pixels of the limit.
  owner.caption = std::u16string(200, u'W');
  img = Bar();
  const int start = bar->TextStart();
  EXPECT_EQ(img.copy(0, 0, start, bar->Height()), empty.copy(0, 0, start, bar->Height()));
  EXPECT_TRUE(HasText(img, start, start + 20));
}

// With every marker on, the strip left of Flip is the built-in markers over the bar's colour, as
// ImageMagick composes them from the skin files at the places the paint gives them; none reaches
// under the buttons, and Flip and Mirror stand side by side.
TEST_F(PaneTest, TheMarkersAreTheSkinPicturesLeftOfTheButtons) {
  VX_NEED_ORACLE(std::system("command -v compare >/dev/null && command -v convert >/dev/null") == 0, "ImageMagick");
  // The reference is composed from the skin files in the source tree, so the test fails here when
  // the variable is not set.
  const char* source = std::getenv("VX_SOURCE_DIR");
  ASSERT_TRUE(source);
  const std::string skin = std::string(source) + "/client/ui/resources/skin/";
  const QRect flip = bar->FlipButton()->GetWidget()->geometry();
  const QRect mirror = bar->MirrorButton()->GetWidget()->geometry();
  // QRect::right() is left + width - 1, so adding 1 gives the first column after Flip.
  EXPECT_EQ(flip.right() + 1, mirror.left());
  EXPECT_EQ(flip.size(), mirror.size());
  const int h = bar->Height();
  // The cases go through record values 1 to 3 and combine sound and talk as on/on, off/off and
  // on/off, each with the skin files expected for them.
  const struct {
    std::map<int, int> states;
    const char* record;
    const char* sound;
    const char* talk;
  } cases[] = {{{{1, 1}, {2, 1}, {3, 1}}, "Record1.BMP", "Sound1.bmp", "talk1.bmp"},
               {{{1, 2}, {2, 0}, {3, 0}}, "Record2.BMP", "Sound0.bmp", "talk0.bmp"},
               {{{1, 3}, {2, 1}, {3, 0}}, "Record3.BMP", "Sound1.bmp", "talk0.bmp"}};
  const std::string scratch = ::testing::TempDir() + "pane_markers_" + std::to_string(::getpid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    owner.states = c.states;
    // An empty caption keeps text out of the strip that is compared.
    owner.caption = u"";
    ASSERT_TRUE(Bar().copy(0, 0, flip.left(), h).save(QString::fromStdString(scratch + "_shown.png")));
    std::string command = "convert -size " + std::to_string(flip.left()) + "x" + std::to_string(h) + " xc:'#374164'";
    int x = 5;
    for (const char* picture : {c.record, c.sound, c.talk}) {
      const QImage img(QString::fromStdString(skin + picture));
      ASSERT_FALSE(img.isNull()) << picture;
      // Magenta is the transparent colour of the skin pictures, and each one is centred vertically
      // with integer division, which rounds an odd remainder down.
      command += " \\( '" + skin + picture + "' -transparent '#ff00ff' \\) -geometry +" + std::to_string(x) + "+" +
                 std::to_string((h - img.height()) / 2) + " -composite";
      // The gap is 7 after the record marker and 2 after the others. With pictures 16 wide the
      // three would start at 5, 5 + 16 + 7 = 28 and 28 + 16 + 2 = 46. Comparing the pointers is
      // enough, because the list holds the very pointer from c.record.
      x += img.width() + (picture == c.record ? 7 : 2);
      EXPECT_LE(x - 2, flip.left()) << picture << " runs under Flip";
    }
    ASSERT_EQ(0, testing::Shell(command + " '" + scratch + "_expected.png'"));
    EXPECT_EQ(0, testing::CompareAE(scratch + "_shown.png", scratch + "_expected.png"));
  }
  // The whole bar, Flip checked, against its reference.
  owner.states = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};
  // The map was changed behind the bar's back, so the buttons are told to update before the grab;
  // state 4 is the one that shows Flip as checked.
  bar->UpdateButtons();
  ASSERT_TRUE(Bar().save(QString::fromStdString(scratch + "_bar.png")));
  testing::ExpectMatchesScreenReference(scratch + "_bar.png", "pane_bar.png");
}

TEST_F(PaneTest, FlipFollowsOnlyAnAcceptedChange) {
  owner.accept = 0;
  bar->SendMessage(kBitmapButtonUp, 1000, 0);
  EXPECT_FALSE(bar->FlipButton()->GetCheck());
  owner.accept = 1;
  bar->SendMessage(kBitmapButtonUp, 1000, 0);
  EXPECT_TRUE(bar->FlipButton()->GetCheck());
  // Replacing the map makes state 5 the only one set, so the Mirror click has to ask for the
  // opposite of 1.
  owner.states = {{5, 1}};
  bar->SendMessage(kBitmapButtonUp, 1001, 0);  // mirror on: the new value is off
  // Three calls: the refused Flip, the accepted Flip and Mirror. The check must stop the test
  // here, as the next line reads the third entry.
  ASSERT_EQ(owner.set_calls.size(), 3u);
  EXPECT_EQ(owner.set_calls[2], std::make_pair(5, 0));
}

TEST_F(PaneTest, EnterIsSwallowedAndEscapeGoesToTheOwner) {
  // Key 13 is Enter and 27 further down is Escape. Enter would press a dialog's default button and
  // could close the pane, hence the check that it is still visible.
  MSG enter{pane->GetSafeHwnd(), WM_KEYDOWN, 13, 0, {}};
  EXPECT_TRUE(pane->PreTranslateMessage(&enter));
  EXPECT_TRUE(pane->IsWindowVisible());
  MSG esc{pane->GetSafeHwnd(), WM_KEYDOWN, 27, 0, {}};
  // Cleared so that the last message found below can only come from the Escape key.
  owner.messages.clear();
  EXPECT_TRUE(pane->PreTranslateMessage(&esc));
  ASSERT_FALSE(owner.UserMessages().empty());
  EXPECT_EQ(owner.UserMessages().back().message, UINT(kPaneEscape));
}

TEST_F(PaneTest, TheVideoAreaPassesDeviceStatesOnWithThePanesIndex) {
  owner.messages.clear();
  // The wparam 12345 is a value the owner must not see: the video area replaces it with the pane's
  // index 7 and leaves lparam as it was.
  ASSERT_TRUE(vx::PostWindowMessage(pane->VideoWindow(), kPaneConnectState, 12345, -1));
  ASSERT_TRUE(vx::PostWindowMessage(pane->VideoWindow(), kPaneSnapshotState, 12345, 0));
  // Posted messages arrive only through the event loop; several rounds leave room for messages
  // posted while others are being handled.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  std::vector<testing::LoggedMessage> got;
  // Other user messages may reach the owner meanwhile, so only the two kinds under test are kept,
  // in the order they came.
  for (const auto& m : owner.UserMessages())
    if (m.message == kPaneConnectState || m.message == kPaneSnapshotState) got.push_back(m);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (testing::LoggedMessage{kPaneConnectState, 7, -1}));
  EXPECT_EQ(got[1], (testing::LoggedMessage{kPaneSnapshotState, 7, 0}));
}

}  // namespace
}  // namespace vx::ui
