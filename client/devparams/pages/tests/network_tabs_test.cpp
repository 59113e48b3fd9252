// The network service tabs against the simulated device: each sends the loaded record with the
// edited fields, byte for byte, and refuses what it must.
#include "network_fixture.h"
#include "wifi_tab.h"

namespace devparams::testing {
namespace {

using D = CVexaSetNetDdnsDlg;
using W = CVexaSetNetWifiDlg;

// The full profile is set before the page opens, because the tabs follow it and "plain" has no
// P2P, WIFI or 3G. The helpers are public since the Wi-Fi cases call them from lambdas through a
// NetworkTabs reference, which C++ does not allow for protected members from inside a derived test
// class.
class NetworkTabs : public NetworkFixture {
 protected:
  void SetUp() override {
    NetworkFixture::SetUp();
    Profile("full");
    OpenNetwork(device);
  }

 public:
  vx::ui::CDialog& Tab(NetworkTab t) { return Net().Tab(t); }
  // Asks whether the control would be visible if its tab were, so the answer depends on what the
  // tab hides and not on whether the tab itself is on the screen.
  bool Shown(NetworkTab t, int id) { return Tab(t).GetDlgItem(id)->GetWidget()->isVisibleTo(Tab(t).GetWidget()); }
  bool Enabled(NetworkTab t, int id) { return Tab(t).GetDlgItem(id)->IsWindowEnabled(); }
  vx::ui::CComboBox& Combo(NetworkTab t, int id) { return *static_cast<vx::ui::CComboBox*>(Tab(t).GetDlgItem(id)); }
  // SetCurSel follows the Win32 rule that a selection made by code sends no notification. The
  // message is therefore sent by hand, with the control id in the low word and CBN_SELCHANGE in
  // the high word, so the tab reacts as to a user's choice.
  void Choose(NetworkTab t, int id, int index) {
    Combo(t, id).SetCurSel(index);
    Tab(t).SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(id, vx::ui::CBN_SELCHANGE), 0);
  }
  // Applies and gives what the set sent, "" when nothing went.
  std::string ApplyAndSent(NetworkTab t, int apply, vx::u32 set) {
    // Compares the number of sets before and after the click, so an older set is not mistaken for
    // a new one. An empty result covers both an unchanged record and a refused one; callers that
    // need to tell them apart also look at the message boxes.
    const std::size_t before = Sent(set).size();
    Click(Tab(t), apply);
    const auto after = Sent(set);
    EXPECT_LE(after.size(), before + 1);
    return after.size() > before ? after.back() : std::string();
  }
};

TEST_F(NetworkTabs, DdnsSelectsTheBuiltInHostAndSendsOnlyRealChanges) {
  OpenTab(u"DDNS");
  EXPECT_EQ(Gets(0x100B8), 1);
  EXPECT_EQ(Combo(kTabDdns, D::kProvider).GetCurSel(), 0);  // "dyn.example.net/update" begins with it
  for (int id : {int(D::kPort), int(D::kInterval), int(D::kAuth)}) EXPECT_FALSE(Shown(kTabDdns, id)) << id;
  // Nothing but the (empty) authentication list: nothing goes.
  EXPECT_EQ(ApplyAndSent(kTabDdns, D::kApply, 0x100B7), "");

  // This record gathers the edits of the whole test. The second Apply must therefore carry the new
  // domain as well as the emptied server and the interval.
  DdnsRecord want = GoldenRecord<DdnsRecord>("DdnsRecord");
  Tab(kTabDdns).SetDlgItemText(1274, u"cam8.example.net");
  std::memset(want.domain, 0, sizeof want.domain);
  std::strcpy(want.domain, "cam8.example.net");
  EXPECT_EQ(ApplyAndSent(kTabDdns, D::kApply, 0x100B7), HexOf(want));  // authentication 2 as loaded

  // The custom entry empties the server and shows the port and interval; its interval is sent.
  Choose(kTabDdns, D::kProvider, 2);
  EXPECT_EQ(Tab(kTabDdns).GetDlgItemText(D::kServer), u"");
  EXPECT_TRUE(Shown(kTabDdns, D::kPort));
  EXPECT_TRUE(Shown(kTabDdns, D::kInterval));
  Tab(kTabDdns).SetDlgItemText(D::kInterval, u"600");
  std::memset(want.server, 0, sizeof want.server);
  // With the custom entry the typed interval travels in the provider field, so 600 is expected
  // there.
  want.provider = 600;
  EXPECT_EQ(ApplyAndSent(kTabDdns, D::kApply, 0x100B7), HexOf(want));
  // A built-in entry puts its host into the server.
  Choose(kTabDdns, D::kProvider, 1);
  EXPECT_EQ(Tab(kTabDdns).GetDlgItemText(D::kServer), u"ddns.example.org");
}

TEST_F(NetworkTabs, FtpTftpAndEmailSendTheirFieldsAndTheRestAsRead) {
  OpenTab(u"FTP");
  FtpRecord ftp = GoldenRecord<FtpRecord>("FtpRecord");
  // The two Chinese characters take two bytes each in CP936, so the seven bytes of the stored name
  // show as five characters.
  EXPECT_EQ(Tab(kTabFtp).GetDlgItemText(1277), u"ftp\u7528\u6237");  // CP936
  Tab(kTabFtp).SetDlgItemText(1277, u"abcdefghijklmnopqrst");  // 20 characters
  // The 20 typed characters go as the first 15, a to o, and the rest of the field must be zero.
  // Clearing it first also removes the bytes of the longer-encoded old name from the expectation.
  std::memset(ftp.user, 0, sizeof ftp.user);
  std::memcpy(ftp.user, "abcdefghijklmno", 15);
  EXPECT_EQ(ApplyAndSent(kTabFtp, 1247, 0x100A1), HexOf(ftp));
  // The server goes as 15 characters and a zero.
  Tab(kTabFtp).SetDlgItemText(1275, u"ftp.very-long-name.example");
  std::memset(ftp.server, 0, sizeof ftp.server);
  std::memcpy(ftp.server, "ftp.very-long-n", 15);
  EXPECT_EQ(ApplyAndSent(kTabFtp, 1247, 0x100A1), HexOf(ftp));

  OpenTab(u"TFTP");
  TftpRecord tftp = GoldenRecord<TftpRecord>("TftpRecord");
  EXPECT_EQ(ApplyAndSent(kTabTftp, 1160, 0x100A3), HexOf(tftp));  // sent on every press
  Tab(kTabTftp).SetDlgItemText(1276, u"6969");
  tftp.port = 6969;
  EXPECT_EQ(ApplyAndSent(kTabTftp, 1160, 0x100A3), HexOf(tftp));

  OpenTab(u"E-Mail");
  EmailRecord mail = GoldenRecord<EmailRecord>("EmailRecord");
  Tab(kTabEmail).SetDlgItemText(1282, u"");
  // An emptied edit must clear the whole field and not just its first byte, since the comparison
  // covers all of it.
  std::memset(mail.cc, 0, sizeof mail.cc);
  const std::string sent = ApplyAndSent(kTabEmail, 1251, 0x100A5);
  EXPECT_EQ(sent, HexOf(mail));
  // Two hex digits stand for a byte, so digit 896 is the start of byte 448. substr runs to the end
  // of the string, so this also shows that the record ends after byte 451.
  EXPECT_EQ(sent.substr(896), "55667788");  // bytes 448-451 as read
}

TEST_F(NetworkTabs, CentreP2pAnd3gKeepWhatTheyDoNotShow) {
  OpenTab(u"central mode");
  CenterModeRecord centre = GoldenRecord<CenterModeRecord>("CenterModeRecord");
  Tab(kTabCentre).CheckDlgButton(1249, vx::ui::BST_UNCHECKED);
  // CheckDlgButton only sets the state of the box. The click runs the tab's handler, which greys
  // the two edits.
  Click(Tab(kTabCentre), 1249);  // unchecked: the host and port edits go grey and still go
  EXPECT_FALSE(Enabled(kTabCentre, 1285));
  EXPECT_FALSE(Enabled(kTabCentre, 1250));
  EXPECT_TRUE(Enabled(kTabCentre, 1267));
  centre.on = 0;
  EXPECT_EQ(ApplyAndSent(kTabCentre, 395, 0x10067), HexOf(centre));  // 140-143 as read

  OpenTab(u"P2P");
  P2pRecord p2p = GoldenRecord<P2pRecord>("P2pRecord");
  Tab(kTabP2p).SetDlgItemText(381, u"-1");
  // The text -1 is not refused here: it goes as the 32-bit unsigned value with all bits set.
  p2p.port = 0xFFFFFFFFu;
  EXPECT_EQ(ApplyAndSent(kTabP2p, 382, 0x1006D), HexOf(p2p));

  OpenTab(u"3G");
  Mobile3gRecord mobile = GoldenRecord<Mobile3gRecord>("Mobile3gRecord");
  EXPECT_EQ(Tab(kTab3g).IsDlgButtonChecked(576), vx::ui::BST_CHECKED);  // stored 2
  EXPECT_EQ(Tab(kTab3g).GetDlgItemText(1284), u"10.64.0.9");
  Tab(kTab3g).SetDlgItemText(1284, u"1.1.1.1");  // read-only: never written
  // The box shows only on or off, so the stored 2 appears as checked and goes back as 1. This is
  // the one byte value expected to differ, although the address edit was changed too.
  mobile.on = 1;
  EXPECT_EQ(ApplyAndSent(kTab3g, 1122, 0x101FC), HexOf(mobile));
  const std::size_t before = boxes.size();
  Tab(kTab3g).SetDlgItemText(582, std::u16string(128, u'a'));
  EXPECT_EQ(ApplyAndSent(kTab3g, 1122, 0x101FC), "");
  ASSERT_EQ(boxes.size(), before + 1);
  EXPECT_EQ(boxes.back(), u"unvalid input");
}

// Wi-Fi records of the golden one with fields changed.
std::string WifiHex(const std::function<void(WifiRecord&)>& change) {
  // Each call starts from a new copy of the golden record, so the changes of one case do not reach
  // the next.
  WifiRecord r = GoldenRecord<WifiRecord>("WifiRecord");
  change(r);
  return HexOf(r);
}

TEST_F(NetworkTabs, WifiShowsAndSendsByItsRules) {
  struct Case {
    const char* what;
    std::function<void(WifiRecord&)> stored;                    // the device's record
    // Runs after the tab has loaded and before Apply, so it can check what is shown and then make
    // the edits that Apply will send.
    std::function<void(vx::ui::CDialog&, NetworkTabs&)> check;     // what shows, and the edits
    std::function<void(WifiRecord&)> sent;                      // null: nothing sent
    // Used only when sent is null: the id of the message text that must be shown, and the control
    // that must have the focus.
    int message = 0, focus = 0;
  };
  const Case cases[] = {
      {"ad-hoc with stored 2: Off, keys hidden",
       [](WifiRecord& r) { r.mode = 1; r.encryption = 2; },
       [](vx::ui::CDialog& t, NetworkTabs& f) {
         // Ad-hoc mode does not show the stored encryption 2. The list falls back to its first
         // entry, whose data is 0, and Apply then sends 0 for both encryption and authentication.
         EXPECT_EQ(f.Combo(kTabWifi, W::kEncryption).GetCurSel(), 0);
         EXPECT_EQ(f.Combo(kTabWifi, W::kEncryption).GetItemData(0), 0);
         EXPECT_FALSE(f.Shown(kTabWifi, W::kKey));
         EXPECT_FALSE(f.Shown(kTabWifi, W::kPsk));
         EXPECT_FALSE(f.Shown(kTabWifi, W::kOpen));
       },
       [](WifiRecord& r) { r.mode = 1; r.encryption = 0; r.authentication = 0; }},
      {"default key 7 checks key 1, mode 5 shows infrastructure",
       [](WifiRecord& r) { r.wep_default_key = 7; r.mode = 5; },
       [](vx::ui::CDialog& t, NetworkTabs& f) {
         // Keys count from 0 in the record, so a fallback to key 1 is sent as 0. The stored 7 and
         // mode 5 are replaced on Apply, and the status text tells the user that they were out of
         // range.
         EXPECT_EQ(t.IsDlgButtonChecked(W::kKey1), vx::ui::BST_CHECKED);
         EXPECT_EQ(f.Combo(kTabWifi, W::kMode).GetCurSel(), 0);
         EXPECT_EQ(t.GetDlgItemText(W::kKey), u"0123456789");
         EXPECT_NE(static_cast<W&>(t).StatusText().find(u"out of range"), std::u16string::npos);
       },
       [](WifiRecord& r) { r.wep_default_key = 0; r.mode = 0; }},
      {"a non-hex letter refused",
       [](WifiRecord&) {},
       [](vx::ui::CDialog& t, NetworkTabs&) { t.SetDlgItemText(W::kKey, u"01234G6789"); },
       nullptr, 407, W::kKey},
      {"a 26-digit key fills its slot",
       [](WifiRecord&) {},
       [](vx::ui::CDialog& t, NetworkTabs& f) {
         // Choosing format 3 switches the edit to the 128-bit table at the same key number. Key 3
         // is index 2, so the 26 typed digits are expected in wep128[2], with the 64-bit table
         // untouched.
         f.Choose(kTabWifi, W::kKeyFormat, 3);
         EXPECT_EQ(t.GetDlgItemText(W::kKey), u"0123456789abcdef0123456789");  // key 3 of the 128-bit table
         t.SetDlgItemText(W::kKey, u"FEDCBA9876543210FEDCBA9876");
       },
       [](WifiRecord& r) { r.wep_format = 3; std::memcpy(r.wep128[2], "FEDCBA9876543210FEDCBA9876", 26); }},
      {"key 3 edited, the other seven slots as loaded",
       [](WifiRecord&) {},
       [](vx::ui::CDialog& t, NetworkTabs&) {
         EXPECT_EQ(t.GetDlgItemText(W::kKey), u"11111");
         t.SetDlgItemText(W::kKey, u"ABCDEF0123");
       },
       [](WifiRecord& r) { std::memcpy(r.wep64[2], "ABCDEF0123", 10); }},
      {"DHCP on sends the loaded addresses",
       [](WifiRecord& r) { r.dhcp = 1; },
       [](vx::ui::CDialog& t, NetworkTabs& f) {
         // The address is overwritten although its control is disabled. The expected record
         // changes nothing but dhcp, so the loaded address must go and not the 0.0.0.0.
         EXPECT_FALSE(f.Enabled(kTabWifi, W::kIp));
         f.SetIp(t, W::kIp, u"0.0.0.0");
       },
       [](WifiRecord& r) { r.dhcp = 1; }},
      {"static with a bad gateway refused",
       [](WifiRecord&) {},
       [](vx::ui::CDialog& t, NetworkTabs& f) { f.SetIp(t, W::kGateway, u"255.255.255.255"); },
       nullptr, 117, W::kGateway},
      {"WPA2 with a hex PSK that is not hex refused",
       [](WifiRecord& r) { r.encryption = 3; r.authentication = 4; r.psk_format = 1; },
       [](vx::ui::CDialog& t, NetworkTabs& f) {
         // No edit is made: the stored PSK is itself not hex, and with psk_format 1 that is enough
         // for Apply to refuse.
         EXPECT_TRUE(f.Shown(kTabWifi, W::kPsk));
         EXPECT_EQ(t.IsDlgButtonChecked(W::kAes), vx::ui::BST_CHECKED);
       },
       nullptr, 407, W::kPsk},
      {"mode 9, key format 7 and a 20-byte SSID without a zero: shown, flagged, kept",
       [](WifiRecord& r) { r.mode = 9; r.wep_format = 7; std::memcpy(r.ssid, "ssid-of-twenty-bytes", 20); },
       [](vx::ui::CDialog& t, NetworkTabs&) {
         // The name has 20 characters and no zero after them in what is copied, so the reader must
         // stop at the field's end. Apply sends it back unchanged, while mode 9 and key format 7
         // go as 0.
         EXPECT_EQ(t.GetDlgItemText(W::kSsid), u"ssid-of-twenty-bytes");
         const std::u16string status = static_cast<W&>(t).StatusText();
         EXPECT_NE(status.find(u"Wi-Fi mode 9"), std::u16string::npos);
         EXPECT_NE(status.find(u"key format 7"), std::u16string::npos);
         EXPECT_NE(status.find(u"without an end"), std::u16string::npos);
       },
       [](WifiRecord& r) { r.mode = 0; r.wep_format = 0; std::memcpy(r.ssid, "ssid-of-twenty-bytes", 20); }},
  };
  OpenTab(u"WIFI");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the whole record under the read code, so nothing is left over from the case before
    // and no reset is needed.
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{"0x1006A":")" + WifiHex(c.stored) + R"("}})"));
    Net().Tab(kTabWifi).ShowWindow(vx::ui::SW_HIDE);
    Net().Tab(kTabWifi).ShowWindow(vx::ui::SW_SHOW);  // the tab loads on its show
    c.check(Tab(kTabWifi), *this);
    const std::size_t before = boxes.size();
    const std::string sent = ApplyAndSent(kTabWifi, W::kApply, 0x10069);
    if (c.sent) {
      // The expectation repeats the stored changes and then applies the sent ones on top, so
      // fields the case does not mention must come back as the device held them.
      EXPECT_EQ(sent, WifiHex([&](WifiRecord& r) { c.stored(r); c.sent(r); }));
    } else {
      EXPECT_EQ(sent, "");
      ASSERT_EQ(boxes.size(), before + 1);
      EXPECT_EQ(boxes.back(), vx::ui::GetLangText(vx::u32(c.message)));
      vx::ui::CWnd* focus = Tab(kTabWifi).GetDlgItem(c.focus);
      EXPECT_TRUE(focus->GetWidget()->hasFocus() || focus->GetWidget()->isAncestorOf(QApplication::focusWidget()));
    }
  }
}

TEST_F(NetworkTabs, KeysAreMaskedUntilTheirShowBoxIsChecked) {
  OpenTab(u"WIFI");
  for (int box : {int(W::kShowKey), int(W::kShowPsk)}) {
    // Pairs each box with its own edit, so the key and the PSK are tested separately.
    auto& edit = *static_cast<vx::ui::CEdit*>(Tab(kTabWifi).GetDlgItem(box == W::kShowKey ? W::kKey : W::kPsk));
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    Tab(kTabWifi).CheckDlgButton(box, vx::ui::BST_CHECKED);
    Click(Tab(kTabWifi), box);
    EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
    Tab(kTabWifi).CheckDlgButton(box, vx::ui::BST_UNCHECKED);
    // Unchecking must mask the text again, so the box works in both directions and not just once.
    Click(Tab(kTabWifi), box);
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  }
}

}  // namespace
}  // namespace devparams::testing
