// Dialogs from templates: dialog units to pixels, modal answers through the hook, data exchange,
// the keys of the dialog manager, font substitution.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "recording_parent.h"
#include "vx/ui/controls.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

// The picture preview panel: a child dialog without caption, "MS Sans Serif" 9 point.
DialogTemplate Template234() {
  DialogTemplate t;
  t.id = 234;
  t.name = "IDD_DIALOG_HOOK";
  t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
  t.font = u"MS Sans Serif";
  t.point_size = 9;
  t.cx = 127, t.cy = 191;
  t.items = {
      LTEXT(u"Picture:", 1356, 7, 7, 84, 10),
      CTEXT(u"(None)", 1157, 7, 26, 113, 145, SS_SUNKEN, WS_EX_CLIENTEDGE),
      PUSHBUTTON(u"", 1158, 104, 5, 16, 15, WS_DISABLED),
      AUTOCHECKBOX(u"Enable preview", 1159, 7, 174, 72, 10),
  };
  return t;
}

TEST(Dialog, TemplateControlsAtTheirDialogUnitRectangles) {
  testing::RecordingParent parent(400, 500);
  CDialog panel(Template234(), &parent);
  ASSERT_TRUE(panel.Create(&parent));
  const CSize base = panel.BaseUnits();
  // The font's average character width and height: about 6 x 14 at 9 points.
  EXPECT_GE(base.cx, 5);
  EXPECT_LE(base.cx, 8);
  EXPECT_GE(base.cy, 12);
  EXPECT_LE(base.cy, 17);
  auto px = [&](int x, int y, int cx, int cy) {
    const int l = MulDiv(x, base.cx, 4), t = MulDiv(y, base.cy, 8);
    return QRect(l, t, MulDiv(cx, base.cx, 4), MulDiv(cy, base.cy, 8));
  };
  EXPECT_EQ(px(0, 0, 127, 191), panel.GetWidget()->geometry());
  struct Expect {
    int id;
    QRect rect;
    const char16_t* cls;
    const char16_t* text;
  };
  for (const Expect& e : {Expect{1356, px(7, 7, 84, 10), u"Static", u"Picture:"},
                          Expect{1157, px(7, 26, 113, 145), u"Static", u"(None)"},
                          Expect{1158, px(104, 5, 16, 15), u"Button", u""},
                          Expect{1159, px(7, 174, 72, 10), u"Button", u"Enable preview"}}) {
    SCOPED_TRACE(e.id);
    CWnd* c = panel.GetDlgItem(e.id);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(e.rect, c->GetWidget()->geometry());
    EXPECT_EQ(std::u16string(e.cls), c->GetClassName());
    EXPECT_EQ(std::u16string(e.text), c->GetWindowText());
    EXPECT_TRUE(c->GetStyle() & WS_CHILD);
  }
  EXPECT_EQ(u32(WS_EX_CLIENTEDGE), panel.GetDlgItem(1157)->GetExStyle());
  EXPECT_FALSE(panel.GetDlgItem(1158)->IsWindowEnabled());
  EXPECT_EQ(u32(BS_AUTOCHECKBOX), panel.GetDlgItem(1159)->GetStyle() & BS_TYPEMASK);
  // An 8-point template has smaller units: MulDiv rounds each mapped value.
  EXPECT_EQ(3, MulDiv(5, 5, 8));
  EXPECT_EQ(-3, MulDiv(-5, 5, 8));
}

struct FormDialog : CDialog {
  using CDialog::CDialog;
  std::u16string name = u"camera";
  int port = 5000;
  int enabled = 1;
  int mode = 1;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1001, name);
    DDX_Text(dx, 1002, port);
    DDX_Check(dx, 1003, enabled);
    DDX_Radio(dx, 1004, mode);
  }
};

DialogTemplate FormTemplate() {
  DialogTemplate t;
  t.id = 900;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = u"Form";
  t.cx = 200, t.cy = 120;
  t.items = {EDITTEXT(1001, 5, 5, 80, 12),
             EDITTEXT(1002, 5, 20, 80, 12, ES_NUMBER),
             AUTOCHECKBOX(u"Enabled", 1003, 5, 35, 80, 10),
             AUTORADIOBUTTON(u"A", 1004, 5, 50, 40, 10, WS_GROUP | WS_TABSTOP),
             AUTORADIOBUTTON(u"B", 1005, 50, 50, 40, 10),
             AUTORADIOBUTTON(u"C", 1006, 95, 50, 40, 10),
             DEFPUSHBUTTON(u"OK", IDOK, 40, 100, 50, 14, WS_GROUP),
             PUSHBUTTON(u"Cancel", IDCANCEL, 100, 100, 50, 14)};
  return t;
}

TEST(Dialog, ModalHookAnswersAndDataExchangeLoadsAndSaves) {
  FormDialog form(FormTemplate());
  std::vector<std::u16string> boxes;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    boxes.push_back(text);
    return IDOK;
  });
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    // Loaded into the controls by the initialisation.
    EXPECT_EQ(u"camera", d.GetDlgItemText(1001));
    EXPECT_EQ(u"5000", d.GetDlgItemText(1002));
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1003));
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1005));
    // A bad number keeps the dialog open and tells the user.
    d.SetDlgItemText(1002, u"12x");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(d.IsCreated());
    EXPECT_EQ(1u, boxes.size());
    d.SetDlgItemText(1001, u"gate");
    d.SetDlgItemText(1002, u" 6001 ");
    d.CheckDlgButton(1003, 0);
    QTest::mouseClick(d.GetDlgItem(1006)->GetWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(d.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    return 99;  // ignored: the dialog has ended
  });
  EXPECT_EQ(IDOK, form.DoModal());
  CDialog::SetModalHook(nullptr);
  CDialog::SetMessageBoxHook(nullptr);
  EXPECT_EQ(u"gate", form.name);
  EXPECT_EQ(6001, form.port);
  EXPECT_EQ(0, form.enabled);
  EXPECT_EQ(2, form.mode);  // the click on C took the check from B
  EXPECT_FALSE(form.IsCreated());
}

TEST(Dialog, EscapeCancelsAndAHookAnswerEndsTheDialog) {
  {
    FormDialog form(FormTemplate());
    CDialog::SetModalHook([](CDialog& d) -> intptr_t {
      QTest::keyClick(d.GetDlgItem(1001)->GetWidget(), Qt::Key_Escape);
      return 5;
    });
    EXPECT_EQ(IDCANCEL, form.DoModal());
  }
  {
    FormDialog form(FormTemplate());
    CDialog::SetModalHook([](CDialog&) -> intptr_t { return IDNO; });
    EXPECT_EQ(IDNO, form.DoModal());
  }
  CDialog::SetModalHook(nullptr);
  // An unknown template makes no window.
  CDialog missing(12345);
  EXPECT_EQ(IDCANCEL, missing.DoModal());
}

TEST(Dialog, SuiteFontsAreSubstituted) {
  struct Case {
    const char16_t* family;
    const char* expected;
  };
  for (const Case& c : {Case{u"MS Sans Serif", "Liberation Sans"}, Case{u"Times New Roman", "Liberation Serif"},
                        Case{u"Tahoma", "Liberation Sans"}}) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(QString(c.expected), QFontInfo(SuiteFont(c.family, 9)).family());
  }
  EXPECT_EQ(12, SuiteFont(u"MS Sans Serif", 9).pixelSize());
  EXPECT_GE(CaptionFont().pixelSize(), 11);
  EXPECT_TRUE(CaptionFont().bold());
  // Chinese text falls back to the CJK font.
  const QFontMetrics cjk(SuiteFont(u"SimSun", 9));
  EXPECT_TRUE(cjk.inFont(QChar(0x4E2D)));
}

// WM_GETFONT answers the template's font (its face and height), what WM_SETFONT gave after
// that, and nothing for a window that never had one.
TEST(Dialog, GetFontAnswersTheTemplateFontThenTheOneSet) {
  testing::RecordingParent parent(400, 500);
  CDialog panel(Template234(), &parent);
  ASSERT_TRUE(panel.Create(&parent));
  auto* font = reinterpret_cast<CFont*>(panel.SendMessage(WM_GETFONT));
  ASSERT_NE(nullptr, font);
  LOGFONT lf;
  ASSERT_TRUE(font->GetLogFont(&lf));
  EXPECT_EQ(u"MS Sans Serif", lf.lfFaceName);
  EXPECT_EQ(-12, lf.lfHeight);
  EXPECT_EQ(SuiteFont(u"MS Sans Serif", 9).pixelSize(), font->ToQFont().pixelSize());
  EXPECT_EQ(panel.GetWidget()->font().pixelSize(), font->ToQFont().pixelSize());

  CFont bold;
  LOGFONT b;
  b.lfHeight = -15, b.lfWeight = 700, b.lfFaceName = u"Tahoma";
  bold.CreateFontIndirect(b);
  panel.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&bold), 0);
  EXPECT_EQ(&bold, reinterpret_cast<CFont*>(panel.SendMessage(WM_GETFONT)));
  EXPECT_EQ(15, panel.GetWidget()->font().pixelSize());

  EXPECT_EQ(0, parent.SendMessage(WM_GETFONT));
}

TEST(Dialog, PinnedMetricsAndColours) {
  EXPECT_EQ(3, GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(3, GetSystemMetrics(SM_CYDLGFRAME));
  EXPECT_EQ(19, GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(1024, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(768, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(RGB(192, 192, 192), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(RGB(255, 255, 255), GetSysColor(COLOR_CAPTIONTEXT));
  EXPECT_EQ(RGB(192, 192, 192), GetSysColor(COLOR_INACTIVECAPTIONTEXT));
}

// A label, a check box and a push button draw their text in the font set on them (the page bar's
// bold title): the ink is as wide as that font's text, not the default font's.
TEST(Dialog, LabelsAndButtonsDrawInTheFontSetOnThem) {
  LOGFONT lf;
  lf.lfHeight = -24;
  lf.lfWeight = 700;
  lf.lfFaceName = u"Arial";
  CFont big;
  ASSERT_TRUE(big.CreateFontIndirect(lf));
  const std::u16string text = u"WWWW";
  const int wide = QFontMetrics(big.ToQFont()).horizontalAdvance(QString::fromStdU16String(text));
  ASSERT_GT(wide, QFontMetrics(DefaultGuiFont()).horizontalAdvance(QString::fromStdU16String(text)) + 20);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CWnd>(CWnd*)> make;
    int text_left;  // where the text starts in the control
  } cases[] = {
      {"label", [&](CWnd* parent) {
         auto label = std::make_unique<CStatic>();
         label->Create(text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, CRect(0, 0, 400, 40), parent, 1);
         return std::unique_ptr<CWnd>(std::move(label));
       }, 0},
      {"check box", [&](CWnd* parent) {
         auto box = std::make_unique<CButton>();
         box->Create(text, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 0, 400, 40), parent, 2);
         return std::unique_ptr<CWnd>(std::move(box));
       }, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingParent parent(420, 60);
    std::unique_ptr<CWnd> control = c.make(&parent);
    control->SetFont(&big, TRUE);
    const QImage shot = control->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int left = shot.width(), right = -1;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = c.text_left; x < shot.width(); ++x)
        if (qGray(shot.pixel(x, y)) < 60) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_NEAR(right - left + 1, wide, 4);
  }
}

// A group box draws an etched frame whose top line runs through its caption's middle, the
// caption at its upper left, and nothing inside: the parent's colour shows through.
TEST(Dialog, GroupBoxCaptionSitsOnTheFrameAtTheLeft) {
  testing::RecordingParent parent(300, 120);
  CBrush back;
  back.CreateSolidBrush(RGB(0, 0, 160));
  parent.SetBackgroundBrush(&back);
  CButton box;
  ASSERT_TRUE(box.Create(u"Record file", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, CRect(10, 10, 290, 110), &parent, 7));
  const QImage shot = parent.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb blue = qRgb(0, 0, 160), shadow = qRgb(128, 128, 128);
  auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 60 && shot.pixel(x, y) != blue; };
  // The caption's ink lies in the first fifth of the box, none in its middle or right.
  int ink_left = 300, ink_right = -1, ink_top = 200, ink_bottom = -1;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 290; ++x)
      if (dark(x, y)) ink_left = std::min(ink_left, x), ink_right = std::max(ink_right, x),
                      ink_top = std::min(ink_top, y), ink_bottom = std::max(ink_bottom, y);
  ASSERT_GE(ink_right, 0) << "no caption drawn";
  EXPECT_LT(ink_left, 10 + 16);
  EXPECT_LT(ink_right, 10 + 100);
  EXPECT_LT(ink_top, 10 + 4);
  // The frame's top line at the caption's middle height, right of the caption only.
  int line_y = -1;
  for (int y = 10; y < 30 && line_y < 0; ++y)
    if (shot.pixel(200, y) == shadow) line_y = y;
  ASSERT_GT(line_y, ink_top);
  EXPECT_LT(line_y, ink_bottom);
  EXPECT_EQ(shot.pixel((ink_left + ink_right) / 2, line_y) == shadow, false) << "the line runs under the caption";
  EXPECT_EQ(shot.pixel(10, 60), shadow);   // left side
  EXPECT_EQ(shot.pixel(150, 108), shadow);  // bottom
  EXPECT_EQ(shot.pixel(150, 60), blue);     // inside: nothing painted
}

// Arrow keys on a radio button move through its group and check the button reached; they wrap
// round; an edit keeps its arrows.
TEST(Dialog, ArrowKeysWalkTheRadioGroup) {
  FormDialog form(FormTemplate());
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto key = [&](int id, Qt::Key k) { QTest::keyClick(d.GetDlgItem(id)->GetWidget(), k); };
    d.FrameWidget()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(d.FrameWidget()));
    d.GetDlgItem(1004)->SetFocus();
    key(1004, Qt::Key_Down);
    EXPECT_EQ(d.GetDlgItem(1005), CWnd::GetFocus());
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1005));
    EXPECT_EQ(0u, d.IsDlgButtonChecked(1004));
    key(1005, Qt::Key_Right);
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1006));
    key(1006, Qt::Key_Down);  // wraps to the first of the group
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1004));
    key(1004, Qt::Key_Up);
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1006));
    d.GetDlgItem(1005)->EnableWindow(FALSE);
    key(1006, Qt::Key_Up);  // a disabled button is passed over
    EXPECT_EQ(1u, d.IsDlgButtonChecked(1004));
    d.SetDlgItemText(1001, u"abc");
    d.GetDlgItem(1001)->SetFocus();
    key(1001, Qt::Key_Down);
    EXPECT_EQ(d.GetDlgItem(1001), CWnd::GetFocus());
    return IDCANCEL;
  });
  form.DoModal();
  CDialog::SetModalHook(nullptr);
}

// A top-level dialog opens centred over its owner's window, or on the screen without one (and
// inside the screen's work area); one its initialisation placed stays where it was put.
struct PlacingDialog : CDialog {
  using CDialog::CDialog;
  bool place = false;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (place) MoveWindow(40, 30, 100, 80);
    return TRUE;
  }
};

TEST(Dialog, TopLevelDialogsOpenCentredOverTheirOwner) {
  testing::RecordingParent owner(600, 400);
  owner.MoveWindow(100, 50, 600, 400);
  auto centred = [](const QRect& frame, const QRect& over) {
    return frame.topLeft() == QPoint(over.left() + (over.width() - frame.width()) / 2,
                                     over.top() + (over.height() - frame.height()) / 2);
  };
  {
    PlacingDialog d(FormTemplate(), &owner);
    ASSERT_TRUE(d.Create(&owner));
    EXPECT_TRUE(centred(d.FrameWidget()->frameGeometry(), owner.FrameWidget()->frameGeometry()));
    d.DestroyWindow();
  }
  {
    PlacingDialog d(FormTemplate(), nullptr);
    ASSERT_TRUE(d.Create(nullptr));
    EXPECT_TRUE(centred(d.FrameWidget()->frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry()));
    d.DestroyWindow();
  }
  {
    PlacingDialog d(FormTemplate(), &owner);
    d.place = true;
    ASSERT_TRUE(d.Create(&owner));
    EXPECT_EQ(QPoint(40, 30), d.FrameWidget()->pos());
    d.DestroyWindow();
  }
  // An owner at the screen's edge: the dialog stays on the screen.
  owner.MoveWindow(-500, -300, 600, 400);
  PlacingDialog d(FormTemplate(), &owner);
  ASSERT_TRUE(d.Create(&owner));
  EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), d.FrameWidget()->frameGeometry().topLeft());
  d.DestroyWindow();
}

// The text-fit measure: a label wider than its room, a check box whose text fits its rectangle
// but not beside its mark, a wrapping label taller than its two lines; what fits passes.
TEST(Dialog, TextMisfitsInTheTemplateFont) {
  DialogTemplate t;
  t.id = 901;
  t.cx = 200, t.cy = 100;
  const QFontMetrics fm(SuiteFont(t.font, t.point_size));
  const CSize base = DialogBaseUnits(t.font, t.point_size);
  const std::u16string word = u"Duration";
  // Dialog units wide enough for exactly the word's pixels (rounded up).
  const int w = fm.horizontalAdvance(QString::fromStdU16String(word));
  const int du = (w * 4 + base.cx - 1) / base.cx;
  t.items = {LTEXT(word, 1, 0, 0, du, 8), LTEXT(word, 2, 0, 10, du - 2, 8),
             AUTOCHECKBOX(word, 3, 0, 20, du, 10),
             AUTOCHECKBOX(word, 4, 0, 30, du + (kButtonMarkRoom * 4 + base.cx - 1) / base.cx, 10),
             LTEXT(u"Duration Duration Duration", 5, 0, 40, du, 17),
             LTEXT(u"&Duration", 6, 0, 60, du, 8)};
  std::vector<int> ids;
  for (const TextMisfit& m : FindTextMisfits(t)) ids.push_back(m.id);
  EXPECT_EQ((std::vector<int>{2, 3, 5}), ids);
  // The language's text counts, not the template's.
  const auto misfits = FindTextMisfits(t, [](const DialogItem& item) { return item.id == 1 ? u"Duration of it" : item.text; });
  ASSERT_FALSE(misfits.empty());
  EXPECT_EQ(1, misfits.front().id);
  EXPECT_GT(misfits.front().needed, misfits.front().room);
}

}  // namespace
}  // namespace vx::ui
