// The camera sheet and its pages against camera_sim through the camera object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "camera_fixture.h"
#include "image_psnr.h"
#include "net_testing.h"
#include "reference_grab.h"
#include "temp_folder.h"
#include "lumo_alarm_page.h"
#include "lumo_network_page.h"
#include "lumo_pages.h"
#include "lumo_system_page.h"
#include "lumo_video_page.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

using T = CLumoSetTerminalDlg;
using U = CLumoSetUserDlg;

// An Apply sends its settings at once, so the Save button stays hidden and the notice reads the
// same after a request has gone out. Closing the sheet must report it to the fixture exactly once.
TEST_F(CameraSheetFixture, TheSheetHasSevenPagesAndKeepsItsNotice) {
  Show(camera);
  ASSERT_EQ(sheet->PageBar().GetPageCount(), int(CLumoSetDlg::kPages));
  EXPECT_EQ(sheet->PageBar().Button(0)->GetWindowText(), u"DEVICE");
  EXPECT_EQ(sheet->PageBar().Button(6)->GetWindowText(), u"MAINTENANCE");
  EXPECT_FALSE(sheet->GetDlgItem(kSaveButton)->IsWindowVisible());
  T& page = Open<T>(CLumoSetDlg::kTerminal);
  Click(page, T::kApplyBaud);
  Queries("set_decoder.cgi", 1);
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  sheet->OnCancel();
  EXPECT_FALSE(sheet->IsWindowVisible());
  EXPECT_EQ(forgotten, 1);
}

// Speeds are doubled on the wire except the last: the camera's 6 shows as 3 in the first list and
// as 6 in the list for the right rate. The baud codes are not speeds either, as 13 stands for 9600
// and 4098 for 115200.
TEST_F(CameraSheetFixture, TerminalShowsCodesAsSpeedsAndSendsTheChosenValues) {
  Store(R"({"decoder_baud": 13, "ptz_center_onstart": 1, "ptz_patrol_rate": 6,
            "ptz_patrol_up_rate": 7, "ptz_patrol_down_rate": 20, "ptz_patrol_left_rate": 2,
            "ptz_patrol_right_rate": 6})");
  T& page = Open<T>(CLumoSetDlg::kTerminal);
  EXPECT_EQ(Selected(page, T::kBaud), u"9600");
  EXPECT_EQ(Selected(page, T::kSpeeds[0]), u"3");
  // 7 is no doubled entry: the list shows nothing, and sends what the camera holds.
  EXPECT_EQ(Selected(page, T::kSpeeds[1]), u"");
  EXPECT_EQ(Selected(page, T::kSpeeds[2]), u"10");
  EXPECT_EQ(Selected(page, T::kSpeeds[4]), u"6");
  EXPECT_EQ(page.IsDlgButtonChecked(T::kCenter), vx::ui::BST_CHECKED);

  Choose(page, T::kBaud, u"115200");
  Click(page, T::kApplyBaud);
  EXPECT_EQ(Queries("set_decoder.cgi", 1).back(), (Query{{"baud", "4098"}}));

  // Apply without a change must give back the numbers read, including the 7 that no entry stands
  // for.
  Click(page, T::kApplyPtz);
  EXPECT_EQ(Queries("set_misc.cgi", 1).back(),
            (Query{{"ptz_center_onstart", "1"}, {"ptz_patrol_rate", "6"}, {"ptz_patrol_up_rate", "7"},
                   {"ptz_patrol_down_rate", "20"}, {"ptz_patrol_left_rate", "2"},
                   {"ptz_patrol_right_rate", "6"}}));
  // The same entry in all five lists shows the two scales side by side: 1 goes out as 2 four times
  // and as 1 for the right rate.
  for (int id : T::kSpeeds) Choose(page, id, u"1");
  Click(page, T::kApplyPtz);
  EXPECT_EQ(Queries("set_misc.cgi", 2).back(),
            (Query{{"ptz_center_onstart", "1"}, {"ptz_patrol_rate", "2"}, {"ptz_patrol_up_rate", "2"},
                   {"ptz_patrol_down_rate", "2"}, {"ptz_patrol_left_rate", "2"},
                   {"ptz_patrol_right_rate", "1"}}));
}

// Starts with user 1 as the one administrator, group 2, and the others alternating between groups
// 0 and 1. One request carries all the rows, so a row that is empty or has an unknown group still
// takes part in it.
TEST_F(CameraSheetFixture, UsersGoWholeCutOnACharacterAndNeedAnAdministrator) {
  std::string values = "{";
  for (int n = 1; n <= 8; ++n)
    values += (n > 1 ? ", " : "") + std::string("\"user") + std::to_string(n) + "_name\": \"u" +
              std::to_string(n) + "\", \"user" + std::to_string(n) + "_pwd\": \"p" + std::to_string(n) +
              "\", \"user" + std::to_string(n) + "_pri\": " + std::to_string(n == 1 ? 2 : n % 2);
  // user8_pri is now in the object twice and the later value counts, so the camera holds 9. The
  // group list has no entry for 9 and shows nothing.
  Store(values + ", \"user8_pri\": 9}");
  U& page = Open<U>(CLumoSetDlg::kUser);
  EXPECT_EQ(page.GetDlgItemText(U::kRows[0].name), u"u1");
  EXPECT_EQ(Selected(page, U::kRows[0].group), u"Administrator");
  EXPECT_EQ(Selected(page, U::kRows[1].group), u"Guest");
  EXPECT_EQ(Selected(page, U::kRows[7].group), u"");

  // An empty name goes with its password and group; 40 characters are cut to 31 bytes, on a
  // whole character; a row without a group keeps the camera's.
  page.SetDlgItemText(U::kRows[2].name, u"");
  // The Chinese character takes three bytes in UTF-8. After 30 bytes of "a" it would end at byte
  // 33, past the limit of 31, so the whole character is dropped and 30 bytes remain. The plain "c"
  // name below fills all 31.
  page.SetDlgItemText(U::kRows[3].name, std::u16string(30, u'a') + u"\u4e2d" + std::u16string(9, u'b'));
  page.SetDlgItemText(U::kRows[4].name, std::u16string(40, u'c'));
  Click(page, U::kApply);
  Query q = Queries("set_users.cgi", 1).back();
  EXPECT_EQ(q["user1"], "u1");
  EXPECT_EQ(q["pri1"], "2");
  EXPECT_EQ(q["user3"], "");
  EXPECT_EQ(q["pwd3"], "p3");
  EXPECT_EQ(q["pri3"], "1");
  EXPECT_EQ(q["user4"], std::string(30, 'a'));
  EXPECT_EQ(q["user5"], std::string(31, 'c'));
  EXPECT_EQ(q["pri8"], "9");
  // Eight rows with a name, a password and a group each make 24 parameters.
  EXPECT_EQ(q.size(), 24u);

  // No administrator with a name and a password: refused, nothing sent.
  page.SetDlgItemText(U::kRows[0].password, u"");
  // User 1 was the sole administrator, so clearing that one password leaves no account that can
  // administer the camera. The check runs before anything is sent, and the count stays at the one
  // earlier request.
  Click(page, U::kApply);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], vx::ui::GetLangText(976));
  Settle();
  EXPECT_EQ(Requests("set_users.cgi").size(), 1u);
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

using N = CLumoSetNetworkDlg;

// Stores and expects the same mask, gateway and name server throughout, so a test varies just the
// address, the port and the PPPoE switch.
class CameraNetwork : public CameraSheetFixture {
 protected:
  void StoreNetwork(const std::string& ip, int pppoe) {
    Store(R"({"ip": ")" + ip + R"(", "mask": "255.255.255.0", "gateway": "192.168.1.1",
              "dns": "8.8.8.8", "port": 80, "pppoe_enable": )" + std::to_string(pppoe) +
          R"(, "pppoe_user": "dialer", "pppoe_pwd": "s3cret"})");
  }
  // Sets both radio states and then clicks, so that the page's handler runs with the new choice
  // already in place.
  void Pick(N& page, int on, int off) {
    page.CheckDlgButton(on, vx::ui::BST_CHECKED);
    page.CheckDlgButton(off, vx::ui::BST_UNCHECKED);
    Click(page, on);
  }
  // The expected set_network.cgi query. It holds no PPPoE name, so comparing against it also
  // proves that the account does not travel with the address group.
  Query Network(const std::string& ip, const std::string& port) {
    return {{"ip", ip}, {"mask", "255.255.255.0"}, {"gateway", "192.168.1.1"}, {"dns", "8.8.8.8"},
            {"port", port}};
  }
};

TEST_F(CameraNetwork, DhcpToFixedSendsTheGroupAndNoSendsNoReboot) {
  StoreNetwork("0.0.0.0", 0);
  N& page = Open<N>(CLumoSetDlg::kNetwork);
  EXPECT_EQ(page.IsDlgButtonChecked(N::kDhcp), vx::ui::BST_CHECKED);
  EXPECT_EQ(page.IsDlgButtonChecked(N::kLan), vx::ui::BST_CHECKED);
  Pick(page, N::kStatic, N::kDhcp);
  // The control takes the address as one number with the first part in the top byte: C0 A8 01 09
  // is 192.168.1.9.
  static_cast<vx::ui::CIPAddressCtrl*>(page.GetDlgItem(N::kIp))->SetAddress(0xC0A80109);
  // The answer has to be in place before the click, because the question is asked and answered
  // while the click is handled.
  box_answer = vx::ui::IDNO;
  Click(page, N::kApply);
  EXPECT_EQ(Queries("set_network.cgi", 1).back(), Network("192.168.1.9", "80"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], vx::ui::GetLangText(N::kRebootText));
  Settle();
  EXPECT_TRUE(Requests("set_pppoe.cgi").empty());
  EXPECT_TRUE(Requests("reboot.cgi").empty());

  // Fixed again, and the same typed texts: a fixed camera with nothing changed gets nothing.
  Show(camera);
  sheet->PageBar().SelectPage(CLumoSetDlg::kNetwork);
  QApplication::processEvents();
  EXPECT_EQ(page.IsDlgButtonChecked(N::kStatic), vx::ui::BST_CHECKED);
  Click(page, N::kApply);
  Settle();
  EXPECT_EQ(Requests("set_network.cgi").size(), 1u);
  EXPECT_EQ(boxes.size(), 1u);
}

// The page sends the address group and the PPPoE group separately, each for its own changes. A new
// web port must not rewrite the account, and a new user name must take the password along.
TEST_F(CameraNetwork, OnlyTheWebPortOfAPppoeCameraKeepsItsAccountAndYesReboots) {
  StoreNetwork("10.0.0.5", 1);
  N& page = Open<N>(CLumoSetDlg::kNetwork);
  EXPECT_EQ(page.IsDlgButtonChecked(N::kPppoe), vx::ui::BST_CHECKED);
  EXPECT_EQ(page.GetDlgItemText(N::kUser), u"dialer");
  // One above the largest 16-bit port, and 65535 below is the largest itself, so the two together
  // pin the upper limit.
  page.SetDlgItemText(N::kWebPort, u"65536");
  Click(page, N::kApply);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], vx::ui::GetLangText(117));
  page.SetDlgItemText(N::kWebPort, u"65535");
  Click(page, N::kApply);
  EXPECT_EQ(Queries("set_network.cgi", 1).back(), Network("10.0.0.5", "65535"));
  EXPECT_EQ(Queries("reboot.cgi", 1).size(), 1u);
  Settle();
  EXPECT_TRUE(Requests("set_pppoe.cgi").empty());
  // Makes the simulator write the stored value to its log. The two log checks then confirm that
  // the account name is still "dialer" after the port change and the reboot.
  ASSERT_TRUE(sim.Steer(R"({"cmd": "get", "name": "pppoe_user"})"));
  EXPECT_EQ(sim.LogWith({"\"event\": \"value\"", "\"pppoe_user\""}).size(), 1u);
  EXPECT_EQ(sim.LogWith({"\"event\": \"value\"", "\"value\": \"dialer\""}).size(), 1u);

  // The account itself changed: the PPPoE group goes, with the password as shown.
  page.SetDlgItemText(N::kUser, u"other");
  Click(page, N::kApply);
  EXPECT_EQ(Queries("set_pppoe.cgi", 1).back(),
            (Query{{"enable", "1"}, {"user", "other"}, {"pwd", "s3cret"}, {"mail_ip", "0"}}));
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

using V = CLumoSetVideoDlg;

// The expected query of one camera_control.cgi request: the number of the setting and its new
// value.
Query Control(int param, int value) { return {{"param", std::to_string(param)}, {"value", std::to_string(value)}}; }

// This page has no Apply. Loading it must send no control, while each later change is one request
// at once, so the request count rises step by step and back() is the latest change.
TEST_F(CameraSheetFixture, VideoSendsEachChangeAtOnceAndItsPreviewFollowsThePage) {
  Store(R"({"resolution": 16, "brightness": 200, "contrast": 3, "mode": 1, "flip": 1})");
  V& page = Open<V>(CLumoSetDlg::kVideo);
  EXPECT_EQ(Selected(page, V::kSize), u"640*480");
  EXPECT_EQ(Selected(page, V::kPowerLine), u"60 Hz");
  EXPECT_EQ(page.GetDlgItemText(V::kBrightnessText), u"200");
  EXPECT_EQ(page.IsDlgButtonChecked(V::kFlip), vx::ui::BST_CHECKED);
  EXPECT_TRUE(page.PreviewRunning());
  EXPECT_TRUE(sim.WaitForLog({"\"event\": \"media_login\""}, 1, 20000).size() == 1);
  Settle();
  EXPECT_TRUE(Requests("camera_control.cgi").empty());

  Click(page, V::kDefault);
  // The order is part of the check: settings 0, 2, 1 and 3. Setting 5, which carries flip and
  // mirror, is not among the defaults, so the flip read from the camera stays checked.
  std::vector<Query> q = Queries("camera_control.cgi", 4);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q, (std::vector<Query>{Control(0, 32), Control(2, 4), Control(1, 96), Control(3, 0)}));

  page.CheckDlgButton(V::kMirror, vx::ui::BST_CHECKED);
  Click(page, V::kMirror);
  // Flip and mirror share one value, flip as 1 and mirror as 2. Flip is still on, so checking
  // mirror sends 1 + 2 = 3.
  EXPECT_EQ(Queries("camera_control.cgi", 5).back(), Control(5, 3));
  page.Brightness().SetPos(17);
  // Moving the slider from code sends no notification, so the scroll message is sent by hand, with
  // the slider's handle telling the page which slider moved.
  page.SendMessage(vx::ui::WM_HSCROLL, 0, vx::ui::LPARAM(page.Brightness().GetSafeHwnd()));
  EXPECT_EQ(Queries("camera_control.cgi", 6).back(), Control(1, 17));
  EXPECT_EQ(page.GetDlgItemText(V::kBrightnessText), u"17");

  // "outdoor" once, also after a language change; choosing it sends mode 2.
  sheet->ApplyLanguage();
  // The language change fills the list anew. Three entries afterwards show that it was cleared
  // first and not added to.
  auto* power = Box(page, V::kPowerLine);
  ASSERT_EQ(power->GetCount(), 3);
  EXPECT_EQ(power->GetLBText(2), u"outdoor");
  Choose(page, V::kPowerLine, u"outdoor");
  EXPECT_EQ(Queries("camera_control.cgi", 7).back(), Control(3, 2));
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");

  // Another page stops the preview; coming back starts a new one; closing leaves none.
  sheet->PageBar().SelectPage(CLumoSetDlg::kTerminal);
  EXPECT_FALSE(page.PreviewRunning());
  EXPECT_EQ(sim.WaitForLog({"\"event\": \"media_closed\""}, 1, 20000).size(), 1u);
  sheet->PageBar().SelectPage(CLumoSetDlg::kVideo);
  EXPECT_TRUE(page.PreviewRunning());
  // The simulator's log keeps earlier events, so the count is a running total: the second login is
  // the new preview.
  EXPECT_EQ(sim.WaitForLog({"\"event\": \"media_login\""}, 2, 20000).size(), 2u);
  sheet->OnCancel();
  EXPECT_FALSE(page.PreviewRunning());
  EXPECT_FALSE(camera->IsChannelOpen(0));
  EXPECT_EQ(sim.WaitForLog({"\"event\": \"media_closed\""}, 2, 20000).size(), 2u);
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

using S = CLumoSetSystemDlg;

// One of the four clock radios, as a click on it leaves them.
void Radio(S& page, int id) {
  // CheckDlgButton does not clear the other buttons of the group, so all four are set.
  for (int r : {int(S::kKeep), int(S::kComputer), int(S::kManual), int(S::kNtp)})
    page.CheckDlgButton(r, r == id ? vx::ui::BST_CHECKED : vx::ui::BST_UNCHECKED);
}

// What Python's zoneinfo makes of a local time in a zone: seconds since 1970.
long long ZoneinfoEpoch(const std::string& zone, const std::string& local) {
  // The local time is read without a zone and then given one, so Python applies the offset valid
  // on that date, summer time included. Both arguments are pasted between quotes into a shell
  // command and must be plain text.
  const std::string cmd = "python3 -c \"import datetime, zoneinfo; print(int(datetime.datetime.fromisoformat('" +
                          local + "').replace(tzinfo=zoneinfo.ZoneInfo('" + zone + "')).timestamp()))\"";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[64] = {};
  if (p) {
    if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
    ::pclose(p);
  }
  // A failed start or an empty answer leaves the buffer empty and gives -1, which the caller tells
  // apart by asking for a number above 0.
  return buf[0] ? std::atoll(buf) : -1;
}

// The camera counts its zone in seconds with the sign turned round: -28800 is eight hours east, or
// 480 minutes in the page's list. The setting must come back unchanged from each Apply, whatever
// the list has selected.
TEST_F(CameraSheetFixture, SystemZonesRunWestToEastAndClockSettingsKeepTheCamerasZone) {
  // Replaces the computer's clock with a fixed second, so the time sent can be compared exactly.
  // The clock is static and shared by all pages of this class, so it is put back at the end.
  S::SetEpochClock([] { return std::int64_t(1700000000); });
  Store(R"({"tz": -28800, "ntp_enable": 0, "ntp_svr": "ntp.example.cn", "now": 1600000000,
            "id": "CAM-A", "alias": "gate", "sys_ver": "1.2.3", "app_ver": "4.5.6"})");
  S& page = Open<S>(CLumoSetDlg::kSystem);
  EXPECT_EQ(page.GetDlgItemText(S::kSerial), u"CAM-A");
  EXPECT_EQ(page.GetDlgItemText(S::kFirmware), u"1.2.3");
  const auto& zones = page.Zones();
  ASSERT_GT(zones.size(), 30u);
  // Equal neighbours are allowed, as several zones can share an offset.
  for (std::size_t i = 1; i < zones.size(); ++i) EXPECT_LE(zones[i - 1].offset_minutes, zones[i].offset_minutes);
  std::size_t first8 = 0;
  while (first8 < zones.size() && zones[first8].offset_minutes != 480) ++first8;
  // The camera sends an offset and no zone name, so of the zones at 480 minutes the first one is
  // selected.
  EXPECT_EQ(Box(page, S::kZone)->GetCurSel(), int(first8));
  EXPECT_EQ(page.IsDlgButtonChecked(S::kKeep), vx::ui::BST_CHECKED);

  // Computer time: the computer's clock with the camera's zone and server; then the camera's
  // new time.
  Radio(page, S::kComputer);
  Click(page, S::kApplyTime);
  EXPECT_EQ(Queries("set_datetime.cgi", 1).back(),
            (Query{{"now", "1700000000"}, {"tz", "-28800"}, {"ntp_enable", "0"}, {"ntp_svr", "ntp.example.cn"}}));
  EXPECT_EQ(page.IsDlgButtonChecked(S::kKeep), vx::ui::BST_CHECKED);
  vx::SystemTime shown{};
  static_cast<vx::ui::CDateTimeCtrl*>(page.GetDlgItem(S::kDate))->GetTime(&shown);
  // The expected date goes through the same local conversion, so the check does not depend on the
  // zone of the machine that runs the test.
  const vx::SystemTime expected = vx::LocalTimeFromUnix(1700000000);
  EXPECT_EQ(shown.wYear, expected.wYear);
  EXPECT_EQ(shown.wDay, expected.wDay);

  // No zone selected: the camera's own goes back, never -1.
  Box(page, S::kZone)->SetCurSel(-1);
  Radio(page, S::kNtp);
  Click(page, S::kApplyTime);
  // The second request holds both facts: the zone read from the camera and NTP turned on. The
  // sheet had no selection to take a zone from.
  EXPECT_EQ(Queries("set_datetime.cgi", 2).back()["tz"], "-28800");
  EXPECT_EQ(Queries("set_datetime.cgi", 2).back()["ntp_enable"], "1");
  S::SetEpochClock(nullptr);
}

// The typed time is local to the computer, so the conversion needs its daylight rules. On 1 July
// Berlin is two hours ahead of UTC: 12:30:05 is 10:30:05 UTC, which is 1719829805. Python supplies
// the number independently.
TEST_F(CameraSheetFixture, ManualTimeIsTheLocalTimeAsZoneinfoHasItAndNamesGoAsUtf8) {
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  S& page = Open<S>(CLumoSetDlg::kSystem);
  // The fields are year, month, day of the week, day, then the time: Monday, 1 July 2024. Date and
  // time are two controls, so both get the value.
  vx::SystemTime t{2024, 7, 1, 1, 12, 30, 5, 0};
  static_cast<vx::ui::CDateTimeCtrl*>(page.GetDlgItem(S::kDate))->SetTime(t);
  static_cast<vx::ui::CDateTimeCtrl*>(page.GetDlgItem(S::kTime))->SetTime(t);
  Radio(page, S::kManual);
  Click(page, S::kApplyTime);
  const long long want = ZoneinfoEpoch("Europe/Berlin", "2024-07-01 12:30:05");
  ASSERT_GT(want, 0);
  EXPECT_EQ(Queries("set_datetime.cgi", 1).back()["now"], std::to_string(want));
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();

  page.SetDlgItemText(S::kName, u"\u524d\u95e8");
  Click(page, S::kApplyName);
  const auto lines = sim.WaitForLog({"\"page\": \"set_alias.cgi\""}, 1, 20000);
  ASSERT_EQ(lines.size(), 1u);
  // The simulator logs the received bytes in hexadecimal. Two characters of three bytes each,
  // e5898d and e997a8, show that the name went as UTF-8.
  EXPECT_NE(lines[0].find("\"alias_bytes\": \"e5898de997a8\""), std::string::npos) << lines[0];
}

// Two simulators with different serials tell which camera the sheet reads. It is bound anew once
// while closed and twice while open, and each time the page must show the camera just bound.
TEST_F(CameraSheetFixture, ReopenedForAnotherCameraFromAnotherPageItSwitchesAndLoads) {
  Store(R"({"id": "CAM-A"})");
  vx::sim::PySimulator other{"camera_sim.py"};
  ASSERT_TRUE(other.running());
  // Steered directly, as Store writes to the fixture's own simulator. Code 4097 is 57600 baud.
  ASSERT_TRUE(other.Steer(R"({"cmd": "store", "values": {"id": "CAM-B", "decoder_baud": 4097}})"));
  auto second = Connect(other);
  ASSERT_TRUE(second);
  Open<T>(CLumoSetDlg::kTerminal);
  sheet->OnCancel();
  Show(second);
  // The sheet was closed on the terminal page but opens for the second camera on the system page,
  // already loaded.
  EXPECT_EQ(sheet->PageBar().CurrentIndex(), int(CLumoSetDlg::kSystem));
  EXPECT_EQ(sheet->Page(CLumoSetDlg::kSystem).GetDlgItemText(S::kSerial), u"CAM-B");
  // Shown again while open on the first page: it loads from the camera now bound.
  Show(camera);
  EXPECT_EQ(sheet->Page(CLumoSetDlg::kSystem).GetDlgItemText(S::kSerial), u"CAM-A");
  sheet->PageBar().SelectPage(CLumoSetDlg::kTerminal);
  Show(second);
  sheet->PageBar().SelectPage(CLumoSetDlg::kTerminal);
  EXPECT_EQ(Selected(sheet->Page(CLumoSetDlg::kTerminal), T::kBaud), u"57600");
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  // Lets go of the second camera before its connection and simulator, both local, are destroyed.
  sheet->ReleaseDevice();
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

using A = CLumoSetAlarmDlg;

// A day has 96 quarter hours, held in three 32-bit words with the earliest quarter in the lowest
// bit. Seven days make 672 cells, numbered from Sunday 00:00.
TEST_F(CameraSheetFixture, AlarmScheduleBitsAreTheGridsQuarterHoursSundayFirst) {
  std::string values = R"({"alarm_motion_armed": 1, "alarm_motion_sensitivity": 7, "alarm_input_armed": 0,
      "alarm_ioin_level": 1, "alarm_iolinkage": 0, "alarm_ioout_level": 0, "alarm_mail": 1,
      "alarm_upload_interval": 0, "alarm_schedule_enable": 1)";
  const char* days[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // Sets just the two ends: bit 0 of Sunday's first word is cell 0, and bit 31 of Saturday's last
  // word, written as the signed -2147483648, is cell 671. A slip in the bit or day order would
  // move one of them.
  for (int d = 0; d < 7; ++d)
    for (int w = 0; w < 3; ++w)
      values += ", \"alarm_schedule_" + std::string(days[d]) + "_" + std::to_string(w) + "\": " +
                (d == 0 && w == 0 ? "1" : d == 6 && w == 2 ? "-2147483648" : "0");
  Store(values + "}");
  A& page = Open<A>(CLumoSetDlg::kAlarm);
  EXPECT_TRUE(page.Grid().IsSelected(0));
  EXPECT_TRUE(page.Grid().IsSelected(vx::ui::CScheduleGrid::kCells - 1));
  EXPECT_FALSE(page.Grid().IsSelected(1));
  EXPECT_EQ(page.Sensitivity().GetPos(), 7);
  EXPECT_EQ(Selected(page, A::kInputLevel), u"High");
  EXPECT_EQ(page.IsDlgButtonChecked(A::kUpload), vx::ui::BST_UNCHECKED);
  EXPECT_EQ(page.GetDlgItemText(A::kInterval), u"0");

  page.CheckDlgButton(A::kUpload, vx::ui::BST_CHECKED);
  page.SetDlgItemText(A::kInterval, u"15");
  // Fills the lists in the new language. The selection and the edits not yet applied must survive
  // it, as the request below shows.
  sheet->ApplyLanguage();
  EXPECT_EQ(Selected(page, A::kInputLevel), u"High");
  Click(page, A::kApply);
  Query q = Queries("set_alarm.cgi", 1).back();
  EXPECT_EQ(q["upload_interval"], "15");
  EXPECT_EQ(q["motion_sensitivity"], "7");
  EXPECT_EQ(q["ioin_level"], "1");
  EXPECT_EQ(q["schedule_sun_0"], "1");
  // Bit 31 may come back as a negative or as a large positive number. Keeping the low 32 bits
  // makes both 0x80000000.
  EXPECT_EQ(std::stoll(q["schedule_sat_2"]) & 0xFFFFFFFFll, 0x80000000ll);
  EXPECT_EQ(q["schedule_mon_0"], "0");
  // Nine settings and 21 schedule words, seven days of three.
  EXPECT_EQ(q.size(), 30u);
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

// Tells two cases apart: a reply that lacks some names still loads the page and lists them in the
// status text, while a failed read turns Apply off, so that fields never loaded cannot overwrite
// the camera's values.
TEST_F(CameraSheetFixture, NamesAReplyLacksAreMarkedAndAFailedReadLeavesApplyOff) {
  // Names the replies leave out are marked and shown empty.
  ASSERT_TRUE(sim.Steer(R"({"cmd": "http", "omit": ["ptz_patrol_rate", "decoder_baud"]})"));
  T& page = Open<T>(CLumoSetDlg::kTerminal);
  const std::u16string status = page.StatusText();
  EXPECT_NE(status.find(u"ptz_patrol_rate"), std::u16string::npos) << vx::WideToUtf8(status);
  EXPECT_NE(status.find(u"decoder_baud"), std::u16string::npos) << vx::WideToUtf8(status);
  EXPECT_EQ(Selected(page, T::kSpeeds[0]), u"");

  ASSERT_TRUE(sim.Steer(R"({"cmd": "http", "status": 500})"));
  // Going to another page and back makes the terminal page read again, this time against the error
  // status.
  sheet->PageBar().SelectPage(CLumoSetDlg::kSystem);
  sheet->PageBar().SelectPage(CLumoSetDlg::kTerminal);
  EXPECT_NE(page.StatusText().find(u"The device did not send"), std::u16string::npos) << vx::WideToUtf8(page.StatusText());
  EXPECT_FALSE(page.GetDlgItem(T::kApplyPtz)->IsWindowEnabled());
  Click(page, T::kApplyPtz);
  Settle();
  EXPECT_TRUE(Requests("set_misc.cgi").empty());
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

// The pages made on the test clock, which paces a dragged slider's sends.
class CameraVideoDrag : public CameraSheetFixture {
 protected:
  // The clock is set before the base set-up, so pages made there find it, and it is taken away
  // after the base tear-down, when they no longer need it.
  void SetUp() override {
    SetSliderClock(&clock);
    CameraSheetFixture::SetUp();
  }
  void TearDown() override {
    CameraSheetFixture::TearDown();
    SetSliderClock(nullptr);
  }
  vx::VirtualClock clock{1000};
};

// A drag of the brightness from 0 to 255 over 2.55 s of the test clock sends at most one
// control each 100 ms, and the camera ends on 255.
TEST_F(CameraVideoDrag, ADragIsPacedAndEndsOnItsLastValue) {
  Store(R"({"brightness": 0})");
  CLumoSetVideoDlg& page = Open<CLumoSetVideoDlg>(CLumoSetDlg::kVideo);
  // Remembers how many controls were sent before the drag, so that they can be cut off the list
  // below.
  const std::size_t before = Requests("camera_control.cgi").size();
  auto& slider = page.Brightness();
  // With the slider held down, Qt treats the position changes as a drag, and the release
  // afterwards ends it. The last value must be sent even if it falls within the pause after the
  // one before.
  slider.setSliderDown(true);
  // Moves one step each 10 ms, so about ten positions fall into one 100 ms pause and most of them
  // are never sent.
  for (int v = 1; v <= 255; ++v) {
    clock.Advance(10);
    slider.setSliderPosition(v);
  }
  slider.setSliderDown(false);
  std::vector<Query> q = Queries("camera_control.cgi", before + 2);
  q.erase(q.begin(), q.begin() + std::ptrdiff_t(before));
  // 2550 ms hold 25 full pauses of 100 ms; one send at the start and one at the release bring the
  // limit to 27.
  EXPECT_LE(q.size(), 27u);
  ASSERT_GE(q.size(), 2u);
  EXPECT_EQ(q.back(), Control(1, 255));
  EXPECT_EQ(page.GetDlgItemText(CLumoSetVideoDlg::kBrightnessText), u"255");
  sheet->OnCancel();
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

using T = CLumoSetTerminalDlg;
using V = CLumoSetVideoDlg;
using S = CLumoSetSystemDlg;

// A silent camera: the designed reply time, scaled, ends each read with the library's -10 and
// the page takes its not-loaded state.
TEST_F(CameraSheetFixture, ASilentCameraGivesTheNotLoadedStateWithTheLibrarysCode) {
  // Shortens the waits to a hundredth for the life of this object, so the time-out comes quickly.
  // It must be made before the page is opened, since opening is what reads.
  vx::testing::ScaledWaits fast(0.01);
  ASSERT_TRUE(sim.Steer(R"({"cmd": "http", "silence": true})"));
  T& page = Open<T>(CLumoSetDlg::kTerminal);
  EXPECT_NE(page.StatusText().find(u"The device did not send"), std::u16string::npos) << vx::WideToUtf8(page.StatusText());
  // The closing bracket belongs to the search, so a longer number that starts with -10 does not
  // match.
  EXPECT_NE(page.StatusText().find(u"-10)"), std::u16string::npos) << vx::WideToUtf8(page.StatusText());
  EXPECT_FALSE(page.GetDlgItem(T::kApplyBaud)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(T::kApplyPtz)->IsWindowEnabled());
  ASSERT_TRUE(sim.Steer(R"({"cmd": "http"})"));
}

// djpeg's decode of a JPEG, scaled (bilinear) to w x h, as RGB32.
QImage DjpegScaled(const std::string& jpeg, int w, int h) {
  // Both files are put beside the JPEG, so they go with its folder. The size is part of the
  // picture's name, which keeps two sizes of one still apart.
  const std::string ppm = jpeg + ".ppm", png = jpeg + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return a
  // picture.
  EXPECT_EQ(std::system(("djpeg -pnm -outfile '" + ppm + "' '" + jpeg + "'").c_str()), 0) << "djpeg";
  EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + ppm + "' -vf scale=" + std::to_string(w) + ":" +
                         std::to_string(h) + ":flags=bilinear '" + png + "'")
                            .c_str()),
            0);
  return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
}

// The camera streams one still picture until told to stop: the preview shows it as djpeg
// decodes it, and a page change ends the stream.
TEST_F(CameraSheetFixture, ThePreviewShowsTheCamerasStillAsDjpegDecodesItAndStopsWithThePage) {
  vx::testing::TempFolder folder{"camera_preview"};
  const std::string jpeg = folder.File("still.jpg");
  // Makes the still on the spot: colour bars of 640 by 480, whose large flat areas compare well
  // after scaling.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i smptebars=size=640x480 -frames 1 -q:v 2 '" +
                         jpeg + "'").c_str()),
            0);
  V& page = Open<V>(CLumoSetDlg::kVideo);
  ASSERT_TRUE(page.PreviewRunning());
  ASSERT_EQ(sim.WaitForLog({"\"event\": \"media_login\""}, 1, 20000).size(), 1u);
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_video", "repeat": true, "interval_ms": 40, "files": [")" + jpeg + R"("]})"));
  // There is no presenter until the preview has made one, hence the null check. Waiting for three
  // pictures makes sure the repeated still is on show.
  ASSERT_TRUE(vx::ui::testing::ProcessEventsUntil([&] {
    auto* presenter = page.Preview().presenter();
    return presenter && presenter->PresentCount() >= 3;
  }, 20000));
  QApplication::processEvents();
  const QImage grab = vx::ui::testing::Grab(page).convertToFormat(QImage::Format_RGB32);
  // The widget's geometry is in its parent's coordinates, so it can cut the preview out of the
  // page's picture.
  const QRect area = page.Preview().GetWidget()->geometry();
  // The page and ffmpeg scale the picture separately, so the two are compared by their
  // signal-to-noise ratio and not pixel by pixel.
  EXPECT_GT(vx::ui::testing::Psnr(grab.copy(area), DjpegScaled(jpeg, area.width(), area.height()), 3), 24.0);

  sheet->PageBar().SelectPage(CLumoSetDlg::kTerminal);
  EXPECT_FALSE(page.PreviewRunning());
  EXPECT_EQ(sim.WaitForLog({"\"event\": \"media_repeat_end\""}, 1, 20000).size(), 1u);
  EXPECT_FALSE(camera->IsChannelOpen(0));
}

// The pages as pictures, against the references in client/devparams/tests/reference
// (VX_UPDATE_REFERENCES=1 writes them).
TEST_F(CameraSheetFixture, TheSystemAndAlarmPagesLookAsTheirReferences) {
  // The system page paints local times, so the zone is set to UTC and the clock is fixed;
  // otherwise the picture would differ between machines and moments.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  S::SetEpochClock([] { return std::int64_t(1700000000); });
  Store(R"({"tz": -28800, "ntp_enable": 1, "ntp_svr": "ntp.example.cn", "now": 1600000000,
            "id": "CAM-0001", "alias": "gate", "sys_ver": "1.2.3", "app_ver": "4.5.6"})");
  S& system = Open<S>(CLumoSetDlg::kSystem);
  // Runs the page's timer step by hand, so the picture need not wait for the timer.
  system.OnTimer(S::kTimer);
  QApplication::processEvents();
  ExpectLikeReference(system, "camera_system_page.png");
  S::SetEpochClock(nullptr);
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();

  std::string values = R"({"alarm_motion_armed": 1, "alarm_motion_sensitivity": 5, "alarm_input_armed": 1,
      "alarm_ioin_level": 0, "alarm_iolinkage": 1, "alarm_ioout_level": 1, "alarm_mail": 1,
      "alarm_upload_interval": 30, "alarm_schedule_enable": 1)";
  const char* days[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // Working hours, Monday to Friday: 08:00 to 18:00 (quarters 32 to 71).
  for (int d = 0; d < 7; ++d)
    for (int w = 0; w < 3; ++w) {
      // Days count from Sunday as 0, so 1 to 5 are Monday to Friday.
      const bool work = d >= 1 && d <= 5;
      // Word 1 covers quarters 32 to 63, and -1 sets all its bits: 08:00 to 16:00. In word 2, 255
      // sets the low eight bits, quarters 64 to 71, which adds 16:00 to 18:00.
      const char* word = !work ? "0" : w == 1 ? "-1" : w == 2 ? "255" : "0";
      values += ", \"alarm_schedule_" + std::string(days[d]) + "_" + std::to_string(w) + "\": " + word;
    }
  Store(values + "}");
  CLumoSetAlarmDlg& alarm = Open<CLumoSetAlarmDlg>(CLumoSetDlg::kAlarm);
  QApplication::processEvents();
  ExpectLikeReference(alarm, "camera_alarm_page.png");
}

}  // namespace
}  // namespace devparams::testing
