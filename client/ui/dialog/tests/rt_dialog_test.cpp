// The skinned dialog: texts by template name, the skinned control set, the frame host with its
// caption-button state machine, region and colours (against ImageMagick compositions).
#include "rt_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <fstream>

#include "../../controls/tests/skin_home.h"
#include "recording_parent.h"
#include "rt_button.h"
#include "simple_controls.h"
#include "skin_background.h"
#include "sliders.h"
#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using namespace vx::ui::testing;

// Each style bit switches on one part of the frame: WS_CAPTION gives the frame host, WS_SYSMENU
// the close button, and the two box bits minimise and maximise. The button cases below drop single
// bits to get dead buttons.
constexpr u32 kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The order of the items matters: AMissingSectionGetsTheTitleAndEveryChildText expects the
// recorded keys in exactly this order. New items or changed texts here also change the counts in
// the control set test.
DialogTemplate Template(u32 style, std::u16string caption = u"Template caption") {
  DialogTemplate t;
  t.id = 900;
  t.name = "IDD_TEST_DLG";
  t.style = style;
  t.caption = std::move(caption);
  t.cx = 200, t.cy = 120;
  t.items = {
      LTEXT(u"Name:", 1001, 4, 4, 40, 8),
      LTEXT(u"...", 1002, 4, 14, 40, 8),
      CONTROL(u"Icon", 1003, u"Static", SS_ICON | WS_CHILD | WS_VISIBLE, 4, 24, 20, 20),
      LTEXT(u"Unnamed", -1, 50, 4, 40, 8),
      PUSHBUTTON(u"OK", IDOK, 4, 100, 40, 14),
      DEFPUSHBUTTON(u"Apply", 1011, 50, 100, 40, 14),
      AUTOCHECKBOX(u"Check", 1004, 4, 50, 60, 10),
      AUTORADIOBUTTON(u"Radio", 1005, 4, 62, 60, 10, WS_GROUP),
      AUTORADIOBUTTON(u"Like a button", 1006, 70, 62, 60, 10, BS_PUSHLIKE),
      CONTROL(u"", 1007, u"Static", SS_ETCHEDHORZ | WS_CHILD | WS_VISIBLE, 4, 76, 100, 2),
      EDITTEXT(1008, 4, 80, 60, 12),
      CONTROL(u"", 1009, u"SysTabControl32", WS_CHILD | WS_VISIBLE, 110, 4, 80, 60),
      CONTROL(u"", 1010, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE, 110, 70, 80, 14),
      GROUPBOX(u"Group", 1012, 100, 90, 90, 24),
  };
  return t;
}

// Records the commands the caption buttons send (and keeps them from acting).
class TestDialog : public CRTDialog {
 public:
  explicit TestDialog(const DialogTemplate& t, std::string name = "IDD_TEST_DLG") : CRTDialog(t), name_(std::move(name)) {}
  std::string GetTemplateName() const override { return name_; }
  // Bind puts the member in the place of template item 1010, so GetDlgItem(1010) returns the
  // address of slider rather than a control made by the skin set.
  void BindControls() override { Bind(1010, slider); }
  void ApplyLanguage() override {
    CRTDialog::ApplyLanguage();
    // The pointer stays null until a test sets it, so calls made before that, such as during
    // Create, are not recorded.
    if (order) order->push_back(this);
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Windows keeps the low four bits of a WM_SYSCOMMAND wparam for itself, so they are masked off
    // before the comparison. SC_CLOSE passes on to the base class; a close is logged only as
    // WM_CLOSE with 0. Returning 0 without the base class keeps the dialog open and its size
    // unchanged, so a test can still read the button states.
    if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wparam & 0xFFF0) != SC_CLOSE)) {
      commands.push_back({message, message == WM_CLOSE ? 0 : wparam});
      return 0;
    }
    return CRTDialog::WindowProc(message, wparam, lparam);
  }
  CNotifySlider slider;
  std::vector<std::pair<UINT, WPARAM>> commands;
  std::vector<CRTDialog*>* order = nullptr;

 private:
  std::string name_;
};

class RTDialogs : public ::testing::Test {
 protected:
  // One directory serves the whole suite. The skins, pictures and lang.ini written by a test stay
  // there until TearDownTestSuite removes it.
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() { home_ = MakeSkinHome("client/ui/dialog/dialog"); }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  void SetUp() override {
    // The language and the language file are global and outlive a test. One test leaves language
    // 0x7777 behind, and dialogs record missing keys in the file, so without this reset the
    // results would depend on the order of the tests.
    SetChosenLanguage(0x0409);
    GlobalLangFile().Clear();
  }
  // Loads a language file of these lines (Latin-1 bytes).
  void LoadLanguage(const std::string& text) {
    const std::string path = (home_ / "lang.ini").string();
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before Load reads it. Binary mode keeps the \r\n line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(1, GlobalLangFile().Load(path.c_str()));
  }
  static std::string Stored(const char* key, const char* section = "IDD_TEST_DLG") {
    // The marker tells a missing key from a key stored with an empty value, which comes back as
    // "".
    return GlobalLangFile().Lookup(section, key, "<none>");
  }
};

TEST_F(RTDialogs, TemplateControlsBecomeTheirSkinnedClassesOrTheBoundMember) {
  // KindOf ignores the case of the class name (BUTTON, Button, static) and picks the kind by
  // style. A result of -1 means that the control keeps its plain class.
  EXPECT_EQ(CSkinCtrlSet::kPushButton, CSkinCtrlSet::KindOf(u"BUTTON", BS_DEFPUSHBUTTON));
  EXPECT_EQ(CSkinCtrlSet::kCheckBox, CSkinCtrlSet::KindOf(u"Button", BS_AUTOCHECKBOX));
  EXPECT_EQ(CSkinCtrlSet::kRadioButton, CSkinCtrlSet::KindOf(u"Button", BS_RADIOBUTTON));
  EXPECT_EQ(-1, CSkinCtrlSet::KindOf(u"Button", BS_AUTORADIOBUTTON | BS_PUSHLIKE));
  EXPECT_EQ(-1, CSkinCtrlSet::KindOf(u"Button", BS_AUTO3STATE));
  EXPECT_EQ(CSkinCtrlSet::kEtchedStatic, CSkinCtrlSet::KindOf(u"static", SS_ETCHEDFRAME));
  EXPECT_EQ(-1, CSkinCtrlSet::KindOf(u"Static", SS_CENTER));
  EXPECT_EQ(CSkinCtrlSet::kTabControl, CSkinCtrlSet::KindOf(u"SysTabControl32", 0));

  TestDialog dialog(Template(WS_POPUP));
  ASSERT_TRUE(dialog.Create(nullptr));
  // The second argument is a null pointer that only carries the type to test for. A missing
  // control also gives false, which is why 1006 and 1001 are checked against their plain class as
  // well.
  auto is = [&](int id, auto* type) { return dynamic_cast<decltype(type)>(dialog.GetDlgItem(id)) != nullptr; };
  EXPECT_TRUE(is(IDOK, static_cast<CRTButton*>(nullptr)));
  EXPECT_TRUE(is(1011, static_cast<CRTButton*>(nullptr)));
  EXPECT_TRUE(static_cast<CRTButton*>(dialog.GetDlgItem(1011))->is_default());
  EXPECT_TRUE(is(1004, static_cast<CRTCheckBox*>(nullptr)));
  EXPECT_TRUE(is(1005, static_cast<CRTRadioButton*>(nullptr)));
  EXPECT_FALSE(is(1006, static_cast<CRTButton*>(nullptr)));  // push-like radio: plain
  EXPECT_TRUE(is(1006, static_cast<CButton*>(nullptr)));
  EXPECT_FALSE(is(1012, static_cast<CRTButton*>(nullptr)));  // group box: plain
  EXPECT_TRUE(is(1007, static_cast<CRTEtchedStatic*>(nullptr)));
  EXPECT_FALSE(is(1001, static_cast<CRTEtchedStatic*>(nullptr)));
  EXPECT_TRUE(is(1001, static_cast<CStatic*>(nullptr)));
  EXPECT_TRUE(is(1008, static_cast<CRTEdit*>(nullptr)));
  EXPECT_TRUE(is(1009, static_cast<CTabSheet*>(nullptr)));
  EXPECT_EQ(&dialog.slider, dialog.GetDlgItem(1010));  // the bound member keeps its class
  CSkinCtrlSet* set = FindSkinControls(dialog.GetSafeHwnd());
  ASSERT_NE(nullptr, set);
  // The two push buttons are IDOK and 1011. The one radio button is 1005, as the push-like 1006 is
  // not in the set.
  EXPECT_EQ(2u, set->Controls(CSkinCtrlSet::kPushButton).size());
  EXPECT_EQ(1u, set->Controls(CSkinCtrlSet::kRadioButton).size());
  EXPECT_EQ(1u, set->Controls(CSkinCtrlSet::kTabControl).size());
  // The handle is saved first because the set is looked up by handle, and the lookup must be made
  // after the window is gone.
  const HWND hwnd = dialog.GetSafeHwnd();
  dialog.DestroyWindow();
  EXPECT_EQ(nullptr, FindSkinControls(hwnd));
  EXPECT_TRUE(CRTDialog::LiveDialogs().empty());
  // Made again, the dialog gets a new set.
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_NE(nullptr, FindSkinControls(dialog.GetSafeHwnd()));
}

TEST_F(RTDialogs, TextsComeFromTheFileAndMissingKeysTakeTheTemplatesTexts) {
  // Keys are the template name, an underscore and the control id; the caption has the key Title.
  // The file covers three cases: a translation (1001), a text for a control that takes none (1003)
  // and an empty value (1002).
  LoadLanguage("[IDD_TEST_DLG]\r\nTitle=Translated\r\nIDD_TEST_DLG_1001=Nom:\r\nIDD_TEST_DLG_1003=Not for icons\r\n"
               "IDD_TEST_DLG_1002=\r\n");
  TestDialog dialog(Template(WS_POPUP | WS_CAPTION));
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_EQ(u"Translated", dialog.GetWindowText());
  EXPECT_EQ(u"Nom:", dialog.GetDlgItemText(1001));
  EXPECT_EQ(u"Icon", dialog.GetDlgItemText(1003));  // icon statics are skipped
  EXPECT_EQ(u"Nom:", dialog.GetItemText(1001));
  EXPECT_EQ(u"", dialog.GetItemText(1999));
  EXPECT_EQ("Check", Stored("IDD_TEST_DLG_1004"));
  // IDOK has the value 1, hence the key ending in _1.
  EXPECT_EQ("OK", Stored("IDD_TEST_DLG_1"));
  EXPECT_EQ("Like a button", Stored("IDD_TEST_DLG_1006"));
  // This key was loaded with an empty value, so the lookup gives "" and not the marker; the
  // template's "..." has not replaced it.
  EXPECT_EQ("", Stored("IDD_TEST_DLG_1002"));        // "..." is never recorded
  EXPECT_EQ("<none>", Stored("IDD_TEST_DLG_-1"));    // nor a control without id
  // An id of -1 cut to 16 bits is 65535, so both spellings of the key must be absent.
  EXPECT_EQ("<none>", Stored("IDD_TEST_DLG_65535"));
  EXPECT_EQ("<none>", Stored("IDD_TEST_DLG_1008"));  // edits are not translated
  // A language file without the section: the controls show the template's texts again, not
  // the last file's.
  LoadLanguage("[Other]\r\nx=1\r\n");
  // The dialog still shows "Nom:" and "Translated" from the first file here. Applying the language
  // must go back to the template for both, and it records the template's texts in the new file, as
  // the lookup of 1001 shows.
  dialog.ApplyLanguage();
  EXPECT_EQ(u"Template caption", dialog.GetWindowText());
  EXPECT_EQ(u"Name:", dialog.GetDlgItemText(1001));
  EXPECT_EQ("Name:", Stored("IDD_TEST_DLG_1001"));
  // A text set at run time is never recorded: the key gets the template's text.
  dialog.SetDlgItemText(1011, u"Camera 12 (run time)");
  dialog.ApplyLanguage();
  EXPECT_EQ("Apply", Stored("IDD_TEST_DLG_1011"));
  // A language without a code page keeps the template's texts rather than blanks.
  SetChosenLanguage(0x7777);
  dialog.ApplyLanguage();
  EXPECT_EQ(u"Template caption", dialog.GetWindowText());
  EXPECT_EQ(u"Name:", dialog.GetDlgItemText(1001));
}

TEST_F(RTDialogs, AMissingSectionGetsTheTitleAndEveryChildText) {
  LoadLanguage("[Other]\r\nx=1\r\n");
  TestDialog dialog(Template(WS_POPUP));
  ASSERT_TRUE(dialog.Create(nullptr));
  const std::string stored = GlobalLangFile().Serialize();
  // Searched as one unbroken piece, so an extra key between these lines fails the test too. Left
  // out are the "..." text 1002, the icon 1003, the item with id -1, the edit 1008 and the items
  // with empty text.
  const std::string expected =
      "[IDD_TEST_DLG]\r\nTitle=Template caption\r\nIDD_TEST_DLG_1001=Name:\r\nIDD_TEST_DLG_1=OK\r\n"
      "IDD_TEST_DLG_1011=Apply\r\nIDD_TEST_DLG_1004=Check\r\nIDD_TEST_DLG_1005=Radio\r\n"
      "IDD_TEST_DLG_1006=Like a button\r\nIDD_TEST_DLG_1012=Group\r\n";
  EXPECT_NE(std::string::npos, stored.find(expected)) << stored;
}

TEST_F(RTDialogs, ApplyLanguageToAllGoesInListOrder) {
  std::vector<CRTDialog*> order;
  TestDialog a(Template(WS_POPUP), "IDD_A"), b(Template(WS_POPUP), "IDD_B"), c(Template(WS_POPUP), "IDD_C");
  // Created in the order b, a, c, unlike their declaration, so the test can tell creation order
  // from any other.
  for (TestDialog* d : {&b, &a, &c}) ASSERT_TRUE(d->Create(nullptr));
  // Set only after all three exist, so the log holds just the calls made by ApplyLanguageToAll.
  for (TestDialog* d : {&a, &b, &c}) d->order = &order;
  EXPECT_EQ((std::vector<CRTDialog*>{&b, &a, &c}), CRTDialog::LiveDialogs());
  a.DestroyWindow();
  CRTDialog::ApplyLanguageToAll();
  EXPECT_EQ((std::vector<CRTDialog*>{&b, &c}), order);
}

TEST_F(RTDialogs, FrameHostRegionAndNoFrameWithoutACaption) {
  TestDialog framed(Template(kFrameStyle));
  ASSERT_TRUE(framed.Create(nullptr));
  ASSERT_TRUE(framed.HasFrameHost());
  CRect client, window;
  framed.GetClientRect(&client);
  framed.GetWindowRect(&window);
  // The frame takes 3 pixels at the left, right and bottom and 22 at the top, so the dialog's own
  // widget sits at (3, 22) in the host.
  EXPECT_EQ(client.Width() + 6, window.Width());
  EXPECT_EQ(client.Height() + 22 + 3, window.Height());
  EXPECT_EQ(QPoint(3, 22), framed.GetWidget()->pos());
  // Controls keep client coordinates.
  EXPECT_EQ(MapDialogUnits(*framed.GetTemplate(), 4, 4, 40, 8), FromQRect(framed.GetDlgItem(1001)->GetWidget()->geometry()));
  const int w = window.Width(), h = window.Height();
  const QRegion& region = framed.WindowRgn();
  ASSERT_TRUE(framed.HasWindowRgn());
  // The top corners are cut: (w - 1, 3) is still outside the region, while (0, 7) is inside. The
  // bottom corners are square. The point (w, 10) lies just past the right edge.
  for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(w - 1, 3), QPoint(w, 10)}) EXPECT_FALSE(region.contains(p)) << p.x() << "," << p.y();
  for (QPoint p : {QPoint(3, 0), QPoint(w / 2, 0), QPoint(0, 7), QPoint(w - 1, h - 1), QPoint(0, h - 1)})
    EXPECT_TRUE(region.contains(p)) << p.x() << "," << p.y();
  // The buttons from the right: close, maximise, minimise, touching.
  EXPECT_EQ(CRect(w - 22, 2, w - 4, 20), framed.ButtonRect(CRTDialog::kClose));
  // Rectangles are in window coordinates with the right edge exclusive. Maximise and minimise meet
  // at w - 44 and are 20 wide; close is 18 wide and starts at w - 22, two columns after maximise
  // ends.
  EXPECT_EQ(CRect(w - 44, 2, w - 24, 20), framed.ButtonRect(CRTDialog::kMaximise));
  EXPECT_EQ(CRect(w - 64, 2, w - 44, 20), framed.ButtonRect(CRTDialog::kMinimise));
  TestDialog plain(Template(WS_POPUP));
  ASSERT_TRUE(plain.Create(nullptr));
  EXPECT_FALSE(plain.HasFrameHost());
  EXPECT_FALSE(plain.HasWindowRgn());
  EXPECT_EQ(CRect(), plain.ButtonRect(CRTDialog::kClose));
}

// Places for the mouse. kNone is a point in the client area, not the lack of a point, and kCaption
// is a piece of the caption without a button.
enum Target { kNone, kCaption, kCloseButton, kMaxButton, kMinButton };
struct Step {
  enum Kind { kMove, kPress, kRelease } kind;
  Target target;
};

// ButtonRect and the two fixed rectangles are relative to the window's corner, so the window's
// screen position is added at the end. The caption point is (25, 10), inside the 22-pixel top; the
// client point has y = 61, well below it.
CPoint ScreenPoint(CRTDialog& d, Target target) {
  CRect window;
  d.GetWindowRect(&window);
  CRect r;
  switch (target) {
    case kCloseButton: r = d.ButtonRect(CRTDialog::kClose); break;
    case kMaxButton: r = d.ButtonRect(CRTDialog::kMaximise); break;
    case kMinButton: r = d.ButtonRect(CRTDialog::kMinimise); break;
    case kCaption: r = CRect(20, 5, 30, 15); break;
    case kNone: r = CRect(window.Width() / 2, 60, window.Width() / 2 + 2, 62); break;  // in the client
  }
  return CPoint(window.left + r.CenterPoint().x, window.top + r.CenterPoint().y);
}

// Sends what the platform sends: non-client messages, or client ones while the mouse is held.
void Do(TestDialog& d, const Step& s) {
  const CPoint screen = ScreenPoint(d, s.target);
  // As on Windows, a captured mouse sends client messages even over the caption, so after a press
  // the same target arrives by this other route. The dialog has to handle both.
  if (d.IsCaptured() || s.target == kNone) {
    CPoint c = screen;
    // Caption points get a negative y here. The centre of a button is at window y 11, which is 11
    // - 22 = -11 in the client, packed by MAKELPARAM as 0xFFF5. The receiver must read the halves
    // as signed 16-bit values.
    d.ScreenToClient(&c);
    const UINT m = s.kind == Step::kMove ? WM_MOUSEMOVE : s.kind == Step::kPress ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    // A release carries 0 because the button is already up when the message is sent.
    d.SendMessage(m, s.kind == Step::kRelease ? 0 : MK_LBUTTON, MAKELPARAM(c.x, c.y));
    return;
  }
  const UINT m = s.kind == Step::kMove ? WM_NCMOUSEMOVE : s.kind == Step::kPress ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP;
  // Non-client messages carry screen coordinates. The hit code is HTCAPTION even over a button, so
  // the dialog must find the button from the point.
  d.SendMessage(m, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

TEST_F(RTDialogs, CaptionButtonSequences) {
  using C = std::vector<std::pair<UINT, WPARAM>>;
  const UINT close = WM_CLOSE, sys = WM_SYSCOMMAND;
  struct Case {
    const char* name;
    u32 style;
    std::vector<Step> steps;
    C commands;
    // State 0 is normal, 1 pressed and 2 hovered.
    std::array<int, 3> states;  // close, maximise, minimise
  };
  const Step::Kind M = Step::kMove, P = Step::kPress, R = Step::kRelease;
  // A command is sent on release, and only over the button that took the press. In "drag off and
  // back" the press captures the mouse, the move to the caption lifts the button, and the release
  // back on it sends SC_MINIMIZE. While one button is held, another shows no hover. After a click
  // the state is 0, not 2, although the mouse is still over the button: hover needs a new move.
  const std::vector<Case> cases = {
      {"hover close", kFrameStyle, {{M, kCloseButton}}, {}, {2, 0, 0}},
      {"hover moves on", kFrameStyle, {{M, kCloseButton}, {M, kMinButton}}, {}, {0, 0, 2}},
      {"hover leaves to the caption", kFrameStyle, {{M, kMaxButton}, {M, kCaption}}, {}, {0, 0, 0}},
      {"click close", kFrameStyle, {{M, kCloseButton}, {P, kCloseButton}, {R, kCloseButton}}, {{close, 0}}, {0, 0, 0}},
      {"click maximise", kFrameStyle, {{P, kMaxButton}, {R, kMaxButton}}, {{sys, SC_MAXIMIZE}}, {0, 0, 0}},
      {"click minimise", kFrameStyle, {{P, kMinButton}, {R, kMinButton}}, {{sys, SC_MINIMIZE}}, {0, 0, 0}},
      {"press shows pressed", kFrameStyle, {{P, kMinButton}}, {}, {0, 0, 1}},
      {"drag off and back", kFrameStyle, {{P, kMinButton}, {M, kCaption}, {M, kMinButton}, {R, kMinButton}},
       {{sys, SC_MINIMIZE}}, {0, 0, 0}},
      {"drag across to another", kFrameStyle, {{P, kMaxButton}, {M, kCloseButton}}, {}, {0, 0, 0}},
      {"release on another", kFrameStyle, {{P, kMaxButton}, {M, kCloseButton}, {R, kCloseButton}}, {}, {0, 0, 0}},
      {"release on no button", kFrameStyle, {{P, kCloseButton}, {M, kCaption}, {R, kCaption}}, {}, {0, 0, 0}},
      {"client move clears hover", kFrameStyle, {{M, kCloseButton}, {M, kNone}}, {}, {0, 0, 0}},
      {"minimise box only: maximise place is dead", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
       {{M, kMaxButton}, {P, kMaxButton}, {R, kMaxButton}}, {}, {0, 0, 0}},
      {"minimise box only: minimise works", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
       {{M, kMinButton}, {P, kMinButton}, {R, kMinButton}}, {{sys, SC_MINIMIZE}}, {0, 0, 0}},
      {"no system menu: close is dead", WS_POPUP | WS_CAPTION | WS_MAXIMIZEBOX,
       {{M, kCloseButton}, {P, kCloseButton}, {R, kCloseButton}}, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDialog d(Template(c.style));
    ASSERT_TRUE(d.Create(nullptr));
    d.ShowWindow(SW_SHOW);
    for (const Step& s : c.steps) Do(d, s);
    EXPECT_EQ(c.commands, d.commands);
    EXPECT_EQ(c.states, (std::array<int, 3>{d.ButtonState(0), d.ButtonState(1), d.ButtonState(2)}));
    // Cases that end with a press or a drag still hold the capture, so only those ending in a
    // release can check that it is gone.
    if (c.steps.back().kind == Step::kRelease) {
      EXPECT_FALSE(d.IsCaptured());
      EXPECT_EQ(-1, d.PressedButton());
      EXPECT_EQ(nullptr, CWnd::GetCapture());
    }
    // The capture is shared by all windows. Cases without a release would otherwise leave it set
    // while their dialog is destroyed and the next case starts.
    CWnd::ReleaseCapture();
  }
}

TEST_F(RTDialogs, TheHostsMouseReachesTheCaptionButtons) {
  TestDialog d(Template(kFrameStyle));
  ASSERT_TRUE(d.Create(nullptr));
  d.ShowWindow(SW_SHOW);
  QWidget* host = d.FrameWidget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
  // The button rectangles are in window coordinates, which are also the coordinates of the host
  // widget, so no conversion is needed.
  const QPoint close(d.ButtonRect(CRTDialog::kClose).CenterPoint().x, d.ButtonRect(CRTDialog::kClose).CenterPoint().y);
  // The mouse first rests on the bare caption, so that the next move really enters the button.
  QTest::mouseMove(host, QPoint(30, 10));
  QTest::mouseMove(host, close);
  EXPECT_EQ(2, d.ButtonState(CRTDialog::kClose));
  QTest::mousePress(host, Qt::LeftButton, {}, close);
  EXPECT_TRUE(d.IsCaptured());
  QTest::mouseRelease(host, Qt::LeftButton, {}, close);
  // Still the complete list after press and release: the press alone sends nothing.
  EXPECT_EQ((std::vector<std::pair<UINT, WPARAM>>{{WM_CLOSE, 0}}), d.commands);
  // The right button gives no system menu; the caption does not react to it.
  QTest::mouseClick(host, Qt::RightButton, {}, QPoint(30, 10));
  EXPECT_EQ(1u, d.commands.size());
}

// Caption, frame button and frame colours: coded skin bitmaps loaded as the skin bitmap set.
TEST_F(RTDialogs, FrameRingsAndCaptionMatchImageMagick) {
  const std::string dir = home_.string() + "/";
  // The caption is empty so that no title text is drawn over the picture compared below.
  TestDialog d(Template(kFrameStyle, u""));
  ASSERT_TRUE(d.Create(nullptr));
  d.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.FrameWidget()));
  CRect window;
  d.GetWindowRect(&window);
  const int w = window.Width(), h = window.Height();
  // Colours run from the outermost ring inwards. Row 40 lies below the 22-pixel caption, so the
  // left and right samples hit the frame alone. The last sample goes up the diagonal of the lower
  // left corner and shows that the rings are nested there.
  auto rings = [&](const std::array<COLORREF, 4>& colours) {
    const QImage image = Grab(d.FrameWidget());
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Rgb(colours[std::size_t(i)]), image.pixel(i, 40));
      EXPECT_EQ(Rgb(colours[std::size_t(i)]), image.pixel(w - 1 - i, 40));
      EXPECT_EQ(Rgb(colours[std::size_t(i)]), image.pixel(w / 2, h - 1 - i));
      EXPECT_EQ(Rgb(colours[std::size_t(i)]), image.pixel(i, h - 1 - i));
    }
  };
  // Before the skin bitmap set is loaded: the grey frame.
  rings({RGB(156, 158, 173), RGB(181, 190, 206), RGB(181, 190, 206), RGB(206, 211, 222)});
  // Caption 66 x 29 coded by column and row with magenta corners; buttons coded by id.
  QImage caption(66, 29, QImage::Format_RGB32);
  // Red gives the column and green the row, at most 65 * 3 = 195 and 28 * 8 = 224, so no value
  // overflows and a picture shifted or stretched wrongly shows in the colours.
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 66; ++x) caption.setPixel(x, y, qRgb(x * 3, y * 8, 77));
  // Magenta is the transparent colour: the system's active caption colour must show there. Three
  // pixels lie in the left end piece and one in the right.
  for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(65, 0), QPoint(0, 1)}) caption.setPixel(p, qRgb(255, 0, 255));
  ASSERT_TRUE(WriteSkin(363, caption));
  ASSERT_TRUE(WriteSkin(364, caption));
  // The same pixels are saved as PNG for the convert command, which builds the reference from
  // them.
  ASSERT_TRUE(caption.save(QString::fromStdString(dir + "caption.png")));
  // Red is (id - 340) * 10, from 110 for 351 to 220 for 362, so one pixel tells which bitmap was
  // drawn. Green and blue give the position.
  for (u32 id = 351; id <= 362; ++id) {
    QImage b(19, 19, QImage::Format_RGB32);
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 19; ++x) b.setPixel(x, y, qRgb(int(id - 340) * 10, x * 13, y * 13));
    ASSERT_TRUE(WriteSkin(id, b));
    ASSERT_TRUE(b.save(QString::fromStdString(dir + std::to_string(id) + ".png")));
  }
  CRTSkinBitmaps bitmaps;
  bitmaps.Load();
  // The dialog must look active, as the reference uses the active caption colour. The ring colours
  // also change from the grey ones once the bitmaps are loaded.
  d.SendMessage(WM_ACTIVATE, WA_ACTIVE);
  rings({RGB(0, 72, 241), RGB(0, 62, 221), RGB(0, 29, 161), RGB(0, 19, 140)});
  const QImage image = Grab(d.FrameWidget());
  ASSERT_TRUE(image.copy(0, 0, w, 22).save(QString::fromStdString(dir + "ours.png")));
  const COLORREF under = GetSysColor(COLOR_ACTIVECAPTION);
  // Single quotes keep the shell from reading the parentheses.
  const std::string fill = "'rgb(" + std::to_string(GetRValue(under)) + "," + std::to_string(GetGValue(under)) + "," +
                           std::to_string(GetBValue(under)) + ")'";
  const std::string src = "'" + dir + "caption.png'";
  // Scales a 19 x 19 button picture to its rectangle, 18 x 18 for close and 20 x 18 for the
  // others, and puts it at the same place. The "!" drops the aspect ratio, and -sample picks
  // pixels without blending.
  auto button = [&](u32 id, int button_index) {
    const CRect r = d.ButtonRect(button_index);
    return " \\( '" + dir + std::to_string(id) + ".png' -sample " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height()) + "! \\) -geometry +" + std::to_string(r.left) + "+" + std::to_string(r.top) + " -composite";
  };
  // The 66 columns are split into 5, 56 and 5. The ends keep their width and the middle is
  // stretched to w - 10, which gives w in total; then 29 rows are reduced to 22. Magenta is
  // replaced after scaling, which works because -sample makes no mixed colours, and before the
  // buttons go on top.
  ASSERT_EQ(0, Shell("convert \\( " + src + " -crop 5x29+0+0 +repage \\) \\( " + src + " -crop 56x29+5+0 +repage -sample " +
                     std::to_string(w - 10) + "x29! \\) \\( " + src + " -crop 5x29+61+0 +repage \\) +append -sample " +
                     std::to_string(w) + "x22! -fill " + fill + " -opaque magenta" + button(353, CRTDialog::kClose) +
                     button(352, CRTDialog::kMaximise) + button(351, CRTDialog::kMinimise) + " -depth 8 '" + dir + "ref.png'"));
  // AE is ImageMagick's count of differing pixels, so 0 asks for an exact match.
  EXPECT_EQ(0, CompareAE(dir + "ours.png", dir + "ref.png"));
  // The hover look of the close button comes from its hover bitmap (356).
  const CPoint p = ScreenPoint(d, kCloseButton);
  d.SendMessage(WM_NCMOUSEMOVE, HTCAPTION, MAKELPARAM(p.x, p.y));
  const CRect r = d.ButtonRect(CRTDialog::kClose);
  // The top left pixel of 356 has x = y = 0, so it is (356 - 340) * 10 = 160 red with no green or
  // blue.
  EXPECT_EQ(qRgb(160, 0, 0), Grab(d.FrameWidget()).pixel(r.left, r.top));
}

// Controls made by code: the plain ones become their skinned class in their place, in child
// order with their ids; a member of the dialog's own class and other kinds stay as they are.
TEST(SubclassSkinControls, SkinsPlainControlsMadeByCode) {
  RecordingParent dialog(300, 200);
  EXPECT_FALSE(SubclassSkinControls(&dialog));  // no child: no set
  EXPECT_EQ(nullptr, FindSkinControls(dialog.GetSafeHwnd()));
  CButton push, check, group;
  CStatic etched, plain;
  CEdit edit;
  CRTButton own;
  ASSERT_TRUE(push.Create(u"Push", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(5, 5, 80, 25), &dialog, 11));
  ASSERT_TRUE(check.Create(u"Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(5, 30, 80, 45), &dialog, 12));
  ASSERT_TRUE(group.Create(u"Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, CRect(90, 5, 200, 90), &dialog, 13));
  // This static and the next share the id 0xFFFF, so GetDlgItem cannot tell them apart; they are
  // checked by their place in the child list, 3 and 4.
  ASSERT_TRUE(etched.Create(u"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, CRect(5, 50, 200, 52), &dialog, 0xFFFF));
  ASSERT_TRUE(plain.Create(u"Label", WS_CHILD | WS_VISIBLE, CRect(5, 60, 80, 75), &dialog, 0xFFFF));
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(5, 80, 80, 100), &dialog, 14));
  ASSERT_TRUE(own.Create(u"Own", WS_CHILD | WS_VISIBLE, CRect(5, 105, 80, 125), &dialog, 15));
  EXPECT_TRUE(SubclassSkinControls(&dialog));
  CSkinCtrlSet* set = FindSkinControls(dialog.GetSafeHwnd());
  ASSERT_NE(nullptr, set);
  // The set counts only the controls it replaced: own is a CRTButton too but is not in it.
  EXPECT_EQ(1u, set->Controls(CSkinCtrlSet::kPushButton).size());
  EXPECT_EQ(1u, set->Controls(CSkinCtrlSet::kCheckBox).size());
  EXPECT_EQ(1u, set->Controls(CSkinCtrlSet::kEtchedStatic).size());
  EXPECT_EQ(1u, set->Controls(CSkinCtrlSet::kEdit).size());
  EXPECT_NE(nullptr, dynamic_cast<CRTButton*>(dialog.GetDlgItem(11)));
  EXPECT_NE(nullptr, dynamic_cast<CRTCheckBox*>(dialog.GetDlgItem(12)));
  EXPECT_EQ(&group, dialog.GetDlgItem(13));  // a group box is left alone
  EXPECT_EQ(&own, dialog.GetDlgItem(15));    // the dialog's own member keeps its class
  std::vector<int> ids;
  for (CWnd* child : dialog.GetChildren()) ids.push_back(child->GetDlgCtrlID());
  // Adding the replacements at the end would give 13, 0xFFFF, 15, 11, 12, 0xFFFF, 14 instead.
  // Keeping each place matters because the child order is also the tab order.
  EXPECT_EQ((std::vector<int>{11, 12, 13, 0xFFFF, 0xFFFF, 14, 15}), ids);
  EXPECT_NE(nullptr, dynamic_cast<CRTEtchedStatic*>(dialog.GetChildren()[3]));
  EXPECT_EQ(&plain, dialog.GetChildren()[4]);
  // This parent is no CRTDialog, so the set is dropped by an explicit call while the window still
  // exists.
  ReleaseSkinControls(dialog.GetSafeHwnd());
  EXPECT_EQ(nullptr, FindSkinControls(dialog.GetSafeHwnd()));
}

}  // namespace
}  // namespace vx::ui
