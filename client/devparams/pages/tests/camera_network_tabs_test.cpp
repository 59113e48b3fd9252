// The camera network page's tabs against camera_sim: the Wi-Fi settings and scan, the dynamic
// DNS, FTP and e-mail services.
#include <gtest/gtest.h>

#include <QListWidget>

#include "camera_fixture.h"
#include "lumo_service_tabs.h"
#include "lumo_wifi_tab.h"
#include "reference_grab.h"
#include "vx/ui/wnd.h"

namespace devparams::testing {
namespace {

using W = CLumoSetNetWifiDlg;

// The pages made with their timers on the test clock.
class CameraWifi : public CameraSheetFixture {
 protected:
  // The clock is switched before the base set-up, so timers made there already run on the test
  // clock. TearDown undoes the two steps in reverse, so the sheet goes while the test clock is
  // still in force.
  void SetUp() override {
    vx::ui::testing::UseTestTimerClock(true);
    CameraSheetFixture::SetUp();
  }
  void TearDown() override {
    CameraSheetFixture::TearDown();
    vx::ui::testing::UseTestTimerClock(false);
  }
  // Holds the same network in each test and varies three numbers. wifi_defkey counts from 0: the
  // stored 1 selects key 2, which is why that key's text and bit length are the ones that matter.
  // Format 1 with bits 1 is the 13-character ASCII key, and "abcdefghijklm" fills it exactly.
  void StoreWifi(int encrypt, int keyformat, int bits) {
    Store(R"({"wifi_enable": 1, "wifi_ssid": "home", "wifi_channel": 6, "wifi_mode": 2,
              "wifi_encrypt": )" +
          std::to_string(encrypt) + R"(, "wifi_authtype": 1,
              "wifi_keyformat": )" +
          std::to_string(keyformat) + R"(, "wifi_defkey": 1,
              "wifi_key1": "one", "wifi_key2": "abcdefghijklm", "wifi_key3": "", "wifi_key4": "",
              "wifi_key1_bits": 0, "wifi_key2_bits": )" +
          std::to_string(bits) + R"(,
              "wifi_key3_bits": 0, "wifi_key4_bits": 0, "wifi_wpa_psk": "passphrase"})");
  }
  W& OpenWifi() { return OpenTab<W>(CLumoSetNetworkDlg::kTabWifi); }
  bool Shown(W& page, int id) { return page.GetDlgItem(id)->IsWindowVisible(); }
  // CheckDlgButton sets one button and does not clear its partner, so both states are set here. No
  // click is delivered.
  void Radio(W& page, int on, int off) {
    page.CheckDlgButton(on, vx::ui::BST_CHECKED);
    page.CheckDlgButton(off, vx::ui::BST_UNCHECKED);
  }
};

// The stored 4 comes apart into an encryption and a cipher, WPA2PSK with AES, and Apply puts the
// two back together into one number. The pre-shared key replaces the WEP key controls while a WPA
// entry is selected.
TEST_F(CameraWifi, EncryptionAndCipherMakeTheCamerasCodesAndMode2ShowsAsInfrastructure) {
  StoreWifi(4, 1, 1);
  W& page = OpenWifi();
  EXPECT_EQ(page.IsDlgButtonChecked(W::kEnable), vx::ui::BST_CHECKED);
  EXPECT_EQ(page.GetDlgItemText(W::kSsid), u"home");
  EXPECT_EQ(Selected(page, W::kMode), u"Infrastructure");
  EXPECT_EQ(Selected(page, W::kEncryption), u"WPA2PSK");
  EXPECT_EQ(page.IsDlgButtonChecked(W::kAes), vx::ui::BST_CHECKED);
  EXPECT_TRUE(Shown(page, W::kPsk));
  EXPECT_FALSE(Shown(page, W::kPskFormat));
  EXPECT_FALSE(Shown(page, W::kKey));
  // Each row names the cipher to check, the one to clear and the code Apply must send. The page
  // starts on WPA2PSK with AES, so each row changes just one choice: the cipher, the cipher, the
  // encryption, then the cipher.
  struct Case {
    const char16_t* encryption;
    int cipher, other;
    const char* sent;
  } cases[] = {{u"WPA2PSK", W::kTkip, W::kAes, "5"},
               {u"WPA2PSK", W::kAes, W::kTkip, "4"},
               {u"WPAPSK", W::kAes, W::kTkip, "3"},
               {u"WPAPSK", W::kTkip, W::kAes, "2"}};
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Choose(page, W::kEncryption, c.encryption);
    Radio(page, c.cipher, c.other);
    Click(page, W::kApply);
    // The count grows with each Apply, so back() is the request of this row and not that of the
    // row before.
    Query q = Queries("set_wifi.cgi", ++sent).back();
    EXPECT_EQ(q["encrypt"], c.sent);
    EXPECT_EQ(q["authtype"], "1");  // WPA keeps the camera's authentication
    // The camera held mode 2, which the list shows as Infrastructure. Apply sends the code of the
    // shown entry, 0, and not the stored 2.
    EXPECT_EQ(q["mode"], "0");
    EXPECT_EQ(q["channel"], "6");
    EXPECT_EQ(q["ssid"], "home");
    EXPECT_EQ(q["wpa_psk"], "passphrase");
  }
}

// The key is checked against what the page shows at Apply, not against what the camera holds. One
// bad text is therefore refused under WEP and then accepted under Off, with the key slots still
// sent.
TEST_F(CameraWifi, AHexKeyIsCheckedOnlyWhileWepShowsAndAShorterFormatCutsTheKey) {
  StoreWifi(1, 1, 1);
  W& page = OpenWifi();
  EXPECT_EQ(Selected(page, W::kEncryption), u"WEP");
  EXPECT_EQ(page.IsDlgButtonChecked(W::kShared), vx::ui::BST_CHECKED);
  EXPECT_EQ(page.IsDlgButtonChecked(W::kKey2), vx::ui::BST_CHECKED);
  EXPECT_EQ(Selected(page, W::kKeyFormat), u"128bit ASCII (13 Characters)");
  EXPECT_EQ(page.GetDlgItemText(W::kKey), u"abcdefghijklm");
  // 128-bit ASCII to 64-bit ASCII: the shown key is cut to 5 characters.
  Choose(page, W::kKeyFormat, u"64bit ASCII (5 Characters)");
  EXPECT_EQ(page.GetDlgItemText(W::kKey), u"abcde");

  Choose(page, W::kKeyFormat, u"128bit HEX (26 Hex numbers)");
  // Seventeen characters, within the 26 of the format, with a final G that is no hexadecimal
  // digit. The refusal is thus about the character.
  page.SetDlgItemText(W::kKey, u"0123456789abcdefG");
  Click(page, W::kApply);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"unvalid hexadecimal value");
  // Pending work is run first; without it an empty request list could just mean that the request
  // had not arrived yet.
  Settle();
  EXPECT_TRUE(Requests("set_wifi.cgi").empty());

  // Off hides the key: the same text passes.
  Choose(page, W::kEncryption, u"Off");
  EXPECT_FALSE(Shown(page, W::kKey));
  EXPECT_FALSE(Shown(page, W::kOpen));
  Click(page, W::kApply);
  // Off sends authentication 0 although the camera held 1. The key settings still go as chosen:
  // format 0 with bits 1 is 128-bit hex, and the edited text lands in key 2 while key 1 keeps its
  // "one".
  Query q = Queries("set_wifi.cgi", 1).back();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(q["encrypt"], "0");
  EXPECT_EQ(q["authtype"], "0");
  EXPECT_EQ(q["keyformat"], "0");
  EXPECT_EQ(q["key2_bits"], "1");
  EXPECT_EQ(q["defkey"], "1");
  EXPECT_EQ(q["key2"], "0123456789abcdefG");
  EXPECT_EQ(q["key1"], "one");
}

// Follows one scan from the button to the sent settings: request, wait, result, list, selection,
// Apply. Two networks are listed so that one row is refused by its security and the other is taken
// over.
TEST_F(CameraWifi, AScanReadsItsResultAfterSixSecondsAndARowIsTakenOverByItsSecurity) {
  StoreWifi(0, 1, 0);
  Store(R"({"@wifi": [
      {"bssid": "00:11:22:33:44:55", "ssid": "office", "mode": 0, "security": 6},
      {"bssid": "66:77:88:99:aa:bb", "ssid": "hall", "mode": 1, "security": 3}]})");
  W& page = OpenWifi();
  EXPECT_TRUE(Shown(page, W::kScan));
  EXPECT_FALSE(Shown(page, W::kScanning));
  Click(page, W::kScan);
  Queries("wifi_scan.cgi", 1);
  EXPECT_TRUE(Shown(page, W::kScanning));
  EXPECT_FALSE(page.GetDlgItem(W::kScan)->IsWindowEnabled());
  // Stops one millisecond short of the wait, so the next single millisecond proves the exact
  // moment at which the result is read.
  vx::ui::testing::AdvanceTimers(W::kScanWaitMs - 1);
  Settle();
  EXPECT_TRUE(Requests("get_wifi_scan_result.cgi").empty());
  vx::ui::testing::AdvanceTimers(1);
  // No Settle is needed here: the timer's handler has read the result and filled the list by the
  // time AdvanceTimers returns.
  EXPECT_EQ(Requests("get_wifi_scan_result.cgi").size(), 1u);
  EXPECT_FALSE(Shown(page, W::kScanning));
  EXPECT_TRUE(page.GetDlgItem(W::kScan)->IsWindowEnabled());
  auto* list = static_cast<vx::ui::CListBox*>(page.GetDlgItem(W::kScanList));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetText(0), u"office(00:11:22:33:44:55) infra WPA/WPA2");
  EXPECT_EQ(list->GetText(1), u"hall(66:77:88:99:aa:bb) adhoc WPA/WPA2-PSK");

  // A network with an authentication server is not taken over.
  page.CheckDlgButton(W::kEnable, vx::ui::BST_UNCHECKED);
  // The first row is chosen by a real mouse click on the Qt view, which also covers the path from
  // the widget to the page. Enable was cleared beforehand, so a takeover would show by checking it
  // again.
  auto* view = static_cast<QListWidget*>(list->GetWidget());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualItemRect(view->item(0)).center());
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(page.GetDlgItemText(W::kSsid), u"home");
  EXPECT_EQ(Selected(page, W::kEncryption), u"Off");
  EXPECT_EQ(page.IsDlgButtonChecked(W::kEnable), vx::ui::BST_UNCHECKED);
  // Setting the selection from code does not notify the page, as with a Windows list box, so the
  // change message is sent by hand.
  list->SetCurSel(1);
  page.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(W::kScanList, vx::ui::LBN_SELCHANGE), 0);
  EXPECT_EQ(page.GetDlgItemText(W::kSsid), u"hall");
  EXPECT_EQ(Selected(page, W::kEncryption), u"WPAPSK");
  EXPECT_EQ(Selected(page, W::kMode), u"Ad-hoc");
  EXPECT_EQ(page.IsDlgButtonChecked(W::kEnable), vx::ui::BST_CHECKED);
  EXPECT_TRUE(Shown(page, W::kPsk));
  Click(page, W::kApply);
  // The row gives WPAPSK but no cipher. With encryption 0 stored, AES is not checked, and WPAPSK
  // without AES is code 2.
  Query q = Queries("set_wifi.cgi", 1).back();
  EXPECT_EQ(q["enable"], "1");
  EXPECT_EQ(q["ssid"], "hall");
  EXPECT_EQ(q["mode"], "1");
  EXPECT_EQ(q["encrypt"], "2");  // the camera held no AES
}

// The scan's timer outlives the switch to another device. When it fires it must neither ask the
// new device for a result nor leave the Scan button disabled.
TEST_F(CameraWifi, AScanWhoseSheetWentToAnotherDeviceReadsNothing) {
  StoreWifi(0, 1, 0);
  W& page = OpenWifi();
  Click(page, W::kScan);
  Queries("wifi_scan.cgi", 1);
  // A device that is not a camera of the camera library: no Scan, and the pending timer asks
  // no one.
  devices::testing::TestDevice other(host);
  // The device is a local object, so the shared pointer gets a deleter that does nothing; the
  // default one would delete an object on the stack.
  auto shown = std::shared_ptr<devices::CDevice>(&other, [](devices::CDevice*) {});
  Show(shown);
  sheet->PageBar().SelectPage(CLumoSetDlg::kNetwork);
  QApplication::processEvents();
  EXPECT_FALSE(Shown(page, W::kScan));
  EXPECT_FALSE(Shown(page, W::kScanList));
  // The whole wait passes after the switch, so the timer started for the camera does fire. The
  // button is enabled again even though it is hidden.
  vx::ui::testing::AdvanceTimers(W::kScanWaitMs);
  Settle();
  EXPECT_TRUE(Requests("get_wifi_scan_result.cgi").empty());
  EXPECT_TRUE(page.GetDlgItem(W::kScan)->IsWindowEnabled());
  // Called directly because the button is hidden. The count stays at 1, which is the scan asked of
  // the camera before the switch.
  page.StartScan();
  Settle();
  EXPECT_EQ(Requests("wifi_scan.cgi").size(), 1u);
  // Binds the sheet to the camera again before the local device is destroyed, so nothing in the
  // sheet still refers to it at tear-down.
  Show(camera);
}

// The tab as a picture with a scan listed, against its reference (VX_UPDATE_REFERENCES=1
// writes it); the keys are masked.
TEST_F(CameraWifi, TheTabWithAScanListLooksAsItsReference) {
  StoreWifi(3, 1, 0);
  Store(R"({"@wifi": [
      {"bssid": "00:11:22:33:44:55", "ssid": "office", "mode": 0, "security": 4},
      {"bssid": "66:77:88:99:aa:bb", "ssid": "hall", "mode": 1, "security": 1},
      {"bssid": "02:00:00:00:00:01", "ssid": "lobby", "mode": 0, "security": 0}]})");
  // The picture is of the whole network page, so its address fields need fixed values too. The
  // empty status text then shows that no name was missing from the replies.
  Store(R"({"ip": "192.168.1.20", "mask": "255.255.255.0", "gateway": "192.168.1.1", "dns": "192.168.1.1",
            "port": 80, "pppoe_enable": 0, "pppoe_user": "", "pppoe_pwd": ""})");
  W& page = OpenWifi();
  EXPECT_EQ(sheet->NetworkPage()->StatusText(), u"");
  Click(page, W::kScan);
  Queries("wifi_scan.cgi", 1);
  vx::ui::testing::AdvanceTimers(W::kScanWaitMs);
  ASSERT_EQ(page.ScanRows().size(), 3u);
  // Lets the pending layout and painting run, so that the picture shows the filled list.
  QApplication::processEvents();
  ExpectLikeReference(*sheet->NetworkPage(), "camera_network_page_wifi.png");
}

using D = CLumoSetNetDdnsDlg;
using F = CLumoSetNetFtpDlg;
using M = CLumoSetNetEmailDlg;

// For the tests on the plain sheet fixture; inside CameraWifi the member of the same name hides
// this one.
bool Shown(vx::ui::CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowVisible(); }

// Goes through services with different sets of fields and then a number the list has no entry for.
// That number must survive an Apply; sending the empty selection instead would change the camera's
// service.
TEST_F(CameraSheetFixture, ADdnsServiceTheListLacksGoesBackAsTheCameraHoldsIt) {
  Store(R"({"ddns_service": 1, "ddns_user": "me", "ddns_pwd": "pw", "ddns_host": "cam.example",
            "ddns_proxy_svr": "proxy", "ddns_proxy_port": 8080})");
  D& page = OpenTab<D>(CLumoSetNetworkDlg::kTabDdns);
  // The update-again flag is written only: its absence from the reply is not marked.
  EXPECT_EQ(page.StatusText(), u"");
  EXPECT_EQ(page.IsDlgButtonChecked(D::kRestart), vx::ui::BST_UNCHECKED);
  EXPECT_EQ(Selected(page, D::kService), u"Regional service A (dynamic host)");
  EXPECT_TRUE(Shown(page, D::kHost));
  EXPECT_TRUE(Shown(page, D::kPassword));
  EXPECT_FALSE(Shown(page, D::kProxy));
  EXPECT_FALSE(Shown(page, D::kRestart));
  Choose(page, D::kService, u"Dynamic DNS (static host)");
  EXPECT_TRUE(Shown(page, D::kProxy));
  EXPECT_TRUE(Shown(page, D::kRestartNote));
  Choose(page, D::kService, u"None");
  EXPECT_FALSE(Shown(page, D::kUser));
  EXPECT_FALSE(Shown(page, D::kPort));

  // 5: no entry; the fields stay as they were, and Apply sends 5 with the texts.
  Store(R"({"ddns_service": 5})");
  // Leaving the page and coming back makes the tab read the camera again. Store changed the
  // service alone, so the other values are still those of the first Store.
  sheet->PageBar().SelectPage(CLumoSetDlg::kSystem);
  OpenTab<D>(CLumoSetNetworkDlg::kTabDdns);
  EXPECT_EQ(Selected(page, D::kService), u"");
  EXPECT_FALSE(Shown(page, D::kUser));
  page.CheckDlgButton(D::kRestart, vx::ui::BST_CHECKED);
  Click(page, D::kApply);
  // The whole query is compared, so a parameter too many fails as well as one missing. The restart
  // flag goes as checked although its control is hidden.
  EXPECT_EQ(Queries("set_ddns.cgi", 1).back(), (Query{{"service", "5"},
                                                      {"user", "me"},
                                                      {"pwd", "pw"},
                                                      {"host", "cam.example"},
                                                      {"proxy_svr", "proxy"},
                                                      {"proxy_port", "8080"},
                                                      {"restart_dyndns", "1"}}));
  // A port that is no number is refused.
  page.SetDlgItemText(D::kPort, u"80a");
  Click(page, D::kApply);
  ASSERT_EQ(boxes.size(), 1u);
  Settle();
  // The one request is that of the earlier Apply; the refused port added none.
  EXPECT_EQ(Requests("set_ddns.cgi").size(), 1u);
}

TEST_F(CameraSheetFixture, MailTextsAreCutToTheirFieldAndTheFlagGoesAsChecked) {
  Store(R"({"mail_svr": "smtp", "mail_port": 25, "mail_user": "u", "mail_pwd": "p",
            "mail_sender": "cam@example", "mail_receiver1": "a@example", "mail_receiver2": "",
            "mail_receiver3": "", "mail_receiver4": "d@example", "mail_inet_ip": 1})");
  M& page = OpenTab<M>(CLumoSetNetworkDlg::kTabEmail);
  EXPECT_EQ(page.GetDlgItemText(M::kServer), u"smtp");
  // The array counts from 0 and the camera's names from 1, so index 3 is receiver4. Receivers 2
  // and 3 are empty and are still sent, as empty texts.
  EXPECT_EQ(page.GetDlgItemText(M::kReceivers[3]), u"d@example");
  EXPECT_EQ(page.IsDlgButtonChecked(M::kReport), vx::ui::BST_CHECKED);
  // Seventy characters go in and 63 come out, while the other texts pass unchanged.
  page.SetDlgItemText(M::kServer, std::u16string(70, u's'));
  page.SetDlgItemText(M::kPort, u"465");
  page.CheckDlgButton(M::kReport, vx::ui::BST_UNCHECKED);
  Click(page, M::kApply);
  EXPECT_EQ(Queries("set_mail.cgi", 1).back(), (Query{{"svr", std::string(63, 's')},
                                                      {"port", "465"},
                                                      {"user", "u"},
                                                      {"pwd", "p"},
                                                      {"mail_inet_ip", "0"},
                                                      {"sender", "cam@example"},
                                                      {"receiver1", "a@example"},
                                                      {"receiver2", ""},
                                                      {"receiver3", ""},
                                                      {"receiver4", "d@example"}}));
}

TEST_F(CameraSheetFixture, FtpUploadClearedSendsIntervalZeroWhateverTheEditHolds) {
  Store(R"({"ftp_svr": "ftp.example", "ftp_port": 21, "ftp_user": "u", "ftp_pwd": "p",
            "ftp_dir": "/pics", "ftp_mode": 1, "ftp_upload_interval": 30})");
  F& page = OpenTab<F>(CLumoSetNetworkDlg::kTabFtp);
  EXPECT_EQ(page.IsDlgButtonChecked(F::kUpload), vx::ui::BST_CHECKED);
  EXPECT_TRUE(Shown(page, F::kInterval));
  EXPECT_EQ(page.GetDlgItemText(F::kInterval), u"30");
  EXPECT_EQ(Selected(page, F::kMode), u"PASV");
  // The state is set first and the click then runs the page's handler, which reads it and hides
  // the interval. The edit still holds 30 at Apply, yet 0 is sent: an interval of 0 is how the
  // upload is turned off.
  page.CheckDlgButton(F::kUpload, vx::ui::BST_UNCHECKED);
  Click(page, F::kUpload);
  EXPECT_FALSE(Shown(page, F::kInterval));
  Click(page, F::kApply);
  EXPECT_EQ(Queries("set_ftp.cgi", 1).back(), (Query{{"svr", "ftp.example"},
                                                     {"port", "21"},
                                                     {"user", "u"},
                                                     {"pwd", "p"},
                                                     {"mode", "1"},
                                                     {"dir", "/pics"},
                                                     {"upload_interval", "0"}}));
  page.CheckDlgButton(F::kUpload, vx::ui::BST_CHECKED);
  Click(page, F::kUpload);
  page.SetDlgItemText(F::kInterval, u"45");
  Choose(page, F::kMode, u"PORT");
  Click(page, F::kApply);
  // The second request shows that a checked upload sends the edit's number again, and that PORT is
  // mode 0 where PASV was 1.
  Query q = Queries("set_ftp.cgi", 2).back();
  EXPECT_EQ(q["upload_interval"], "45");
  EXPECT_EQ(q["mode"], "0");
}

}  // namespace
}  // namespace devparams::testing
