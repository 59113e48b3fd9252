// The IP address control: typed, pasted, set and blank addresses in host order, and the dotted
// text rule it shares with the pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "recording_parent.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/ip_address.h"

namespace vx::ui {
namespace {

// Drives the address control through key strokes, the clipboard and direct calls, then reads it
// back as a number, as text and as a count of filled fields. The parent window counts change
// notices from the control, which shows that user edits report and program edits do not. Made
// shows and activates that parent first, because typed keys follow the keyboard focus from field
// to field.
class ChangeParent : public testing::RecordingParent {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE && LOWORD(wparam) == 1284) ++changes;
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  int changes = 0;
};

// Members are destroyed in reverse order, so the control goes before its parent.
struct Made {
  ChangeParent parent;
  CIPAddressCtrl ip;
  Made() {
    EXPECT_TRUE(ip.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 140, 22), &parent, 1284));
    parent.show();
    parent.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&parent));
  }
  // Where the typed keys go.
  QWidget* Focus() {
    // Asked anew for each piece of typing, since typing moves the focus. If nothing has it, the
    // failure is recorded and field 0 stands in, so the test does not go on with a null widget.
    QWidget* w = QApplication::focusWidget();
    EXPECT_NE(w, nullptr);
    return w ? w : ip.FieldEdit(0);
  }
  u32 Address() {
    u32 a = 0;
    ip.GetAddress(&a);
    return a;
  }
};

TEST(IpAddress, TypedAddressesMoveOnByDotOrThirdDigitAndClampAbove255) {
  Made m;
  m.ip.FieldEdit(0)->setFocus();
  QTest::keyClicks(m.ip.FieldEdit(0), "192");       // three digits: on to the next field
  // The whole string goes to the widget found at the start. The dot therefore still reaches field
  // 1 after the third digit has moved the focus on, and it must not skip field 2.
  QTest::keyClicks(m.Focus(), "168.");
  QTest::keyClicks(m.Focus(), "1.");
  QTest::keyClicks(m.Focus(), "7x");  // not a digit: dropped
  EXPECT_EQ(m.ip.GetAddress(nullptr), 4);
  // The first field is the highest byte: 192, 168, 1, 7 are C0, A8, 01, 07.
  EXPECT_EQ(m.Address(), 0xC0A80107u);
  EXPECT_EQ(m.ip.GetWindowText(), u"192.168.1.7");
  EXPECT_GT(m.parent.changes, 0);
  // Emptied first, so that the three nines are the entire field.
  m.ip.FieldEdit(2)->setText("");
  m.ip.FieldEdit(2)->setFocus();
  QTest::keyClicks(m.ip.FieldEdit(2), "999");
  EXPECT_EQ(m.ip.Field(2), 255);
  EXPECT_EQ(m.Address(), 0xC0A8FF07u);
}

TEST(IpAddress, AFieldWithARangeReadsAndShowsItsNearerEnd) {
  Made m;
  // A range whose low end exceeds its high end is refused, as is field 4 below, since fields run
  // from 0 to 3.
  EXPECT_FALSE(m.ip.SetFieldRange(0, 240, 224));
  EXPECT_FALSE(m.ip.SetFieldRange(4, 0, 1));
  ASSERT_TRUE(m.ip.SetFieldRange(0, 224, 239));
  m.ip.FieldEdit(0)->setFocus();
  QTest::keyClicks(m.ip.FieldEdit(0), "250");
  EXPECT_EQ(m.ip.FieldEdit(0)->text(), "239");
  for (const char* keys : {"1.", "2.", "3"}) QTest::keyClicks(m.Focus(), keys);
  EXPECT_EQ(m.ip.GetWindowText(), u"239.1.2.3");
  m.ip.FieldEdit(0)->setText("");
  m.ip.FieldEdit(0)->setFocus();
  // The dot ends the field after one digit, and 1 is raised to the low end.
  QTest::keyClicks(m.ip.FieldEdit(0), "1.");
  EXPECT_EQ(m.ip.FieldEdit(0)->text(), "224");
  // Set by the program: read within the range too.
  m.ip.SetWindowText(u"10.0.0.1");
  EXPECT_EQ(m.ip.Field(0), 224);
  EXPECT_EQ(m.ip.Field(3), 1);
}

TEST(IpAddress, PastedSetAndBlankAddresses) {
  Made m;
  QApplication::clipboard()->setText("10.20.30.40");
  m.ip.FieldEdit(1)->setFocus();
  // Pasted into the second field, a full address still fills all four.
  QTest::keySequence(m.ip.FieldEdit(1), QKeySequence::Paste);
  EXPECT_EQ(m.Address(), 0x0A141E28u);
  EXPECT_EQ(m.ip.GetAddress(nullptr), 4);

  // Typing and pasting may already have raised notices, so the later check is against this count,
  // not zero.
  const int changes = m.parent.changes;
  m.ip.SetAddress(0xFFFFFFFFu);
  EXPECT_EQ(m.ip.GetWindowText(), u"255.255.255.255");
  m.ip.SetWindowText(u"1.2.3.4");
  EXPECT_EQ(m.Address(), 0x01020304u);
  EXPECT_EQ(m.parent.changes, changes);  // set by the program: no notice

  m.ip.ClearAddress();
  EXPECT_TRUE(m.ip.IsBlank());
  EXPECT_EQ(m.ip.GetAddress(nullptr), 0);
  EXPECT_EQ(m.Address(), 0u);
  EXPECT_EQ(m.ip.GetWindowText(), u"");
  m.ip.FieldEdit(0)->setFocus();
  QTest::keyClicks(m.ip.FieldEdit(0), "8");
  EXPECT_EQ(m.ip.GetAddress(nullptr), 1);  // one field filled, the rest count as 0
  EXPECT_EQ(m.Address(), 0x08000000u);
  EXPECT_NE(dynamic_cast<CIPAddressCtrl*>(MakeCommonControl(u"SysIPAddress32").get()), nullptr);
}

TEST(IpAddress, DottedQuadTexts) {
  const struct {
    // Leading zeros are read as decimal, so 010 is 10, but a field may have no more than three
    // digits.
    std::u16string text;
    std::optional<u32> address;
  } cases[] = {
      {u"0.0.0.0", 0u}, {u"255.255.255.255", 0xFFFFFFFFu}, {u"192.168.001.010", 0xC0A8010Au},
      {u"256.1.1.1", std::nullopt}, {u"1.2.3", std::nullopt}, {u"1.2.3.4.", std::nullopt},
      {u"1..3.4", std::nullopt}, {u" 1.2.3.4", std::nullopt}, {u"0001.2.3.4", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDottedQuad(c.text), c.address) << std::string(c.text.begin(), c.text.end());
    if (c.address) {
      // Compares addresses rather than texts, since leading zeros need not come back.
      EXPECT_EQ(ParseDottedQuad(AddressText(*c.address)), c.address);
    }
  }
}

}  // namespace
}  // namespace vx::ui
